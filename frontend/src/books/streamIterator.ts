// WebKitGTK's ReadableStream cannot be iterated with `for await`, which PDF.js uses for a page's
// text content. Remove once the web view's engine has ReadableStream.prototype[Symbol.asyncIterator].

export function streamIterator<T>(this: ReadableStream<T>): AsyncIterableIterator<T> {
  const reader = this.getReader();
  return {
    async next() {
      try {
        const result = await reader.read();
        if (result.done) reader.releaseLock();
        return result.done ? { done: true, value: undefined } : { done: false, value: result.value };
      } catch (failure) {
        reader.releaseLock();
        throw failure;
      }
    },
    // Leaving the loop early cancels the stream, as the built-in iterator does.
    async return(value?: unknown) {
      try {
        await reader.cancel(value);
      } finally {
        reader.releaseLock();
      }
      return { done: true, value: undefined };
    },
    [Symbol.asyncIterator]() {
      return this;
    },
  };
}

if (typeof ReadableStream !== "undefined" && !(Symbol.asyncIterator in ReadableStream.prototype)) {
  Object.defineProperty(ReadableStream.prototype, Symbol.asyncIterator, {
    value: streamIterator,
    writable: true,
    configurable: true,
  });
}
