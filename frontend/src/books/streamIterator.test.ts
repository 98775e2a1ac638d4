import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = Object.getOwnPropertyDescriptor(ReadableStream.prototype, Symbol.asyncIterator)!;

function stream(chunks: string[], cancel = vi.fn()) {
  return new ReadableStream<string>({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(chunk);
      controller.close();
    },
    cancel,
  });
}

afterEach(() => {
  Object.defineProperty(ReadableStream.prototype, Symbol.asyncIterator, native);
  vi.resetModules();
});

it("leaves an engine's own stream iterator in place", async () => {
  await import("./streamIterator");
  expect(Object.getOwnPropertyDescriptor(ReadableStream.prototype, Symbol.asyncIterator)).toEqual(native);
});

describe("the stream iterator for engines without one", () => {
  beforeEach(async () => {
    delete (ReadableStream.prototype as { [Symbol.asyncIterator]?: unknown })[Symbol.asyncIterator];
    await import("./streamIterator");
    const installed = Object.getOwnPropertyDescriptor(ReadableStream.prototype, Symbol.asyncIterator);
    expect(installed?.value).not.toBe(native.value);
  });

  it("yields every chunk and lets go of the stream at the end", async () => {
    const source = stream(["a", "b", "c"]);
    const chunks: string[] = [];
    for await (const chunk of source) chunks.push(chunk);
    expect(chunks).toEqual(["a", "b", "c"]);
    expect(source.locked).toBe(false);
  });

  it("cancels the stream and lets go of it when the loop stops early", async () => {
    const cancel = vi.fn();
    const source = stream(["a", "b"], cancel);
    for await (const chunk of source) {
      expect(chunk).toBe("a");
      break;
    }
    expect(cancel).toHaveBeenCalledTimes(1);
    expect(source.locked).toBe(false);
  });

  it("lets go of a stream that fails", async () => {
    const source = new ReadableStream<string>({
      pull: () => Promise.reject(new Error("broken")),
    });
    const chunks: string[] = [];
    await expect(async () => {
      for await (const chunk of source) chunks.push(chunk);
    }).rejects.toThrow("broken");
    expect(chunks).toEqual([]);
    expect(source.locked).toBe(false);
  });
});
