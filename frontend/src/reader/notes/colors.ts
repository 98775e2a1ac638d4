import type { HighlightColor } from "../../bridge/types";

// The four colours, in the order they are offered, with the dictionary key of each name.
export const highlightColors: readonly (readonly [HighlightColor, string])[] = [
  ["yellow", "黄色"],
  ["green", "绿色"],
  ["blue", "蓝色"],
  ["pink", "粉色"],
];
