// Opening works in the reader: time from the start of loading to the first drawn page, for a
// 300-page PDF, a 5 MB EPUB, a 200-page CBZ and a 20 MB TXT, and the time of a page turn in the
// PDF. Measured in Chromium against browser mode and in the real desktop window, each beside a
// bare page that only opens the same PDF with pdfjs-dist and draws page 1 at the same size, in the
// same run. Run under an X server and a session bus (scripts/bench does):
//
//   node bench/reading_bench.mjs [path/to/program]
import { createServer } from "node:http";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";

const frontend = new URL("../frontend/", import.meta.url);
const require = createRequire(new URL("package.json", frontend));
const { default: JSZip } = await import(require.resolve("jszip"));
const { startBrowser, startVellora, startWindow } = await import(new URL("e2e/harness.mjs", frontend));
const { drawPage, printPdf } = await import(new URL("e2e/fixtures.mjs", frontend));
const { measureOpening, pictureEpub } = await import("./reading_support.mjs");

const program = resolve(process.argv[2] ?? "build/vellora");
const rounds = Number(process.env.BENCH_ROUNDS ?? 5);
const pdfjsFolder = new URL("node_modules/pdfjs-dist/", frontend).pathname;
const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// The works, written once into a scratch folder.
async function makeWorks(folder, page) {
  const works = {
    pdf: join(folder, "Three Hundred Pages.pdf"),
    epub: join(folder, "Five Megabytes.epub"),
    cbz: join(folder, "Two Hundred Pages.cbz"),
    txt: join(folder, "Twenty Megabytes.txt"),
  };
  await printPdf(page, works.pdf, 300, (n) => `第 ${n} 页。${"夜色中的港口安静下来，灯塔一明一暗。".repeat(20)}`);

  // Pictures that do not compress, so that the archive holds about 5 MB.
  const noise = await page.evaluate(() => {
    const canvas = Object.assign(document.createElement("canvas"), { width: 400, height: 400 });
    const context = canvas.getContext("2d");
    const pixels = context.createImageData(400, 400);
    for (let i = 0; i < pixels.data.length; i += 1) pixels.data[i] = (i * 2654435761) % 251;
    context.putImageData(pixels, 0, 0);
    return canvas.toDataURL("image/png").split(",")[1];
  });
  const picture = () => ["png", Buffer.from(noise, "base64")];
  await writeFile(works.epub, await pictureEpub(JSZip, { chapters: 12, paragraphs: 400, picture, compression: "DEFLATE" }));

  const pictures = [];
  for (let n = 0; n < 10; n += 1) pictures.push(await drawPage(page, `P${n}`, { width: 900, height: 1300 }));
  const cbz = new JSZip();
  for (let n = 1; n <= 200; n += 1) cbz.file(`${String(n).padStart(3, "0")}.png`, pictures[n % 10]);
  await writeFile(works.cbz, await cbz.generateAsync({ type: "nodebuffer" }));

  const paragraph = "城市的记忆藏在旧报纸里，一页一页翻过去，像是走过许多年。\n\n";
  await writeFile(works.txt, paragraph.repeat(Math.ceil(20_000_000 / Buffer.byteLength(paragraph))));
  return works;
}

