// User-timing marks for the browser's profiler and the benchmarks: the time from one to the next is
// what a person waits for.

// Start-up: the library snapshot has arrived; the first view with it is on screen.
export function markSnapshot(): void {
  performance.mark("vellora:snapshot");
}

export function markFirstView(): void {
  performance.mark("vellora:first-view");
}

// Reading: a work starts loading; a page or chapter of it is drawn.
export function markOpening(): void {
  performance.mark("vellora:open");
}

export function markPageDrawn(): void {
  performance.mark("vellora:page-drawn");
}
