import DOMPurify, { type Config } from "dompurify";

// DOMPurify tests the value of every attribute that is not on its URI-safe list against the URI
// pattern. With our narrow patterns that would also strip sizes, table spans, language, list
// numbering and SVG geometry, none of which can load anything.
const plainAttributes = [
  "width",
  "height",
  "colspan",
  "rowspan",
  "span",
  "scope",
  "headers",
  "lang",
  "xml:lang",
  "dir",
  "align",
  "valign",
  "start",
  "reversed",
  "type",
  "datetime",
  "viewbox",
  "preserveaspectratio",
  "x",
  "y",
  "x1",
  "y1",
  "x2",
  "y2",
  "cx",
  "cy",
  "r",
  "rx",
  "ry",
  "d",
  "points",
  "transform",
];

// A sanitised HTML fragment: scripts, event handlers and whatever `config` forbids are removed.
export function sanitizeHtml(html: string, config: Config): string {
  return DOMPurify.sanitize(html, { ...config, ADD_URI_SAFE_ATTR: plainAttributes });
}
