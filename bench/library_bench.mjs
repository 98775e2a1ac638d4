// The library view with 10,000 works: time from choosing "我的书库" to its first 24 cards painted,
// time to scroll to the last card (24 more each step), the longest frame on the way, and the
// page's memory, in Chromium against browser mode and in the real desktop window. Run under an X
// server and a session bus (scripts/bench does):
//
//   node bench/library_bench.mjs [path/to/program]
//
// Every wait has a bound (BENCH_WAIT_SECONDS, 120 by default): a part that cannot go on stops the
// benchmark with what it waited for and a non-zero status.
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const frontend = new URL("../frontend/", import.meta.url);
const { startBrowser, startVellora, startWindow } = await import(new URL("e2e/harness.mjs", frontend));

const program = resolve(process.argv[2] ?? "build/vellora");
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const works = Number(process.env.BENCH_WORKS ?? 10_000);
// Which measurements to run: any of "chromium", "webkit" and "startup", comma-separated.
const parts = new Set((process.env.BENCH_PARTS ?? "chromium,webkit,startup").split(","));

const waitSeconds = Number(process.env.BENCH_WAIT_SECONDS ?? 120);
// Scrolling through 10,000 cards takes minutes; each step of it has the bound above.
const measureSeconds = waitSeconds * 5;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// `promise`, or a failure naming `what` once `seconds` have passed without its answer.
async function bounded(promise, what, seconds = waitSeconds) {
  let timer;
  const givenUp = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`gave up after ${seconds} s waiting for ${what}`)), seconds * 1000);
  });
  try {
    return await Promise.race([promise, givenUp]);
  } finally {
    clearTimeout(timer);
  }
}

// A window, browser or program that would not close is told, and fails the run, without hiding
// why the run stopped when that was something else.
function closingFailed(failure) {
  console.error(failure.message);
  process.exitCode = 1;
}

// The same in the page: "await until(condition, what)" polls the condition and throws once the
// bound has passed.
const pageWaits = `const until = async (condition, what) => {
  const end = performance.now() + ${waitSeconds * 1000};
  while (!condition()) {
    if (performance.now() > end) throw new Error("gave up after ${waitSeconds} s waiting for " + what);
    await new Promise((done) => setTimeout(done, 5));
  }
};`;

// A catalog of `works` works in three categories and 200 series, with covers that do not exist
// (they show their placeholders, and no cover is generated for works that claim one).
async function writeCatalog(dataDir) {
  const series = Array.from({ length: 200 }, (_, n) => ({
    id: `series-${n}`,
    category: ["杂志", "漫画", "书籍"][n % 3],
    name: `系列 ${n}`,
  }));
  const books = Array.from({ length: works }, (_, n) => ({
    id: `0f0e8c2a-1b2c-4d5e-8f90-${String(100000000000 + n)}`,
    title: `三体 第${(n % 40) + 1}卷 · ${n}`,
    author: "本地导入",
    format: ["PDF", "EPUB", "CBZ", "TXT"][n % 4],
    category: series[n % 200].category,
    seriesId: n % 5 === 0 ? null : series[n % 200].id,
    total: 320,
    page: (n % 320) + 1,
    progress: n % 101,
    favorite: n % 7 === 0,
    bookmarks: [3, 17],
    addedAt: new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString(),
    lastRead: n % 3 === 0 ? new Date(Date.UTC(2026, 5, 1) + n * 60_000).toISOString() : undefined,
    size: 18_500_000,
    source: `/home/reader/Books/三体 ${n}.pdf`,
    originPath: `/home/reader/Books/三体 ${n}.pdf`,
  }));
  const catalog = {
    version: 3,
    books,
    categories: ["杂志", "漫画", "书籍"],
    series,
    settings: { theme: "paper", fontSize: 19 },
    initialized: true,
  };
  await mkdir(join(dataDir, "bookshelf"), { recursive: true });
  await writeFile(join(dataDir, "bookshelf/library.json"), JSON.stringify(catalog));
}

