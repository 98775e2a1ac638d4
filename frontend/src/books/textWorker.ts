// Fetches, decodes and cuts a text file off the page's thread: the page never holds its bytes.
import { packBodies, textBodies } from "./textChunks";

export interface TextRequest {
  url: string;
  markdown: boolean;
}

export type TextAnswer = { missing: true } | { missing: false; text: string; ends: Uint32Array };

self.onmessage = async (event: MessageEvent<TextRequest>) => {
  const { url, markdown } = event.data;
  const response = await fetch(url).catch(() => null);
  if (!response?.ok) {
    self.postMessage({ missing: true } satisfies TextAnswer);
    return;
  }
  const packed = packBodies(textBodies(new Uint8Array(await response.arrayBuffer()), markdown));
  self.postMessage({ missing: false, ...packed } satisfies TextAnswer, { transfer: [packed.ends.buffer] });
};
