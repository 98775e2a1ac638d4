// Small works of every kind, made by real tools: Chromium prints the PDF and draws the page
// images, JSZip packs the EPUB and the CBZ, iconv writes the GB18030 text.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";

import JSZip from "jszip";

// Words that occur on one page or chapter only, for search.
export const words = {
  // Chromium maps some CJK glyphs of its PDFs to radicals and splits runs, so this one is Latin.
  pdfPage3: "Zephyr",
  epubChapter2: "灯塔Lantern",
  pdfFirstPage: "第一页：中文字体",
  cidPdf: "宋体字形",
  // On two pages or chapters of the works with tables of contents.
  contents: "Lighthouse",
};

const pageStyle = "margin:0;font-family:'Noto Sans CJK SC',sans-serif;";

// A PDF of `pages` pages printed by Chromium, with Chinese text in its embedded CID fonts.
export async function printPdf(browserPage, path, pages, lineOf = (n) => `第 ${n} 页的正文。`) {
  const body = Array.from(
    { length: pages },
    (_, index) =>
      `<section style="page-break-after:always;padding:40px"><h1>${index === 0 ? words.pdfFirstPage : `Page ${index + 1}`}</h1>` +
      `<p style="font-size:22px">${lineOf(index + 1)}</p></section>`,
  ).join("");
  await browserPage.setContent(`<!doctype html><meta charset="utf-8"><body style="${pageStyle}">${body}</body>`);
  await browserPage.pdf({ path, width: "600px", height: "800px", printBackground: true });
}

// A one-page PDF whose Chinese text uses the predefined "UniGB-UCS2-H" character map and the
// non-embedded font STSong-Light: it reads only where the renderer finds its packed character maps.
export async function writeCidPdf(path, text) {
  const hex = Array.from(text, (character) => character.charCodeAt(0).toString(16).padStart(4, "0")).join("");
  const content = `BT /F1 28 Tf 60 700 Td <${hex}> Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H /DescendantFonts [6 0 R] >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light " +
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /FontDescriptor 7 0 R >>",
    "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] " +
      "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>",
  ];
  await writePdf(path, objects);
}

// A one-page PDF whose page is a JPEG picture of four quadrants, red and green above, blue and
// yellow below. The JPEG carries an EXIF orientation ("turn 90°"), which a PDF reader must ignore.
export async function writeQuadrantPdf(path) {
  const jpeg = execFileSync("/usr/bin/convert", [
    "-size", "200x200", "xc:red", "xc:lime", "+append",
    "(", "-size", "200x200", "xc:blue", "xc:yellow", "+append", ")", "-append",
    "-quality", "92", "jpg:-",
  ]);
  const tiff = Buffer.from("4d4d002a00000008" + "0001" + "0112" + "0003" + "00000001" + "00060000" + "00000000", "hex");
  const exif = Buffer.concat([Buffer.from([0xff, 0xe1, 0, 8 + tiff.length]), Buffer.from("Exif\0\0", "latin1"), tiff]);
  const picture = Buffer.concat([jpeg.subarray(0, 2), exif, jpeg.subarray(2)]).toString("latin1");
  const content = "q 400 0 0 400 0 0 cm /Im Do Q";
  await writePdf(path, [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /XObject << /Im 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /XObject /Subtype /Image /Width 400 /Height 400 /ColorSpace /DeviceRGB /BitsPerComponent 8 " +
      `/Filter /DCTDecode /Length ${picture.length} >>\nstream\n${picture}\nendstream`,
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ]);
}

// Writes `objects` (PDF objects as text, bytes as Latin-1) as a PDF, numbered from 1.
async function writePdf(path, objects) {
  let pdf = "%PDF-1.4\n";
  const offsets = [];
  for (const [index, object] of objects.entries()) {
    offsets.push(pdf.length);
    pdf += `${index + 1} 0 obj\n${object}\nendobj\n`;
  }
  const table = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, "0")} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${table}\n%%EOF\n`;
  await writeFile(path, pdf, "latin1");
}

// A PNG of a page with a big label, drawn by Chromium.
export async function drawPage(browserPage, label, { width = 600, height = 800, background = "#dfe8f1" } = {}) {
  await browserPage.setViewportSize({ width, height });
  await browserPage.setContent(
    `<!doctype html><meta charset="utf-8"><body style="${pageStyle}background:${background};height:${height}px;` +
      `display:grid;place-items:center"><div style="font-size:64px;font-weight:700">${label}</div></body>`,
  );
  return browserPage.screenshot({ type: "png" });
}

async function writeZip(path, files) {
  const zip = new JSZip();
  for (const [name, content] of Object.entries(files)) zip.file(name, content);
  await writeFile(path, await zip.generateAsync({ type: "nodebuffer", compression: "DEFLATE" }));
}

