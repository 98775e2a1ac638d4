// Shared by the reading benchmarks. Runs in the reading page: opens the work with `title` from the
// library list and waits for its first drawn page; then, for `turns` times, the next page. Answers
// the times in milliseconds.
export const measureOpening = `async (title, turns) => {
  const drawn = (since) => new Promise((done) => {
    const look = () => {
      const mark = performance.getEntriesByName("vellora:page-drawn").find((entry) => entry.startTime > since);
      mark ? done(mark.startTime) : requestAnimationFrame(look);
    };
    look();
  });
  performance.clearMarks();
  const find = () => [...document.querySelectorAll("button")].find((button) => button.textContent.includes(title));
  while (!find()) await new Promise((done) => setTimeout(done, 20));
  find().click();
  const opened = await new Promise((done) => {
    const look = () => {
      const mark = performance.getEntriesByName("vellora:open")[0];
      mark ? done(mark.startTime) : requestAnimationFrame(look);
    };
    look();
  });
  const first = await drawn(opened);
  const turnTimes = [];
  let last = first;
  for (let turn = 0; turn < turns; turn += 1) {
    const pressed = performance.now();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    last = await drawn(Math.max(pressed, last));
    turnTimes.push(last - pressed);
  }
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  await new Promise((done) => setTimeout(done, 300));
  return { open: first - opened, turns: turnTimes };
}`;
