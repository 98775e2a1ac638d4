// Recognised text arrives as the page's lines. Lines of one paragraph are joined again; a list
// item keeps its own paragraph.

const listMark = /^(?:[-*•●·]\s|\d+[.)、]|[①-⑩])/;
// A space goes between Latin words and numbers, also after sentence punctuation; Chinese and
// Japanese lines join without one.
const spacedEnd = /(?:[\p{Script=Latin}0-9][,;:!?]?|[.!?])$/u;
const spacedStart = /^[\p{Script=Latin}0-9]/u;

function joined(paragraph: string, line: string): string {
  return spacedEnd.test(paragraph) && spacedStart.test(line) ? `${paragraph} ${line}` : paragraph + line;
}

export function reflowParagraphs(text: string): string[] {
  const paragraphs: string[] = [];
  const blocks = text.replace(/\r\n?/g, "\n").trim().split(/\n\s*\n/);
  for (const block of blocks) {
    let current: string | null = null;
    for (const line of block.split("\n").map((part) => part.trim())) {
      if (line === "") continue;
      if (current === null || listMark.test(line)) {
        if (current !== null) paragraphs.push(current);
        current = line;
      } else {
        current = joined(current, line);
      }
    }
    if (current !== null) paragraphs.push(current);
  }
  return paragraphs;
}