function epubFiles(cover) {
  const chapter = (title, text) =>
    `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>${title}</title></head>` +
    `<body><h1>${title}</h1><p>${text}</p><p><img src="../images/cover.png" alt=""/></p>` +
    `<script>document.title = "ran"</script><p onclick="alert(1)">点我</p></body></html>`;
  return {
    mimetype: "application/epub+zip",
    "META-INF/container.xml":
      `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">` +
      `<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>`,
    "OEBPS/content.opf":
      `<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">` +
      `<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>海边的小镇</dc:title></metadata><manifest>` +
      `<item id="cover" href="images/cover.png" media-type="image/png" properties="cover-image"/>` +
      `<item id="c1" href="text/one.xhtml" media-type="application/xhtml+xml"/>` +
      `<item id="c2" href="text/two.xhtml" media-type="application/xhtml+xml"/>` +
      `</manifest><spine><itemref idref="c1"/><itemref idref="c2"/></spine></package>`,
    "OEBPS/text/one.xhtml": chapter("第一章 出发", "清晨的海风吹过小镇。"),
    "OEBPS/text/two.xhtml": chapter("第二章 灯塔", `夜里，${words.epubChapter2}亮了起来。`),
    "OEBPS/images/cover.png": cover,
  };
}

// An issue catalog holding one issue of three pages; page 1 has two regions and one entry without.
async function writeIssueCatalog(folder, images) {
  const region = (x, y, original, translated) => ({
    id: `${x}-${y}`,
    groupId: "",
    originalText: original,
    translatedText: translated,
    x,
    y,
    width: 300,
    height: 150,
  });
  const pages = images.map((_, index) => ({
    pageNumber: index + 1,
    imagePath: `/images/harbor/h1/page_${String(index + 1).padStart(4, "0")}.png`,
    width: 1000,
    height: 1000,
    regions:
      index === 0
        ? [region(100, 100, "The harbor wakes up.", "港口醒来了。"), region(500, 600, "Boats", "船只")]
        : [],
  }));
  await mkdir(join(folder, "issues"), { recursive: true });
  await mkdir(join(folder, "images/harbor/h1"), { recursive: true });
  await writeFile(
    join(folder, "issues/h1.json"),
    JSON.stringify({ id: "h1", title: "Harbor Monthly 2026年1月", magazine: { id: "harbor", name: "Harbor Monthly" }, pages }),
  );
  for (const [index, image] of images.entries()) {
    await writeFile(join(folder, `images/harbor/h1/page_${String(index + 1).padStart(4, "0")}.png`), image);
  }
}

// Writes one work of each kind into `folder` and returns their paths by kind.
export async function makeWorks(browserPage, folder) {
  await mkdir(folder, { recursive: true });
  const paths = {
    pdf: join(folder, "中文样书.pdf"),
    cidPdf: join(folder, "宋体.pdf"),
    epub: join(folder, "海边的小镇.epub"),
    cbz: join(folder, "Comic Sample.cbz"),
    txt: join(folder, "旧报纸.txt"),
    images: join(folder, "Photo Walk"),
    catalog: join(folder, "catalog"),
  };
  await printPdf(browserPage, paths.pdf, 3, (n) => (n === 3 ? `海里有一头鲸鱼，名叫 ${words.pdfPage3}。` : `第 ${n} 页的正文。`));

  await writeCidPdf(paths.cidPdf, `${words.cidPdf}：第一页`);

  const pictures = [];
  for (const label of ["1", "2", "3"]) pictures.push(await drawPage(browserPage, `P${label}`));
  const cover = await drawPage(browserPage, "封面", { width: 300, height: 420, background: "#f0e2cf" });
  await writeZip(paths.epub, epubFiles(cover));
  await writeZip(paths.cbz, {
    "10.png": pictures[2],
    "2.png": pictures[1],
    "1.png": pictures[0],
    "__MACOSX/._1.png": "junk",
    "notes.txt": "not a page",
  });

  const text = ["第一段：旧报纸上的字。", "第二段：城市的记忆。"].join("\n\n");
  await writeFile(paths.txt, execFileSync("iconv", ["-f", "UTF-8", "-t", "GB18030"], { input: text }));

  await mkdir(paths.images, { recursive: true });
  for (const [index, picture] of pictures.entries()) await writeFile(join(paths.images, `${index + 1}.png`), picture);

  const issuePages = [];
  for (const label of ["H1", "H2", "H3"]) {
    issuePages.push(await drawPage(browserPage, label, { width: 800, height: 800, background: "#eef3e6" }));
  }
  await writeIssueCatalog(paths.catalog, issuePages);
  return paths;
}

