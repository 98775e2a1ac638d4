// Opening a chapter that holds 1,000 highlights, beside the same chapter without any: time from the
// start of loading until the chapter is drawn with all its highlights in place, in Chromium against
// browser mode and in the real desktop window. Once with every highlight at its stored offsets, once
// with all offsets stale, so that each is found again by its passage. Run under an X server and a
// session bus (scripts/bench does):
//
//   node bench/notes_bench.mjs [path/to/program]
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const frontend = new URL("../frontend/", import.meta.url);
const require = createRequire(new URL("package.json", frontend));
const { default: JSZip } = await import(require.resolve("jszip"));
const { startBrowser, startVellora, startWindow } = await import(new URL("e2e/harness.mjs", frontend));

const program = resolve(process.argv[2] ?? "build/vellora");
const rounds = Number(process.env.BENCH_ROUNDS ?? 7);
const highlights = 1000;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const titles = { plain: "Harbour Plain", marked: "Harbour Marked", stale: "Harbour Stale" };

// One chapter of 1,200 paragraphs, each with a few words that occur in many of them.
async function chapterEpub(title) {
  const epub = new JSZip();
  epub.file("mimetype", "application/epub+zip");
  epub.file(
    "META-INF/container.xml",
    `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">` +
      `<rootfiles><rootfile full-path="content.opf"/></rootfiles></container>`,
  );
  const paragraphs = Array.from({ length: 1200 }, (_, n) => `<p>第 ${n + 1} 段：清晨的海风吹过小镇，<em>街角</em>的面包店亮起了灯。</p>`);
  epub.file(
    "one.xhtml",
    `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>${title}</title></head>` +
      `<body><h1>港口</h1>${paragraphs.join("")}</body></html>`,
  );
  epub.file(
    "content.opf",
    `<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><manifest>` +
      `<item id="c1" href="one.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="c1"/></spine></package>`,
  );
  return epub.generateAsync({ type: "nodebuffer" });
}

// Highlights of "海风吹过小镇，街角" in the first 1,000 paragraphs of the chapter's text.
function records(text, stale) {
  const list = [];
  for (let at = text.indexOf("海风吹过小镇，街角"); at !== -1 && list.length < highlights; at = text.indexOf("海风吹过小镇，街角", at + 1)) {
    const end = at + 9;
    const n = list.length;
    list.push({
      id: `bench-${n}`,
      location: 1,
      quote: text.slice(at, end),
      prefix: text.slice(Math.max(0, at - 32), at),
      suffix: text.slice(end, end + 32),
      // Stale: as if the chapter had gained a paragraph before all of them.
      start: stale ? at + 40 : at,
      end: stale ? end + 40 : end,
      color: ["yellow", "green", "blue", "pink"][n % 4],
      note: n % 10 === 0 ? "记下这一句。" : "",
      createdAt: "2026-03-01T08:05:09.042Z",
      updatedAt: "2026-03-01T08:05:09.042Z",
    });
  }
  return list;
}

// Runs in the page: opens the work from the library list, then answers the time from the start of
// loading until its chapter is drawn with `pieces` highlight pieces in it.
const measureOpening = `async (title, pieces) => {
  performance.clearMarks();
  const find = () => [...document.querySelectorAll(".book-card-open")].find((button) => button.getAttribute("aria-label").includes(title));
  while (!find()) await new Promise((done) => setTimeout(done, 20));
  find().click();
  const opened = await new Promise((done) => {
    const look = () => {
      const mark = performance.getEntriesByName("vellora:open")[0];
      mark ? done(mark.startTime) : requestAnimationFrame(look);
    };
    look();
  });
  const ready = await new Promise((done) => {
    const look = () => {
      const drawn = performance.getEntriesByName("vellora:page-drawn").length > 0;
      drawn && document.querySelectorAll("mark.note-mark").length === pieces ? done(performance.now()) : requestAnimationFrame(look);
    };
    look();
  });
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  while (document.querySelector(".reader-view")) await new Promise((done) => setTimeout(done, 20));
  return ready - opened;
}`;

// Each highlight of the benchmark's passage is one piece outside the <em> and one inside it.
const piecesOf = { plain: 0, marked: 2 * highlights, stale: 2 * highlights };

async function measure(run) {
  const times = { plain: [], marked: [], stale: [] };
  for (let round = 0; round < rounds; round += 1) {
    for (const kind of Object.keys(times)) times[kind].push(await run(titles[kind], piecesOf[kind]));
  }
  return times;
}

function report(engine, times) {
  const plain = median(times.plain);
  for (const [kind, values] of Object.entries(times)) {
    const extra = kind === "plain" ? "" : `  (+${(median(values) - plain).toFixed(0)} ms)`;
    console.log(`${engine.padEnd(8)} ${`${kind} chapter: open to drawn`.padEnd(34)} median ${median(values).toFixed(0).padStart(5)} ms${extra}  (${values.map((v) => v.toFixed(0)).join(" ")})`);
  }
}

const scratch = await mkdtemp(join(tmpdir(), "vellora-notes-bench-"));
try {
  const paths = {};
  for (const [kind, title] of Object.entries(titles)) {
    paths[kind] = join(scratch, `${title}.epub`);
    await writeFile(paths[kind], await chapterEpub(title));
  }
  const dataDir = join(scratch, "data");
  let vellora = await startVellora({ dataDir });
  const imported = await vellora.call("ImportDroppedPaths", [Object.values(paths), {}]);
  if (imported.result?.result.added !== 3) throw new Error(`import: ${JSON.stringify(imported)}`);
  const ids = Object.fromEntries(imported.result.books.map((book) => [book.title, book.id]));

  // The chapter's text as the reader holds it, read in the reader itself.
  let browser = await startBrowser();
  await browser.page.goto(vellora.address);
  await browser.page.getByRole("button", { name: "开始使用" }).click();
  await browser.page.getByRole("button", { name: /^我的书库/ }).click();
  await browser.page.locator(".book-card").filter({ hasText: titles.plain }).locator(".book-card-open").click();
  const text = await browser.page.locator("[data-note-location]").evaluate((body) => body.textContent);
  await browser.close();
  await vellora.stop();

  await writeFile(
    join(dataDir, "bookshelf/annotations.json"),
    JSON.stringify({ version: 1, works: { [ids[titles.marked]]: records(text, false), [ids[titles.stale]]: records(text, true) } }),
  );
  console.log(`annotations.json: ${(await readFile(join(dataDir, "bookshelf/annotations.json"))).length} bytes`);

  vellora = await startVellora({ dataDir });
  browser = await startBrowser();
  await browser.page.goto(vellora.address);
  await browser.page.getByRole("button", { name: "开始使用" }).click();
  await browser.page.getByRole("button", { name: /^我的书库/ }).click();
  report("chromium", await measure((title, pieces) => browser.page.evaluate(`(${measureOpening})(${JSON.stringify(title)}, ${pieces})`)));
  await browser.close();
  await vellora.stop();

  const window = await startWindow(program, { VELLORA_TEST: "1", VELLORA_DATA_DIR: dataDir });
  await window.run(`
    const started = () => document.querySelector(".onboarding .primary-button");
    while (!started() && !document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    started()?.click();
    while (!document.querySelector(".sidebar")) await new Promise((done) => setTimeout(done, 50));
    document.querySelectorAll(".sidebar-main .sidebar-entry")[1].click();`);
  report("webkit", await measure((title, pieces) => window.run(`return (${measureOpening})(${JSON.stringify(title)}, ${pieces})`)));
  await window.close();
} finally {
  await rm(scratch, { recursive: true, force: true });
}
