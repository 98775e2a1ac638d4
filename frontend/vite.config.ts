import { cp } from "node:fs/promises";
import { fileURLToPath } from "node:url";

import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// Hosts of the payment providers that the recharge screens frame or show images from; settings of
// the build, like the support address.
const env = process.env;
const paymentCheckoutHosts = (env.VELLORA_PAYMENT_CHECKOUT_HOSTS ??
  "https://www.paypal.com https://www.sandbox.paypal.com https://openapi.alipay.com https://openapi-sandbox.dl.alipaydev.com")
  .split(/\s+/)
  .filter(Boolean);
const paymentImageHosts = (env.VELLORA_PAYMENT_IMAGE_HOSTS ??
  "https://www.paypalobjects.com https://t.alipayobjects.com")
  .split(/\s+/)
  .filter(Boolean);
const supportEmail = env.VELLORA_SUPPORT_EMAIL ?? "support@vellora.app";

// The page's content security policy: everything from the program's own origin, plus what the
// payment providers need. WebAssembly (PDF.js decoders) may be compiled from the own origin.
const contentSecurityPolicy = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  `img-src 'self' data: blob: ${paymentImageHosts.join(" ")}`,
  "font-src 'self' data: blob:",
  `connect-src 'self' ${paymentCheckoutHosts.join(" ")}`,
  "worker-src 'self' blob:",
  `frame-src 'self' blob: ${paymentCheckoutHosts.join(" ")}`,
  "object-src 'none'",
  "base-uri 'self'",
].join("; ");

// PDF.js keeps, for a document read by ranges, one zeroed buffer the size of the whole file. Made as
// an ordinary typed array, WebKit zeroes memory it has had before by writing all of it: every page
// of the buffer is faulted in and stays resident (a 158 MB scan opened again: 450 ms more, and
// 158 MB more held). The worker's entry gives PDF.js a buffer the engine maps fresh each time
// instead; the build stops if PDF.js's allocation is no longer where it was.
const documentStoreAllocation = "class ChunkedStream extends Stream{progressiveDataLength=0;_lastSuccessfulEnsureByteChunk=-1;_loadedChunks=new Set;constructor(e,t,n){super(new Uint8Array(e),0,e,null);";
const pdfjsDocumentStore = {
  name: "vellora-pdfjs-document-store",
  transform(code: string, id: string) {
    if (!id.includes("pdfjs-dist/build/pdf.worker.min.mjs")) return null;
    if (!code.includes(documentStoreAllocation)) throw new Error("PDF.js's document store has changed: see vite.config.ts");
    return code.replace(documentStoreAllocation, documentStoreAllocation.replace("new Uint8Array(e)", "globalThis.velloraDocumentBytes(e)"));
  },
};

export default defineConfig({
  base: "./",
  worker: {
    plugins: () => [pdfjsDocumentStore],
  },
  plugins: [
    react(),
    {
      // PDF.js's data files, fetched by the PDF module from the program's own files.
      name: "vellora-pdfjs-data",
      apply: "build",
      async closeBundle() {
        const from = fileURLToPath(new URL("./node_modules/pdfjs-dist/", import.meta.url));
        const to = fileURLToPath(new URL("./dist/vendor/pdfjs/", import.meta.url));
        for (const folder of ["cmaps", "standard_fonts", "wasm", "iccs"]) {
          await cp(from + folder, to + folder, { recursive: true });
        }
      },
    },
    {
      name: "vellora-content-security-policy",
      transformIndexHtml: (html) => html.replace("%VELLORA_CSP%", contentSecurityPolicy),
    },
  ],
  define: {
    __VELLORA_SUPPORT_EMAIL__: JSON.stringify(supportEmail),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
