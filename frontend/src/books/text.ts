// Plain text and Markdown, cut into chapters small enough for the reader to lay out at once.
import { marked } from "marked";

import { markdownContents, once, plainTextContents } from "./contents";
import { sanitizeHtml } from "./sanitize";
import { escapeHtml, textBodies, unpackBodies } from "./textChunks";
import type { TextAnswer, TextRequest } from "./textWorker";
import type { Chapter, LoadedText, Translator } from "./types";

// A picture whose address was removed would show as a broken picture: its description, if any,
// stands in its place instead.
function withoutEmptyImages(html: string): string {
  if (!html.includes("<img")) return html;
  const holder = document.createElement("template");
  holder.innerHTML = html;
  for (const image of holder.content.querySelectorAll("img:not([src])")) image.replaceWith(image.getAttribute("alt") ?? "");
  return holder.innerHTML;
}

function markdownHtml(chunk: string): string {
  const html = sanitizeHtml(marked.parse(chunk, { async: false }), {
    FORBID_TAGS: ["iframe", "form", "input", "button", "style", "link"],
    // Outside addresses and relative files have nothing to point to inside the web view.
    ALLOWED_URI_REGEXP: /^(?:data:image\/|#)/i,
  });
  return withoutEmptyImages(html);
}

export interface TextOptions {
  markdown: boolean;
  title: string;
  t: Translator;
}

function chaptersOf(bodies: string[], { markdown, title, t }: TextOptions): LoadedText {
  const chapters: Chapter[] = bodies.map((body, index) => ({
    title: index === 0 ? title : t("第 {0} 节", index + 1),
    html: markdown ? markdownHtml(body) : body,
  }));
  if (chapters.length === 0) {
    chapters.push({ title, html: `<p>${escapeHtml(t("这个文档暂时没有文字内容。"))}</p>` });
  }
  const contents = once(async () => (markdown ? markdownContents(chapters) : plainTextContents(chapters)));
  return { kind: "text", chapters, total: chapters.length, contents, cleanup: () => {} };
}

export function loadText(bytes: Uint8Array, options: TextOptions): LoadedText {
  return chaptersOf(textBodies(bytes, options.markdown), options);
}

// The file at `url`, fetched, decoded and cut in a worker: a text of hundreds of megabytes takes
// seconds, which the page spends drawing. Nothing when the file cannot be fetched.
export async function loadTextInWorker(url: string, options: TextOptions): Promise<LoadedText | null> {
  const worker = new Worker(new URL("./textWorker.ts", import.meta.url), { type: "module" });
  try {
    const answer = await new Promise<TextAnswer>((resolve, reject) => {
      worker.onmessage = (event: MessageEvent<TextAnswer>) => resolve(event.data);
      worker.onerror = (event) => reject(new Error(event.message));
      worker.postMessage({ url: new URL(url, document.baseURI).href, markdown: options.markdown } satisfies TextRequest);
    });
    return answer.missing ? null : chaptersOf(unpackBodies(answer), options);
  } finally {
    worker.terminate();
  }
}