// Works whose whole reading would be slow: the small works' contents made larger by a picture that
// does not compress (the PDF, then read by ranges) or by an entry that is no page (the archives,
// whose entries are read one by one). Also a large PDF cut short and a large file that is no zip.
export async function makeLargeWorks(browserPage, folder) {
  await mkdir(folder, { recursive: true });
  const paths = {
    pdf: join(folder, "大样书.pdf"),
    epub: join(folder, "大海边的小镇.epub"),
    cbz: join(folder, "Large Comic.cbz"),
    truncated: join(folder, "Half a Large PDF.pdf"),
    notZip: join(folder, "Large Not a Zip.cbz"),
  };
  // Noise, which no format compresses: Chromium keeps a JPEG as it is, about 3.5 MB.
  const noise = execFileSync("/usr/bin/convert", ["-size", "2000x2400", "xc:", "+noise", "Random", "-quality", "75", "jpg:-"], {
    maxBuffer: 64 << 20,
  }).toString("base64");
  // The picture on the last page only: the first page needs a small part of the file.
  await printPdf(browserPage, paths.pdf, 3, (n) =>
    n === 3 ? `海里有一头鲸鱼，名叫 ${words.pdfPage3}。<img src="data:image/jpeg;base64,${noise}" style="width:400px">` : `第 ${n} 页的正文。`,
  );
  const pdf = await readFile(paths.pdf);
  await writeFile(paths.truncated, pdf.subarray(0, Math.floor(pdf.length / 3)));

  const padding = randomBytes(5 << 20);
  const cover = await drawPage(browserPage, "封面", { width: 300, height: 420, background: "#f0e2cf" });
  await writeZip(paths.epub, { ...epubFiles(cover), "OEBPS/misc/padding.bin": padding });
  const pictures = [];
  for (const label of ["1", "2", "3"]) pictures.push(await drawPage(browserPage, `P${label}`));
  await writeZip(paths.cbz, { "10.png": pictures[2], "2.png": pictures[1], "1.png": pictures[0], "padding.bin": padding });
  await writeFile(paths.notZip, padding);
  return paths;
}

// A comic of `pages` numbered pages packed as a CBZ, page `wide` a scanned double page.
export async function makeComic(browserPage, path, { pages = 9, wide = 6 } = {}) {
  const files = {};
  for (let page = 1; page <= pages; page += 1) {
    const size = page === wide ? { width: 1120, height: 800, background: "#f3e3c3" } : { width: 560, height: 800 };
    files[`${String(page).padStart(3, "0")}.png`] = await drawPage(browserPage, String(page), size);
  }
  await writeZip(path, files);
  return path;
}

// Works whose names and contents test the layout: a text whose heading is a long file name joined
// by underscores, Markdown whose title is one word of 247 letters with English quotes and a picture
// at a relative address, an image folder (its author line is the longest built-in one), and a PDF.
export async function makeLayoutWorks(browserPage, folder) {
  await mkdir(folder, { recursive: true });
  const paths = {
    underscored: join(folder, "港口_夜话_the_collected_night_stories_of_the_harbour_town_volume_one_to_twelve_complete.txt"),
    longTitle: join(folder, `${"Harbourlights".repeat(19)}.md`),
    images: join(folder, "Photo Walk"),
    pdf: join(folder, "版式样书.pdf"),
  };
  await writeFile(paths.underscored, "夜里的港口很安静。\n\nThe harbour was quiet at night.");
  await writeFile(
    paths.longTitle,
    "# Harbour lights\n\nShe said “Quoted words” and didn’t wait.\n\n![A harbour at dawn](images/harbour.png)\n\nAfter the picture.",
  );
  await mkdir(paths.images, { recursive: true });
  for (const label of ["1", "2"]) await writeFile(join(paths.images, `${label}.png`), await drawPage(browserPage, `P${label}`));
  await printPdf(browserPage, paths.pdf, 2);
  return paths;
}