// Runs in the page: opens the library view, then scrolls to the end. Times in milliseconds.
const measureInPage = `async () => {
  ${pageWaits}
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  // How many cards the list shows (steps far from view keep their place but not their cards).
  const cards = () => Number(document.querySelector(".book-steps")?.dataset.shown ?? 0);
  [...document.querySelectorAll(".sidebar button")].find((b) => b.textContent.startsWith("我的书库")).click();
  const start = performance.now();
  await until(() => cards() >= 24, "the first 24 cards");
  await frame();
  const painted = performance.now() - start;

  let last = performance.now(), worst = 0, scrolling = true;
  const tick = () => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; if (scrolling) requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  const main = document.querySelector(".main-area");
  const total = Number(document.querySelector(".sidebar button .sidebar-count")?.textContent ?? 0);
  const scrollStart = performance.now();
  while (cards() < total) {
    const before = cards();
    main.scrollTo(0, main.scrollHeight);
    await until(() => cards() > before, "the cards after card " + before);
  }
  await frame();
  scrolling = false;
  return { painted, scrolled: performance.now() - scrollStart, worstFrame: worst, cards: cards() };
}`;

// `memory`: megabytes by what was measured.
function report(engine, rows, memory) {
  const line = (name, values, unit = "ms") =>
    console.log(`${engine.padEnd(8)} ${name.padEnd(36)} median ${median(values).toFixed(0).padStart(6)} ${unit}  (${values.map((v) => v.toFixed(0)).join(" ")})`);
  line(`first 24 cards painted (${works} works)`, rows.map((row) => row.painted));
  line(`scrolled to card ${rows[0].cards}`, rows.map((row) => row.scrolled));
  line("longest frame while scrolling", rows.map((row) => row.worstFrame));
  for (const [name, values] of Object.entries(memory)) line(name, values, "MB");
}

async function inChromium(dataDir) {
  const vellora = await bounded(startVellora({ dataDir }), "the program in browser mode to start");
  try {
    return await measureChromium(vellora);
  } finally {
    await bounded(vellora.stop(), "the program in browser mode to stop").catch(closingFailed);
  }
}

async function measureChromium(vellora) {
  const rows = [];
  const memory = [];
  for (let round = 0; round < rounds; round += 1) {
    const browser = await bounded(startBrowser(), "Chromium to start");
    try {
      await browser.context.addInitScript(() => localStorage.setItem("vellora.languageOnboardingDone", "1"));
      const { page } = browser;
      page.setDefaultTimeout(waitSeconds * 1000);
      await page.goto(vellora.address);
      await page.locator(".sidebar").waitFor();
      await page.locator(".home-hero, .main-area > *").first().waitFor();
      rows.push(await bounded(page.evaluate(`(${measureInPage})()`), "the library to be measured", measureSeconds));
      const client = await page.context().newCDPSession(page);
      await bounded(client.send("HeapProfiler.collectGarbage"), "a garbage collection");
      await client.send("Performance.enable");
      const { metrics } = await client.send("Performance.getMetrics");
      memory.push(metrics.find((metric) => metric.name === "JSHeapUsedSize").value / 1e6);
    } finally {
      await bounded(browser.close(), "Chromium to close").catch(closingFailed);
    }
  }
  return { rows, memory: { "page JS heap at the end": memory } };
}

// The window's web process, which holds the page: its resident memory; its proportional share, in
// which a page of a library shared with the window's other processes counts divided among them; and
// the part that is its own (the rest is the engine's libraries and fonts mapped from disk).
function webProcessMegabytes() {
  const pids = execFileSync("pgrep", ["-f", "WebKitWebProcess"], { encoding: "utf8" }).trim().split("\n");
  let largest = { resident: 0, proportional: 0, own: 0 };
  for (const pid of pids) {
    try {
      const status = execFileSync("cat", [`/proc/${pid}/status`, `/proc/${pid}/smaps_rollup`], { encoding: "utf8" });
      const megabytes = (field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]) / 1024;
      if (megabytes("VmRSS") > largest.resident) {
        largest = { resident: megabytes("VmRSS"), proportional: megabytes("Pss"), own: megabytes("RssAnon") };
      }
    } catch {
      // Gone meanwhile.
    }
  }
  return largest;
}

// Runs `body` with a desktop window on the benchmark's library and web view profile, and closes
// the window whatever happens.
async function withWindow(folders, body) {
  const window = await bounded(
    startWindow(program, { VELLORA_TEST: "1", VELLORA_DATA_DIR: folders.data, WEBVIEW2_USER_DATA_FOLDER: folders.webview }),
    "the desktop window to open",
  );
  // A script that outlives the driver's own limit answers with the driver's error.
  const run = async (script, what, seconds) => {
    const value = await bounded(window.run(script), what, seconds);
    if (value?.error) throw new Error(`${what}: ${value.error}: ${value.message}`);
    return value;
  };
  try {
    return await body(run);
  } finally {
    await bounded(window.close(), "the desktop window to close").catch(closingFailed);
  }
}

