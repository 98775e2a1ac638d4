// What the layout tests look for on a screen, as bodies of functions that run in the page (in
// Chromium through Playwright, in the window through WebDriver); each answers a list of problems.

export const smallestWindow = { width: 920, height: 680 };
export const locales = ["zh-CN", "zh-TW", "en", "ja"];

// Areas that scroll sideways: a word or title wider than the window.
export const sidewaysScrolling = `
  const areas = [document.scrollingElement, ...document.querySelectorAll(".main-area, .reader-content")];
  return areas.filter((area) => area.scrollWidth > area.clientWidth + 1).map((area) => area.className || area.tagName);`;

// Lines of a card that its width cuts short.
export const cutCardLines = `
  return [...document.querySelectorAll(".book-card-byline")]
    .filter((line) => line.scrollWidth > line.clientWidth + 1)
    .map((line) => line.textContent);`;

// The translation dialog's language lists that reach under its submit button.
export const listsUnderSubmit = `
  const submit = document.querySelector(".translation-submit").getBoundingClientRect();
  const overlaps = (box) => box.right > submit.left && box.left < submit.right && box.bottom > submit.top && box.top < submit.bottom;
  return [...document.querySelectorAll(".translation-field select")]
    .filter((list) => overlaps(list.getBoundingClientRect()))
    .map((list) => list.getAttribute("aria-label") || list.name || "a language list");`;

// The width of the first opening curly quote in the toast, in ems of its font: a Latin font draws
// it narrow, a CJK font as wide as an ideograph.
export const toastQuoteEms = `
  const toast = document.querySelector("[role=status]");
  const walker = document.createTreeWalker(toast, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf("\\u201C");
    if (at === -1) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + 1);
    return range.getBoundingClientRect().width / parseFloat(getComputedStyle(node.parentElement).fontSize);
  }
  return null;`;
