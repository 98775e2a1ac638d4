// Opening large works: a 150 MB PDF of scanned pages (in two layouts), a 150 MB CBZ of 1 MB
// pictures and a 50 MB EPUB with a picture in every chapter. For each, in Chromium against browser
// mode and in the real desktop window, in the same run: the time to read the whole file into the
// page (what a reader that loads whole files needs before it can parse anything) beside the time
// from opening the work to its first drawn page, and the resident memory the page gained by its
// first opening, beside the file's size. Run under an X server and a session bus (scripts/bench does):
//
//   node bench/large_works_bench.mjs [path/to/program]
//
// BENCH_ENGINES ("chromium,webkit"), BENCH_KINDS ("pdf,grouped,cbz,epub") and BENCH_ROUNDS (3) narrow
// a run; BENCH_SCALE (1) scales the works' sizes, to compare reading whole and by ranges near the
// sizes where the reader switches.
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const frontend = new URL("../frontend/", import.meta.url);
const require = createRequire(new URL("package.json", frontend));
const { default: JSZip } = await import(require.resolve("jszip"));
const { startBrowser, startVellora, startWindow } = await import(new URL("e2e/harness.mjs", frontend));
const { measureOpening, pictureEpub } = await import("./reading_support.mjs");

const program = resolve(process.argv[2] ?? "build/vellora");
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const scale = Number(process.env.BENCH_SCALE ?? 1);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// Pictures of noise, which no format compresses: about 0.95 MB each as JPEG.
function pictures(folder, count) {
  const paths = [];
  for (let n = 0; n < count; n += 1) {
    const path = join(folder, `noise-${n}.jpg`);
    execFileSync("convert", ["-size", "1100x1500", "xc:", "-seed", String(n + 1), "+noise", "Random", "-quality", "75", path]);
    paths.push(path);
  }
  return Promise.all(paths.map((path) => readFile(path)));
}