// Shows the library, choosing the interface language first when the window asks for it (a fresh
// web view profile); the profile keeps the choice for later windows.
const libraryShown = `${pageWaits}
  await until(() => document.querySelector(".sidebar, .onboarding .primary-button"), "the library or the language choice");
  document.querySelector(".onboarding .primary-button")?.click();
  await until(() => document.querySelector(".sidebar"), "the library");`;

async function inWebKit(folders) {
  const rows = [];
  const memory = [];
  for (let round = 0; round < rounds; round += 1) {
    await withWindow(folders, async (run) => {
      await run(libraryShown, "the library");
      rows.push(await run(`return (${measureInPage})();`, "the library to be measured", measureSeconds));
      memory.push(webProcessMegabytes());
    });
  }
  return {
    rows,
    memory: {
      "page memory at the end, resident": memory.map((taken) => taken.resident),
      "page memory at the end, proportional": memory.map((taken) => taken.proportional),
      "page memory at the end, its own": memory.map((taken) => taken.own),
    },
  };
}

// When the process `pid` started, in milliseconds since the epoch (to the kernel's 10 ms ticks).
async function processStart(pid) {
  const ticks = Number((await readFile(`/proc/${pid}/stat`, "utf8")).split(") ")[1].split(" ")[19]);
  const uptime = Number((await readFile("/proc/uptime", "utf8")).split(" ")[0]);
  const boot = Date.now() - uptime * 1000;
  return boot + (ticks / Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }))) * 1000;
}

// Start-up as a person feels it: from the process's start to the first view painted with the
// library, split where the time goes, read afterwards from the page's own clock (the driver's set-up
// is not counted). The language is chosen in a window beforehand, so that the measured ones open
// on the library.
async function startupInWebKit(folders) {
  await withWindow(folders, (run) => run(libraryShown, "the library"));
  const phases = { page: [], script: [], snapshot: [], painted: [] };
  for (let round = 0; round < rounds; round += 1) {
    await withWindow(folders, async (run) => {
      const pid = execFileSync("pgrep", ["-n", "-f", `${program} --automation`], { encoding: "utf8" }).trim();
      const started = await processStart(pid);
      const page = await run(
        `${pageWaits}
        const mark = (name) => performance.getEntriesByName(name)[0]?.startTime;
        await until(() => mark("vellora:first-view") !== undefined || document.querySelector(".onboarding"), "the first view");
        if (document.querySelector(".onboarding")) throw new Error("the window asked for the language again: its profile lost the choice");
        const navigation = performance.getEntriesByType("navigation")[0];
        return { origin: performance.timeOrigin, script: navigation.domContentLoadedEventEnd,
                 snapshot: mark("vellora:snapshot"), painted: mark("vellora:first-view") };`,
        "the first view",
      );
      const since = (offset) => page.origin + offset - started;
      phases.page.push(since(0));
      phases.script.push(since(page.script));
      phases.snapshot.push(since(page.snapshot));
      phases.painted.push(since(page.painted));
    });
  }
  const line = (name, values) =>
    console.log(`webkit   ${name.padEnd(36)} median ${median(values).toFixed(0).padStart(6)} ms  (${values.map((v) => v.toFixed(0)).join(" ")})`);
  line("start-up: page requested", phases.page);
  line("start-up: front end ready", phases.script);
  line("start-up: library snapshot arrived", phases.snapshot);
  line("start-up: first view painted", phases.painted);
}

const scratch = await mkdtemp(join(tmpdir(), "vellora-library-bench-"));
const folders = { data: join(scratch, "data"), webview: join(scratch, "webview") };
try {
  await writeCatalog(folders.data);
  if (parts.has("chromium")) {
    const chromium = await inChromium(folders.data);
    report("chromium", chromium.rows, chromium.memory);
  }
  if (parts.has("webkit")) {
    const webkit = await inWebKit(folders);
    report("webkit", webkit.rows, webkit.memory);
  }
  if (parts.has("startup")) await startupInWebKit(folders);
} catch (failure) {
  console.error(`library benchmark failed: ${failure.message}`);
  // A window or browser that would not close may still hold the process open.
  process.exitCode = 1;
  setTimeout(() => process.exit(1), 1000).unref();
} finally {
  await rm(scratch, { recursive: true, force: true });
}