// The bare page and what it needs: pdfjs-dist's files and the PDF, over plain HTTP.
function serveBarePage(pdfPath) {
  const types = { ".html": "text/html", ".mjs": "text/javascript", ".pdf": "application/pdf" };
  const page = `<!doctype html><meta charset="utf-8"><canvas id="page"></canvas><script type="module">
    import * as pdfjs from "/pdfjs/build/pdf.min.mjs";
    pdfjs.GlobalWorkerOptions.workerSrc = "/pdfjs/build/pdf.worker.min.mjs";
    window.draw = async (cssWidth) => {
      const start = performance.now();
      const bytes = new Uint8Array(await (await fetch("/book.pdf")).arrayBuffer());
      const pdf = await pdfjs.getDocument({ data: bytes, cMapUrl: "/pdfjs/cmaps/", cMapPacked: true }).promise;
      const first = await pdf.getPage(1);
      const ratio = Math.min(2, devicePixelRatio || 1);
      const viewport = first.getViewport({ scale: (cssWidth / first.getViewport({ scale: 1 }).width) * ratio });
      const canvas = document.getElementById("page");
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      await first.render({ canvas, viewport }).promise;
      const took = performance.now() - start;
      await pdf.destroy();
      return took;
    };
  </script>`;
  const server = createServer(async (request, answer) => {
    const path = new URL(request.url, "http://x").pathname;
    const file = path === "/book.pdf" ? pdfPath : path.startsWith("/pdfjs/") ? join(pdfjsFolder, path.slice(7)) : null;
    try {
      const body = path === "/bare.html" ? page : await readFile(file);
      answer.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
      answer.end(body);
    } catch {
      answer.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

function report(engine, name, values) {
  console.log(`${engine.padEnd(8)} ${name.padEnd(34)} median ${median(values).toFixed(0).padStart(5)} ms  (${values.map((v) => v.toFixed(0)).join(" ")})`);
}

async function inChromium(vellora, works, barePage) {
  const browser = await startBrowser();
  const { page } = browser;
  await page.goto(vellora.address);
  await page.getByRole("button", { name: "开始使用" }).click();
  await page.getByRole("button", { name: /^我的书库/ }).click();
  const results = {};
  for (const [kind, path] of Object.entries(works)) {
    const title = path.split("/").pop().replace(/\.[^.]+$/, "");
    results[kind] = [];
    for (let round = 0; round < rounds; round += 1) {
      results[kind].push(await page.evaluate(`(${measureOpening})(${JSON.stringify(title)}, ${kind === "pdf" ? 5 : 0})`));
    }
  }
  const bare = await browser.context.newPage();
  await bare.goto(barePage);
  const bareTimes = [];
  for (let round = 0; round < rounds; round += 1) bareTimes.push(await bare.evaluate(() => window.draw(560)));
  await browser.close();
  return { results, bareTimes };
}

function printResults(engine, { results, bareTimes }) {
  const bare = median(bareTimes);
  report(engine, "bare page: PDF page 1", bareTimes);
  for (const [kind, rows] of Object.entries(results)) {
    const opens = rows.map((row) => row.open);
    report(engine, `${kind}: open to first page`, opens);
    if (kind === "pdf") {
      console.log(`${engine.padEnd(8)} ${"pdf open / bare page".padEnd(34)} ${(median(opens) / bare).toFixed(2)}×`);
      report(engine, "pdf: page turn", rows.flatMap((row) => row.turns));
    }
  }
}

async function inWebKit(dataDir, works, barePage) {
  const window = await startWindow(program, { VELLORA_TEST: "1", VELLORA_DATA_DIR: dataDir });
  await window.run(`
    // The language is asked once per web profile.
    const started = () => document.querySelector(".onboarding .primary-button");
    while (!started() && !document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    started()?.click();
    while (!document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    [...document.querySelectorAll(".sidebar button")].find((b) => b.textContent.startsWith("我的书库")).click();`);
  const results = {};
  for (const [kind, path] of Object.entries(works)) {
    const title = path.split("/").pop().replace(/\.[^.]+$/, "");
    results[kind] = [];
    for (let round = 0; round < rounds; round += 1) {
      results[kind].push(await window.run(`return (${measureOpening})(${JSON.stringify(title)}, ${kind === "pdf" ? 5 : 0})`));
    }
  }
  await window.close();
  const bare = await startWindow(miniBrowser);
  await bare.go(barePage);
  await new Promise((done) => setTimeout(done, 1000));
  const bareTimes = [];
  for (let round = 0; round < rounds; round += 1) bareTimes.push(await bare.run("return window.draw(560);"));
  await bare.close();
  return { results, bareTimes };
}

const scratch = await mkdtemp(join(tmpdir(), "vellora-reading-bench-"));
try {
  const maker = await startBrowser();
  const works = await makeWorks(join(scratch, "works"), maker.page);
  await maker.close();
  const server = await serveBarePage(works.pdf);
  const barePage = `http://127.0.0.1:${server.address().port}/bare.html`;

  const dataDir = join(scratch, "data");
  const vellora = await startVellora({ dataDir });
  const imported = await vellora.call("ImportDroppedPaths", [Object.values(works), {}]);
  if (imported.result?.result.added !== 4) throw new Error(`import: ${JSON.stringify(imported)}`);
  printResults("chromium", await inChromium(vellora, works, barePage));
  // The window opens the same data folder once browser mode has let go of it.
  await vellora.stop();
  printResults("webkit", await inWebKit(dataDir, works, barePage));
  server.close();
} finally {
  await rm(scratch, { recursive: true, force: true });
}
