// Opening the reader's contents panel: time from the click on "目录" to the tree drawn with the
// current entry marked, for an EPUB whose navigation lists 10,000 entries beside the same EPUB whose
// navigation lists one entry a chapter. Each round opens the work afresh and opens the panel at once,
// so that the navigation document is fetched and read then ("first"), then closes the panel and opens
// it again ("again": the panel alone). Measured in Chromium against browser mode and in the real
// desktop window. Run under an X server and a session bus (scripts/bench does):
//
//   node bench/contents_bench.mjs [path/to/program]
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const frontend = new URL("../frontend/", import.meta.url);
const require = createRequire(new URL("package.json", frontend));
const { default: JSZip } = await import(require.resolve("jszip"));
const { startBrowser, startVellora, startWindow } = await import(new URL("e2e/harness.mjs", frontend));

const program = resolve(process.argv[2] ?? "build/vellora");
const rounds = Number(process.env.BENCH_ROUNDS ?? 7);
const chapters = 20;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// An EPUB 3 of `chapters` chapters, each of `sections` sections with an id, whose navigation lists
// `sections` entries under each chapter.
async function writeEpub(path, sections) {
  const epub = new JSZip();
  epub.file("mimetype", "application/epub+zip");
  epub.file(
    "META-INF/container.xml",
    `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">` +
      `<rootfiles><rootfile full-path="content.opf"/></rootfiles></container>`,
  );
  const numbers = Array.from({ length: chapters }, (_, n) => n + 1);
  for (const n of numbers) {
    const body = Array.from({ length: 500 }, (_, s) => `<h2 id="s${s}">第 ${n}.${s + 1} 节</h2><p>清晨的海风吹过小镇。</p>`).join("");
    epub.file(`text/${n}.xhtml`, `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>${n}</title></head><body><h1>第 ${n} 章</h1>${body}</body></html>`);
  }
  const entries = numbers
    .map((n) => {
      const inner = Array.from({ length: sections }, (_, s) => `<li><a href="text/${n}.xhtml#s${s}">第 ${n}.${s + 1} 节</a></li>`).join("");
      return `<li><a href="text/${n}.xhtml">第 ${n} 章</a>${sections ? `<ol>${inner}</ol>` : ""}</li>`;
    })
    .join("");
  epub.file(
    "nav.xhtml",
    `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">` +
      `<head><title>nav</title></head><body><nav epub:type="toc"><ol>${entries}</ol></nav></body></html>`,
  );
  epub.file(
    "content.opf",
    `<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><manifest>` +
      `<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>` +
      numbers.map((n) => `<item id="c${n}" href="text/${n}.xhtml" media-type="application/xhtml+xml"/>`).join("") +
      `</manifest><spine>${numbers.map((n) => `<itemref idref="c${n}"/>`).join("")}</spine></package>`,
  );
  await writeFile(path, await epub.generateAsync({ type: "nodebuffer", compression: "DEFLATE" }));
}

// Runs in the page: opens the work `title` from the library list, opens its contents and answers
// the milliseconds from the click to the frame that shows the marked entry; then leaves the reader.
const measureContents = `async (title) => {
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  const until = async (found) => { while (!found()) await frame(); return found(); };
  performance.clearMarks();
  (await until(() => document.querySelector('.book-card-open[aria-label^="阅读 ' + title + '"]'))).click();
  await until(() => performance.getEntriesByName("vellora:page-drawn").length > 0);
  const button = await until(() => [...document.querySelectorAll(".reader-toolbar button")].find((b) => b.textContent.trim() === "目录"));
  const open = async () => {
    const start = performance.now();
    button.click();
    await until(() => document.querySelector('.reader-contents [aria-current="location"]'));
    await frame();
    return performance.now() - start;
  };
  const first = await open();
  const rows = document.querySelectorAll(".reader-contents-row").length;
  button.click();
  await until(() => !document.querySelector(".reader-contents"));
  const again = await open();
  [...document.querySelectorAll(".reader-top-bar button")].find((b) => b.textContent.includes("返回书库")).click();
  await until(() => !document.querySelector(".reader-view"));
  return { first, again, rows };
}`;

const works = { "10,000 entries": "Ten Thousand Entries", "20 entries": "Twenty Entries" };

async function measure(run) {
  const results = {};
  for (const [name, title] of Object.entries(works)) {
    results[name] = [];
    for (let round = 0; round < rounds; round += 1) results[name].push(await run(`(${measureContents})(${JSON.stringify(title)})`));
  }
  return results;
}

function print(engine, results) {
  for (const when of ["first", "again"]) {
    for (const [name, rows] of Object.entries(results)) {
      const times = rows.map((row) => row[when]);
      console.log(
        `${engine.padEnd(8)} ${when.padEnd(5)} ${name.padEnd(16)} median ${median(times).toFixed(0).padStart(4)} ms  (${times.map((v) => v.toFixed(0)).join(" ")}), ${rows[0].rows} rows made`,
      );
    }
    const more = median(results["10,000 entries"].map((row) => row[when])) - median(results["20 entries"].map((row) => row[when]));
    console.log(`${engine.padEnd(8)} ${when.padEnd(5)} 10,000 entries take ${more.toFixed(0)} ms more (bound: 100 ms)`);
  }
}

const folder = await mkdtemp(join(tmpdir(), "vellora-contents-bench-"));
try {
  const paths = [join(folder, "Ten Thousand Entries.epub"), join(folder, "Twenty Entries.epub")];
  await writeEpub(paths[0], 10_000 / chapters - 1);
  await writeEpub(paths[1], 0);
  const dataDir = join(folder, "data");
  const vellora = await startVellora({ dataDir });
  const imported = await vellora.call("ImportDroppedPaths", [paths, {}]);
  if (imported.result?.result.added !== 2) throw new Error(`import: ${JSON.stringify(imported)}`);

  const browser = await startBrowser();
  await browser.page.goto(vellora.address);
  await browser.page.getByRole("button", { name: "开始使用" }).click();
  await browser.page.getByRole("button", { name: /^我的书库/ }).click();
  print("Chromium", await measure((script) => browser.page.evaluate(script)));
  await browser.close();
  await vellora.stop();

  const window = await startWindow(program, { VELLORA_TEST: "1", VELLORA_DATA_DIR: dataDir, WEBVIEW2_USER_DATA_FOLDER: join(folder, "webview") });
  await window.run(`
    const started = () => document.querySelector(".onboarding .primary-button");
    while (!started() && !document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    started()?.click();
    while (!document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    [...document.querySelectorAll(".sidebar button")].find((b) => b.textContent.startsWith("我的书库")).click();`);
  print("WebKit", await measure((script) => window.run(`return ${script};`)));
  await window.close();
} finally {
  await rm(folder, { recursive: true, force: true });
}
