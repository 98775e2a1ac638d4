// Shared by the reading benchmarks.

// Runs in the reading page: opens the work with `title` from the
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

// An EPUB of `chapters` chapters, each a heading, `paragraphs` paragraphs and one picture; `picture(n)`
// gives chapter n's picture as [file extension, bytes]. Answers the archive's bytes.
export async function pictureEpub(JSZip, { chapters, paragraphs, picture, compression = "STORE" }) {
  const epub = new JSZip();
  epub.file("mimetype", "application/epub+zip");
  epub.file(
    "META-INF/container.xml",
    `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">` +
      `<rootfiles><rootfile full-path="content.opf"/></rootfiles></container>`,
  );
  const numbers = Array.from({ length: chapters }, (_, n) => n + 1);
  for (const n of numbers) {
    const [extension, bytes] = picture(n);
    epub.file(`images/${n}.${extension}`, bytes);
    epub.file(
      `text/${n}.xhtml`,
      `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>${n}</title></head>` +
        `<body><h1>第 ${n} 章</h1>${"<p>清晨的海风吹过小镇，街角的面包店亮起了灯。</p>".repeat(paragraphs)}` +
        `<p><img src="../images/${n}.${extension}" alt=""/></p></body></html>`,
    );
  }
  epub.file(
    "content.opf",
    `<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><manifest>` +
      numbers.map((n) => `<item id="c${n}" href="text/${n}.xhtml" media-type="application/xhtml+xml"/>`).join("") +
      `</manifest><spine>${numbers.map((n) => `<itemref idref="c${n}"/>`).join("")}</spine></package>`,
  );
  return epub.generateAsync({ type: "nodebuffer", compression });
}
