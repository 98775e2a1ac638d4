// Starts the real program in browser mode with a fresh data folder, Debian's Chromium through
// playwright-core (no browser is downloaded), and the real desktop window through WebKitWebDriver.
import { spawn } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";

import { chromium } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
export const binary = resolve(process.env.VELLORA_BINARY ?? join(here, "../../build/vellora"));
export const outputFolder = resolve(process.env.VELLORA_TEST_OUTPUT ?? join(here, "../../build/test-output"));

// Unless a test names a translation service, the program is pointed where nothing listens, so no
// test reaches outside the machine.
const offlineService = { VELLORA_TRANSLATION_URL: "http://127.0.0.1:9" };

// With `dataDir`, the program uses that data folder and leaves it in place when it stops;
// `environment` adds to (and wins over) the program's environment.
export async function startVellora({ dataDir: givenDataDir, environment = {} } = {}) {
  const folder = await mkdtemp(join(tmpdir(), "vellora-e2e-"));
  const dataDir = givenDataDir ?? join(folder, "data");
  const child = spawn(binary, ["--serve"], {
    env: {
      ...offlineService,
      ...process.env,
      ...environment,
      VELLORA_TEST: "1",
      VELLORA_DATA_DIR: dataDir,
      DISPLAY: "",
      WAYLAND_DISPLAY: "",
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const firstLine = await new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", resolveLine);
    child.once("exit", (code) => reject(new Error(`vellora exited with ${code}`)));
  });
  const address = firstLine.replace(/^Vellora: /, "");
  const { origin, searchParams } = new URL(address);
  const token = searchParams.get("token");
  return {
    address,
    origin,
    dataDir,
    logFile: join(dataDir, "electron-profile", "logs", "app-errors.log"),
    async call(method, args = []) {
      const answer = await fetch(`${origin}/__vellora/ipc/${method}`, {
        method: "POST",
        headers: { "X-Vellora-Token": token },
        body: JSON.stringify(args),
      });
      return answer.json();
    },
    async stop() {
      const exited = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await exited;
      await rm(folder, { recursive: true, force: true });
    },
  };
}

// The stand-in translation service built beside the program, on a free port of 127.0.0.1. Its
// standard input plays the outside world: `command("pay <order id>")`, `command("advance")`.
export async function startStandin() {
  const program = process.env.VELLORA_STANDIN ?? join(dirname(binary), "tests/standin/standin_service");
  const child = spawn(program, ["--port", "0"], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const arrived = [];
  lines.on("line", (line) => (waiting.length ? waiting.shift()(line) : arrived.push(line)));
  const nextLine = () => new Promise((done) => (arrived.length ? done(arrived.shift()) : waiting.push(done)));
  const url = await Promise.race([
    nextLine(),
    new Promise((_, reject) => child.once("exit", (code) => reject(new Error(`standin exited with ${code}`)))),
  ]);
  // The demo account's line and the list of commands.
  await nextLine();
  await nextLine();
  return {
    url,
    async command(line) {
      child.stdin.write(`${line}\n`);
      return nextLine();
    },
    async stop() {
      const exited = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

export async function startBrowser() {
  const profile = await mkdtemp(join(tmpdir(), "vellora-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1480, height: 1000 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    page: context.pages()[0] ?? (await context.newPage()),
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// A window of `binary` (the program, or WebKit's MiniBrowser) driven by WebKitWebDriver; needs an
// X server and a session bus.
export async function startWindow(binary, environment = {}) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...offlineService, ...process.env, ...environment },
    stdio: "ignore",
  });
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (await fetch(`${base}/status`).then((answer) => answer.ok, () => false)) break;
    await new Promise((done) => setTimeout(done, 100));
  }
  const send = async (method, path, body) => {
    const answer = await fetch(base + path, { method, body: body && JSON.stringify(body) });
    return (await answer.json()).value;
  };
  const created = await send("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
  });
  if (!created?.sessionId) throw new Error(`no window: ${JSON.stringify(created)}`);
  const session = `/session/${created.sessionId}`;
  // Scripts may wait long (a benchmark scrolls through thousands of cards).
  await send("POST", `${session}/timeouts`, { script: 600_000 });
  const element = async (css) => {
    const found = await send("POST", `${session}/element`, { using: "css selector", value: css });
    if (found.error) throw new Error(`${css}: ${found.message}`);
    return Object.values(found)[0];
  };
  // Runs the body of an async function in the page and answers its result.
  const run = async (body, ...args) => {
    const script =
      "const done = arguments[arguments.length - 1];" +
      `(async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))` +
      ".then(done, (error) => done({ thrown: String(error) }));";
    const value = await send("POST", `${session}/execute/async`, { script, args });
    if (value?.thrown) throw new Error(value.thrown);
    return value;
  };
  // A click or typing as a person does it: refused when something else lies on top.
  const click = async (css) => {
    const answer = await send("POST", `${session}/element/${await element(css)}/click`, {});
    if (answer?.error) throw new Error(`${css}: ${answer.message}`);
  };
  // Waits in the page until `condition` (an expression) holds.
  const waitFor = (condition, seconds = 10) =>
    run(`
      const until = Date.now() + ${seconds * 1000};
      while (Date.now() < until) {
        if (${condition}) return true;
        await new Promise((done) => setTimeout(done, 50));
      }
      throw new Error("waited in vain for " + ${JSON.stringify(condition)});`);
  return {
    go: (url) => send("POST", `${session}/url`, { url }),
    run,
    click,
    waitFor,
    // A real click on the first button inside `scope` whose text starts with `text` (or is it,
    // with `exact`), marked for a moment so that WebDriver can find it.
    clickButton: async (scope, text, { exact = false } = {}) => {
      const pick = `[...document.querySelectorAll(${JSON.stringify(`${scope} button`)})].find((button) =>
        ${exact ? "button.textContent.trim() === " : "button.textContent.trim().startsWith("}${JSON.stringify(text)}${exact ? "" : ")"})`;
      await waitFor(`${pick} !== undefined`);
      await run(`document.querySelectorAll("[data-e2e]").forEach((element) => delete element.dataset.e2e);
        ${pick}.dataset.e2e = "target";`);
      await click('[data-e2e="target"]');
    },
    type: async (css, text) => send("POST", `${session}/element/${await element(css)}/value`, { text }),
    // The window's outer size in pixels (the frameless window is all page).
    setSize: (width, height) => send("POST", `${session}/window/rect`, { width, height }),
    keys: (...keys) => {
      const actions = [...keys.map((value) => ({ type: "keyDown", value })), ...keys.reverse().map((value) => ({ type: "keyUp", value }))];
      return send("POST", `${session}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    // WebKit takes the picture when the page next draws, and a page drawn without compositing (no
    // GPU) draws only when something on it changes: an unseen dot keeps changing meanwhile.
    async screenshot(path) {
      await run(`const dot = Object.assign(document.createElement("div"), { id: "e2e-redraw" });
        dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:.01;pointer-events:none";
        document.body.append(dot);
        const tick = () => { dot.style.opacity = dot.style.opacity === "0.01" ? "0.02" : "0.01"; if (dot.isConnected) requestAnimationFrame(tick); };
        requestAnimationFrame(tick);`);
      try {
        await writeFile(path, Buffer.from(await send("GET", `${session}/screenshot`), "base64"));
      } finally {
        await run(`document.getElementById("e2e-redraw")?.remove();`);
      }
    },
    async close() {
      await send("DELETE", session);
      driver.kill();
    },
  };
}
