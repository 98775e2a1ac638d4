import { describe, expect, it } from "vitest";

import { translate } from "../i18n/translate";
import { loadText } from "./text";
import { packBodies, unpackBodies } from "./textChunks";
import type { Translator } from "./types";

const chinese: Translator = (key, ...args) => translate("zh-CN", key, args);
const english: Translator = (key, ...args) => translate("en", key, args);

const utf8 = (text: string) => new TextEncoder().encode(text);
const bytes = (...parts: (Uint8Array | number[])[]) => new Uint8Array(parts.flatMap((part) => [...part]));

function load(content: Uint8Array | string, markdown = false, t = chinese) {
  return loadText(typeof content === "string" ? utf8(content) : content, { markdown, title: "书名", t });
}

function texts(html: string): string[] {
  const body = document.createElement("body");
  body.innerHTML = html;
  return Array.from(body.querySelectorAll("p"), (paragraph) => paragraph.textContent ?? "");
}

describe("text decoding", () => {
  // "中文" in GB18030 is D6 D0 CE C4: four bytes that are all bad UTF-8 sequences.
  const gb18030 = [0xd6, 0xd0, 0xce, 0xc4];

  it.each([
    ["GB18030 text", bytes(gb18030), "中文"],
    ["UTF-8 text with three bad sequences", bytes(utf8("中文"), [0xff, 0xfe, 0xff]), "中文\uFFFD\uFFFD\uFFFD"],
    ["UTF-8 text with four U+FFFD of its own", utf8("中文\uFFFD\uFFFD\uFFFD\uFFFD"), "中文\uFFFD\uFFFD\uFFFD\uFFFD"],
    ["UTF-8 text with a byte order mark", bytes([0xef, 0xbb, 0xbf], utf8("中文")), "中文"],
  ])("reads %s", (_, content, expected) => {
    const book = load(content);
    expect(texts(book.chapters[0]!.html)).toEqual([expected]);
  });
});

describe("text chapters", () => {
  it("cuts a text without blank lines every 2600 units and titles the later chapters as sections", () => {
    const book = load("字".repeat(6000), false, english);
    expect(book.total).toBe(3);
    expect(book.chapters.map((chapter) => texts(chapter.html).join("").length)).toEqual([2600, 2600, 800]);
    expect(book.chapters.map((chapter) => chapter.title)).toEqual(["书名", "Section 2", "Section 3"]);
  });

  it("starts a new chapter before a paragraph that would not fit", () => {
    const paragraphs = ["a", "b", "c", "d"].map((letter) => letter.repeat(1000));
    const book = load(paragraphs.join("\r\n\r\n"));
    expect(book.chapters.map((chapter) => texts(chapter.html))).toEqual([paragraphs.slice(0, 2), paragraphs.slice(2)]);
    expect(book.chapters[1]!.title).toBe("第 2 节");
  });

  it("never splits a character that takes two UTF-16 units", () => {
    const text = `a${"😀".repeat(1300)}`;
    const book = load(text);
    const chapters = book.chapters.map((chapter) => texts(chapter.html).join(""));
    const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
    expect(chapters.join("")).toBe(text);
    expect(chapters.map((chapter) => chapter.length <= 2600 && !loneSurrogate.test(chapter))).toEqual([true, true]);
  });

  it.each([
    ["an empty text", "", false],
    ["a text of white space", "  \r\n\r\n\t \n", false],
    ["an empty Markdown file", "", true],
    ["a Markdown file of white space", " \n\n\n ", true],
  ])("gives %s one chapter saying there is no text", (_, content, markdown) => {
    const book = load(content, markdown);
    expect(book.total).toBe(1);
    expect(book.chapters).toEqual([{ title: "书名", html: "<p>这个文档暂时没有文字内容。</p>" }]);
  });

  it("escapes plain text and keeps its line breaks", () => {
    const book = load("a < b & c > d\r\nline two\n\n<script>alert(1)</script>");
    expect(book.chapters[0]!.html).toBe(
      "<p>a &lt; b &amp; c &gt; d<br>line two</p><p>&lt;script&gt;alert(1)&lt;/script&gt;</p>",
    );
  });
});

describe("Markdown", () => {
  const image = "data:image/png;base64,iVBORw0KGgo=";
  const source = [
    "# Heading",
    '<script>alert(1)</script><p onclick="alert(2)">Clicked</p><iframe src="https://example.com"></iframe>',
    "[outside](https://example.com/page) [inside](#heading) [sibling](other.md)",
    `![relative](images/pic.png) ![inline](${image}) ![](pic.png) <img src="../pic.png" alt="raw">`,
    "3. third\n4. fourth",
    "| left | right |\n| :--- | ---: |\n| 1 | 2 |",
  ].join("\n\n");

  function rendered() {
    const body = document.createElement("body");
    body.innerHTML = load(source, true).chapters[0]!.html;
    return body;
  }

  it("removes scripts, handlers and forbidden elements", () => {
    const body = rendered();
    expect(body.querySelector("h1")?.textContent).toBe("Heading");
    expect(body.querySelector("script, iframe, [onclick]")).toBeNull();
    expect(body.textContent).toContain("Clicked");
  });

  it("keeps only addresses inside the document and inline images", () => {
    const links = Array.from(rendered().querySelectorAll("a"), (link) => [link.textContent, link.getAttribute("href")]);
    expect(links).toEqual([
      ["outside", null],
      ["inside", "#heading"],
      ["sibling", null],
    ]);
    const images = Array.from(rendered().querySelectorAll("img"), (img) => [img.alt, img.getAttribute("src")]);
    expect(images).toEqual([["inline", image]]);
  });

  it("shows a picture that cannot be reached as its description, never as a broken picture", () => {
    const paragraph = rendered().querySelector("img")!.parentElement!;
    expect(paragraph.innerHTML).toBe(`relative <img src="${image}" alt="inline">  raw`);
  });

  it("keeps attributes that are not addresses", () => {
    const body = rendered();
    expect(body.querySelector("ol")?.getAttribute("start")).toBe("3");
    expect(Array.from(body.querySelectorAll("th"), (cell) => cell.getAttribute("align"))).toEqual(["left", "right"]);
  });
});

describe("bodies between threads", () => {
  it.each([[[]], [["<p>一</p>", "", "<p>二\u{20BB7}</p>"]]])("come back as they went: %j", (bodies) => {
    expect(unpackBodies(packBodies(bodies))).toEqual(bodies);
  });
});
