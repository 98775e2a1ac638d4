// Starts the real program in browser mode with a fresh data folder, and Debian's Chromium through
// playwright-core (no browser is downloaded).
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

import { chromium } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
export const binary = resolve(process.env.VELLORA_BINARY ?? join(here, "../../build/vellora"));
export const outputFolder = resolve(process.env.VELLORA_TEST_OUTPUT ?? join(here, "../../build/test-output"));

// With `dataDir`, the program uses that data folder and leaves it in place when it stops.
export async function startVellora({ dataDir: givenDataDir } = {}) {
  const folder = await mkdtemp(join(tmpdir(), "vellora-e2e-"));
  const dataDir = givenDataDir ?? join(folder, "data");
  const child = spawn(binary, ["--serve"], {
    env: { ...process.env, VELLORA_TEST: "1", VELLORA_DATA_DIR: dataDir, DISPLAY: "", WAYLAND_DISPLAY: "" },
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
