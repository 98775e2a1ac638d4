// User-timing marks of opening a work and of drawing its pages, for the browser's profiler and the
// reading benchmark: the time from one to the next is what a reader waits.
export function markOpening(): void {
  performance.mark("vellora:open");
}

export function markPageDrawn(): void {
  performance.mark("vellora:page-drawn");
}
