// Browser mode's import by upload: 2,000 PDFs (about 90 MB) sent through the upload endpoint and
// imported, beside `cp -r` of the same folder on the same disk. Two clients: a plain HTTP client
// that sends as the page does (three files on their way at once), and the page itself in Chromium,
// from choosing the files in its picker to the import's toast. Each round starts a fresh program
// on an empty data folder.
//
//   node bench/upload_bench.mjs [path/to/program]
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import http from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const frontend = new URL("../frontend/", import.meta.url);
process.env.VELLORA_BINARY = resolve(process.argv[2] ?? "build/vellora");
const { startBrowser, startVellora } = await import(new URL("e2e/harness.mjs", frontend));

const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const count = Number(process.env.BENCH_FILES ?? 2000);
const parallelFiles = 3;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// PDFs of 30 to 60 KB (45 KB on average), incompressible past their header.
async function writePdfs(folder) {
  await mkdir(folder, { recursive: true });
  let bytes = 0;
  for (let n = 0; n < count; n += 1) {
    const body = randomBytes(30_000 + ((n * 7919) % 30_000));
    const file = Buffer.concat([Buffer.from(`%PDF-1.4\n% 第 ${n} 本\n`), body, Buffer.from("\n%%EOF\n")]);
    bytes += file.length;
    await writeFile(join(folder, `扫描 ${String(n).padStart(4, "0")}.pdf`), file);
  }
  return bytes;
}

function timed(work) {
  const start = performance.now();
  return Promise.resolve(work()).then(() => performance.now() - start);
}

// The page's protocol from a plain client (Node's http, whose cost per request is small beside
// the program's): begin, every file with its name, import.
async function uploadOverHttp(vellora, folder, names) {
  const token = new URL(vellora.address).searchParams.get("token");
  const { hostname, port } = new URL(vellora.origin);
  const agent = new http.Agent({ keepAlive: true, maxSockets: parallelFiles });
  const post = (path, body) =>
    new Promise((resolveAnswer, reject) => {
      const headers = { "X-Vellora-Token": token, "Content-Length": body.length };
      const sent = http.request({ agent, hostname, port, path, method: "POST", headers }, (answer) => {
        let text = "";
        answer.setEncoding("utf8");
        answer.on("data", (chunk) => (text += chunk));
        answer.on("end", () => (answer.statusCode === 200 ? resolveAnswer(JSON.parse(text).result) : reject(new Error(`${path}: ${text}`))));
      });
      sent.on("error", reject);
      sent.end(body);
    });
  const { batch } = await post("/__vellora/upload", Buffer.alloc(0));
  const base = `/__vellora/upload/${batch}`;
  let next = 0;
  const send = async () => {
    while (next < names.length) {
      const name = names[next++];
      await post(`${base}?name=${encodeURIComponent(name)}`, await readFile(join(folder, name)));
    }
  };
  const uploaded = performance.now();
  await Promise.all(Array.from({ length: parallelFiles }, send));
  const sending = performance.now() - uploaded;
  const { result } = await post(`${base}/import`, Buffer.from("{}"));
  agent.destroy();
  if (result.added !== names.length) throw new Error(`imported ${JSON.stringify(result)}`);
  return sending;
}

async function uploadThroughPage(vellora, browser, folder, names) {
  const { page } = browser;
  await page.goto(vellora.address);
  await page.getByRole("button", { name: "开始使用" }).click();
  await page.locator(".sidebar").waitFor();
  await page.keyboard.press("Control+o");
  const dialog = page.getByRole("dialog", { name: "导入作品" });
  await dialog.waitFor();
  const chooser = page.waitForEvent("filechooser");
  await dialog.getByRole("button", { name: /拖放文件到这里/ }).click();
  const picker = await chooser;
  const start = performance.now();
  await picker.setFiles(names.map((name) => join(folder, name)));
  await page.getByRole("status").filter({ hasText: `已导入 ${count.toLocaleString("zh-CN")} 本作品` }).waitFor({ timeout: 600_000 });
  return performance.now() - start;
}

const work = await mkdtemp(join(tmpdir(), "vellora-upload-bench-"));
try {
  const source = join(work, "pdfs");
  const bytes = await writePdfs(source);
  const names = (await readdir(source)).sort();
  console.log(`${count} PDFs, ${(bytes / 2 ** 20).toFixed(1)} MiB; ${rounds} rounds, medians`);

  const copies = [];
  const endpoint = [];
  const sending = [];
  const page = [];
  for (let round = 0; round < rounds; round += 1) {
    const copy = join(work, `copy-${round}`);
    copies.push(await timed(() => execFileSync("cp", ["-r", source, copy])));
    await rm(copy, { recursive: true, force: true });

    let vellora = await startVellora();
    try {
      let sent = 0;
      endpoint.push(await timed(async () => (sent = await uploadOverHttp(vellora, source, names))));
      sending.push(sent);
    } finally {
      await vellora.stop();
    }

    vellora = await startVellora();
    const browser = await startBrowser();
    try {
      page.push(await uploadThroughPage(vellora, browser, source, names));
    } finally {
      await browser.close();
      await vellora.stop();
    }
  }

  const report = (label, values) =>
    console.log(
      `${label.padEnd(44)} median ${median(values).toFixed(0).padStart(6)} ms  ` +
        `(${values.map((v) => v.toFixed(0)).join(" ")})  ${(median(values) / median(copies)).toFixed(1)}x cp -r`,
    );
  report("cp -r", copies);
  report("endpoint, files sent (HTTP client)", sending);
  report("endpoint, sent and imported (HTTP client)", endpoint);
  report("page in Chromium, picker to toast", page);
} finally {
  await rm(work, { recursive: true, force: true });
}