// Works with tables of contents of their own, made by the tools that make such works: a PDF that
// Chromium prints with an outline from its headings, EPUB 3 (navigation document) and EPUB 2 (NCX)
// from pandoc, and a text whose chapter lines stand in long chapters. `words.contents` occurs on
// page 2 and page 4 of the PDF.
export async function makeContentsWorks(browserPage, folder) {
  await mkdir(folder, { recursive: true });
  const paths = {
    pdf: join(folder, "灯塔手册.pdf"),
    epub3: join(folder, "港口故事.epub"),
    epub2: join(folder, "Harbour Tales.epub"),
    txt: join(folder, "旧城纪事.txt"),
  };
  const headings = ["第一章 出发", "Chapter Two", "Chapter Three", "尾声"];
  const pages = headings.map(
    (heading, index) =>
      `<section style="page-break-after:always;padding:40px"><h1>${heading}</h1>` +
      (index === 2 ? `<h2>Three and a half</h2>` : "") +
      `<p style="font-size:22px">${index % 2 === 1 ? `第 ${index + 1} 页写着 ${words.contents}。` : `第 ${index + 1} 页。`}</p></section>`,
  );
  await browserPage.setContent(`<!doctype html><meta charset="utf-8"><body style="${pageStyle}">${pages.join("")}</body>`);
  await browserPage.pdf({ path: paths.pdf, width: "600px", height: "800px", outline: true, tagged: true });

  // Long chapters, so that a section's heading lies far below the top of its chapter.
  const filler = (n) => Array.from({ length: n }, (_, i) => `海风吹过第 ${i + 1} 条街道，灯塔一明一暗。`).join("\n\n");
  const markdown = [
    "# 第一章 出发\n\n清晨的海风吹过小镇。",
    `# 第二章 灯塔\n\n${filler(60)}\n\n## 夜里的灯\n\n夜里，灯塔亮了起来。`,
    `# 第三章 归来\n\n船回到了港口，${words.contents} 也回来了。`,
  ].join("\n\n");
  for (const [path, format, title] of [
    [paths.epub3, "epub3", "港口故事"],
    [paths.epub2, "epub2", "Harbour Tales"],
  ]) {
    execFileSync("pandoc", ["-f", "markdown", "-t", format, "--metadata", `title=${title}`, "-o", path], { input: markdown });
  }

  const chapters = ["第一章 老街", "第二章 码头", "第三章 钟楼"].map((heading, index) => `${heading}\n${filler(index === 1 ? 120 : 20)}`);
  await writeFile(paths.txt, chapters.join("\n\n"));
  return paths;
}

// Passages to highlight, two per work, each where the reader can select it: in the PDF on pages 1
// and 2 (Latin, as Chromium's PDFs may give CJK glyphs as radicals), in the EPUBs in two chapters,
// in the text in its one chapter. "lantern" stands twice in the EPUB 3's second chapter, so that
// only its context tells the highlighted one apart.
export const notePassages = {
  pdf: ["The keeper wrote every night.", "Ships passed slowly in the fog."],
  epub3: ["清晨的海风吹过小镇", "the second lantern"],
  epub2: ["海鸥在码头上空盘旋", "渔船在黄昏时回港"],
  txt: ["旧报纸上的字迹已经发黄", "城市的记忆藏在巷子里"],
};

// Works to highlight and annotate, one of each kind whose text can be selected: a PDF printed by
// Chromium, an EPUB 3 packed by JSZip, an EPUB 2 made by pandoc and a UTF-8 text.
export async function makeNoteWorks(browserPage, folder) {
  await mkdir(folder, { recursive: true });
  const paths = {
    pdf: join(folder, "Keeper's Log.pdf"),
    epub3: join(folder, "灯塔之夜.epub"),
    epub2: join(folder, "码头.epub"),
    txt: join(folder, "旧城笔记.txt"),
  };
  const { pdf, epub3, epub2, txt } = notePassages;
  await printPdf(browserPage, paths.pdf, 3, (n) =>
    n === 1 ? `${pdf[0]} Then he slept.` : n === 2 ? `At dawn: ${pdf[1]}` : "The end of the log.",
  );

  const chapter = (title, paragraphs) =>
    `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>${title}</title></head>` +
    `<body><h1>${title}</h1>${paragraphs.map((text) => `<p>${text}</p>`).join("")}</body></html>`;
  await writeZip(paths.epub3, {
    mimetype: "application/epub+zip",
    "META-INF/container.xml":
      `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">` +
      `<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>`,
    "OEBPS/content.opf":
      `<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">` +
      `<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>灯塔之夜</dc:title></metadata><manifest>` +
      `<item id="c1" href="one.xhtml" media-type="application/xhtml+xml"/>` +
      `<item id="c2" href="two.xhtml" media-type="application/xhtml+xml"/>` +
      `</manifest><spine><itemref idref="c1"/><itemref idref="c2"/></spine></package>`,
    "OEBPS/one.xhtml": chapter("第一章 出发", [`${epub3[0]}，窗外是灰色的海。`, "她在码头上等船。"]),
    "OEBPS/two.xhtml": chapter("第二章 灯塔", [
      "The first lantern was lit at dusk.",
      `Then <em>${epub3[1].split(" ")[0]}</em> ${epub3[1].split(" ").slice(1).join(" ")}, far out at sea.`,
    ]),
  });

  const markdown = join(folder, "码头.md");
  await writeFile(markdown, `# 第一章 码头\n\n${epub2[0]}，天色渐暗。\n\n# 第二章 黄昏\n\n${epub2[1]}，灯火点点。\n`);
  execFileSync("pandoc", ["-f", "markdown", "-t", "epub2", "--metadata", "title=码头", "-o", paths.epub2, markdown]);

  await writeFile(paths.txt, `第一段：${txt[0]}。\n\n第二段：${txt[1]}。`);
  return paths;
}
