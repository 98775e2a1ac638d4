import { describe, expect, it } from "vitest";

import { reflowParagraphs } from "./reflowParagraphs";

describe("reflowParagraphs", () => {
  it.each([
    ["nothing", "", []],
    ["only blank lines", " \n \r\n\t\n", []],
    ["Latin lines with one space", "The quick\nbrown fox", ["The quick brown fox"]],
    ["after a comma or a colon", "First,\nsecond:\nthird", ["First, second: third"]],
    ["after a sentence", "It ended.\nThen\nWhy?\nBecause", ["It ended. Then Why? Because"]],
    ["digits", "Page 3\n4 more", ["Page 3 4 more"]],
    ["accented Latin", "café\nnoir", ["café noir"]],
    ["Chinese lines seamlessly", "这是第一行\n这是第二行", ["这是第一行这是第二行"]],
    ["Japanese lines seamlessly", "日本語の\n文章です", ["日本語の文章です"]],
    ["Latin after Chinese without a space", "中文\nLatin", ["中文Latin"]],
    ["Chinese after Latin without a space", "Latin\n中文", ["Latin中文"]],
    ["after a closing quote without a space", 'he said "no"\nand left', ['he said "no"and left']],
    ["trimmed lines", "  Hello  \n   world  ", ["Hello world"]],
    ["blocks at blank lines", "one\ntwo\n\n  \nthree", ["one two", "three"]],
    ["CR LF and CR line ends", "one\r\ntwo\r\rthree", ["one two", "three"]],
  ])("joins %s", (_, text, paragraphs) => {
    expect(reflowParagraphs(text)).toEqual(paragraphs);
  });

  it.each([
    ["bullets followed by white space", "要点\n- 一\n* 二\n• 三\n● 四\n· 五\tx", ["要点", "- 一", "* 二", "• 三", "● 四", "· 五\tx"]],
    ["a dash without white space as text", "温度\n-5度", ["温度-5度"]],
    ["numbers with . ) or 、", "步骤\n1. 打开\n2) 选择\n3、保存\n10.完成", ["步骤", "1. 打开", "2) 选择", "3、保存", "10.完成"]],
    ["a number without a mark as text", "共计\n2024年", ["共计2024年"]],
    ["circled numbers up to ten", "说明\n①第一\n⑩第十\n⑪之后", ["说明", "①第一", "⑩第十⑪之后"]],
    ["a list item continued on the next line", "- first item\ngoes on\n- second", ["- first item goes on", "- second"]],
  ])("starts a paragraph at %s", (_, text, paragraphs) => {
    expect(reflowParagraphs(text)).toEqual(paragraphs);
  });
});