// A PDF of scanned pages: every page one JPEG drawn over the page and a line of text. Scanners and
// image-to-PDF tools write each page beside its picture, so that finding the last page (which PDF.js
// does on opening) reads one range per page; `pagesFirst` writes the page objects together first,
// as many other producers do.
function scannedPdf(jpegs, pages, { pagesFirst = false } = {}) {
  const chunks = [];
  let length = 0;
  const offsets = [];
  const push = (part) => {
    const bytes = typeof part === "string" ? Buffer.from(part, "latin1") : part;
    chunks.push(bytes);
    length += bytes.length;
  };
  const object = (number, ...parts) => {
    offsets[number] = length;
    push(`${number} 0 obj\n`);
    for (const part of parts) push(part);
    push("\nendobj\n");
  };
  push("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  const pageNumbers = Array.from({ length: pages }, (_, n) => 4 + n * 3);
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, `<< /Type /Pages /Count ${pages} /Kids [${pageNumbers.map((n) => `${n} 0 R`).join(" ")}] >>`);
  object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const pageObjects = (n) => {
    const [page, image, content] = [4 + n * 3, 5 + n * 3, 6 + n * 3];
    const text = `q 550 0 0 750 0 0 cm /Im Do Q BT /F 24 Tf 40 770 Td (Page ${n + 1}) Tj ET`;
    object(page, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 550 800] /Contents ${content} 0 R `,
      `/Resources << /XObject << /Im ${image} 0 R >> /Font << /F 3 0 R >> >> >>`);
    object(content, `<< /Length ${text.length} >>\nstream\n${text}\nendstream`);
  };
  const imageObject = (n) => {
    const jpeg = jpegs[n % jpegs.length];
    object(5 + n * 3, `<< /Type /XObject /Subtype /Image /Width 1100 /Height 1500 /ColorSpace /DeviceRGB `,
      `/BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`, jpeg, "\nendstream");
  };
  for (let n = 0; n < pages; n += 1) {
    pageObjects(n);
    if (!pagesFirst) imageObject(n);
  }
  for (let n = 0; pagesFirst && n < pages; n += 1) imageObject(n);
  const table = length;
  const count = 4 + pages * 3;
  push(`xref\n0 ${count}\n0000000000 65535 f \n`);
  for (let n = 1; n < count; n += 1) push(`${String(offsets[n]).padStart(10, "0")} 00000 n \n`);
  push(`trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${table}\n%%EOF\n`);
  return Buffer.concat(chunks);
}

async function makeWorks(folder) {
  await mkdir(folder, { recursive: true });
  const jpegs = await pictures(folder, 10);
  const works = {
    pdf: join(folder, "Scanned Large.pdf"),
    grouped: join(folder, "Grouped Large.pdf"),
    cbz: join(folder, "Comic Large.cbz"),
    epub: join(folder, "Novel Large.epub"),
  };
  const pictureCount = Math.max(1, Math.round((scale * (150 << 20)) / jpegs[0].length));
  await writeFile(works.pdf, scannedPdf(jpegs, pictureCount));
  await writeFile(works.grouped, scannedPdf(jpegs, pictureCount, { pagesFirst: true }));

  const cbz = new JSZip();
  for (let n = 1; n <= pictureCount; n += 1) cbz.file(`${String(n).padStart(3, "0")}.jpg`, jpegs[n % jpegs.length]);
  await writeFile(works.cbz, await cbz.generateAsync({ type: "nodebuffer" }));

  const chapters = Math.max(1, Math.round((scale * (50 << 20)) / jpegs[0].length));
  const picture = (n) => ["jpg", jpegs[n % jpegs.length]];
  await writeFile(works.epub, await pictureEpub(JSZip, { chapters, paragraphs: 60, picture }));
  return works;
}

// The resident memory, in MB, of the largest process whose command line matches `pattern`: the
// page's renderer in Chromium, the web process in the window.
function residentMegabytes(pattern) {
  let largest = 0;
  for (const pid of execFileSync("pgrep", ["-f", pattern], { encoding: "utf8" }).trim().split("\n")) {
    try {
      const status = execFileSync("cat", [`/proc/${pid}/status`], { encoding: "utf8" });
      largest = Math.max(largest, Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024);
    } catch {
      // Gone meanwhile.
    }
  }
  return largest;
}

// Runs in the page: reads the work's whole file as a reader that loads whole files would, and
// answers the milliseconds it took.
const readWhole = `async (url) => {
  const start = performance.now();
  const bytes = await (await fetch(url)).arrayBuffer();
  const took = performance.now() - start;
  if (bytes.byteLength === 0) throw new Error("empty");
  return took;
}`;

// One work in one engine: `run(script)` evaluates in the page; `fresh()` gives a new page.
async function measureWork(title, url, { run, processPattern }) {
  const whole = [];
  const opens = [];
  const memory = [];
  // The openings first, so that the memory figures hold no whole file read before; memory is what
  // the page holds beyond the library view it was opened from.
  const before = residentMegabytes(processPattern);
  for (let round = 0; round < rounds; round += 1) {
    opens.push((await run(`return (${measureOpening})(${JSON.stringify(title)}, 0);`)).open);
    // Later openings would count what the earlier ones left for the collector.
    if (round === 0) memory.push(residentMegabytes(processPattern) - before);
  }
  for (let round = 0; round < rounds; round += 1) {
    whole.push(await run(`return (${readWhole})(${JSON.stringify(url)});`));
  }
  return { whole, opens, memory };
}

function report(engine, kind, size, { whole, opens, memory }) {
  const row = (label, values, unit) =>
    console.log(`${engine.padEnd(8)} ${kind.padEnd(5)} ${label.padEnd(28)} median ${median(values).toFixed(0).padStart(6)} ${unit}  (${values.map((v) => v.toFixed(0)).join(" ")})`);
  row("whole file read into page", whole, "ms");
  row("open to first page", opens, "ms");
  console.log(`${engine.padEnd(8)} ${kind.padEnd(5)} ${"first page / whole read".padEnd(28)} ${(median(opens) / median(whole)).toFixed(3)}×`);
  row(`memory added (file ${(size / 1e6).toFixed(0)} MB)`, memory, "MB");
}

async function goToLibrary(run) {
  await run(`
    const started = () => document.querySelector(".onboarding .primary-button");
    while (!started() && !document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    started()?.click();
    while (!document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    [...document.querySelectorAll(".sidebar button")].find((b) => b.textContent.startsWith("我的书库")).click();
    // New works get their covers made once; measured openings do not wait behind that.
    const waiting = () => [...document.querySelectorAll(".book-card")].some((card) => !card.querySelector("img"));
    for (let waited = 0; (waited < 100 && !document.querySelector(".book-card")) || (waited < 600 && waiting()); waited++) {
      await new Promise((done) => setTimeout(done, 100));
    }`);
}

const scratch = await mkdtemp(join(tmpdir(), "vellora-large-bench-"));
try {
  const works = await makeWorks(join(scratch, "works"));
  const dataDir = join(scratch, "data");
  const vellora = await startVellora({ dataDir });
  const imported = await vellora.call("ImportDroppedPaths", [Object.values(works), {}]);
  if (imported.result?.result.added !== Object.keys(works).length) throw new Error(`import: ${JSON.stringify(imported)}`);
  const books = imported.result.books;
  const sizes = {};
  for (const [kind, path] of Object.entries(works)) sizes[kind] = (await stat(path)).size;
  const titleOf = (kind) => works[kind].split("/").pop().replace(/\.[^.]+$/, "");
  const urlOf = async (kind, call) => (await call(books.find((book) => book.title === titleOf(kind)).id)).url;

  const engines = (process.env.BENCH_ENGINES ?? "chromium,webkit").split(",");
  const kinds = (process.env.BENCH_KINDS ?? Object.keys(works).join(",")).split(",");
  for (const kind of engines.includes("chromium") ? kinds : []) {
    const browser = await startBrowser();
    await browser.page.goto(vellora.address);
    const run = (script) => browser.page.evaluate(`(async () => { ${script} })()`);
    await goToLibrary(run);
    const url = await urlOf(kind, async (id) => (await vellora.call("Detail", [id])).result);
    report("chromium", kind, sizes[kind], await measureWork(titleOf(kind), url, { run, processPattern: "type=renderer" }));
    await browser.close();
  }
  await vellora.stop();

  for (const kind of engines.includes("webkit") ? kinds : []) {
    const window = await startWindow(program, { VELLORA_TEST: "1", VELLORA_DATA_DIR: dataDir });
    const run = (script) => window.run(script);
    await goToLibrary(run);
    const url = await urlOf(kind, (id) => window.run("return await window.reader.detail(args[0]);", id));
    report("webkit", kind, sizes[kind], await measureWork(titleOf(kind), url, { run, processPattern: "WebKitWebProcess" }));
    await window.close();
  }
} finally {
  await rm(scratch, { recursive: true, force: true });
}
