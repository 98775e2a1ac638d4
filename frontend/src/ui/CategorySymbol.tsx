import { BookOpen, Folder, Layers, Newspaper, type LucideIcon } from "lucide-react";

// The symbols of the built-in categories; user categories share a folder.
const symbols = new Map<string, LucideIcon>([
  ["杂志", Newspaper],
  ["漫画", Layers],
  ["书籍", BookOpen],
]);

export function CategorySymbol({ category, size = 18 }: { category: string; size?: number }) {
  const Symbol = symbols.get(category) ?? Folder;
  return <Symbol size={size} aria-hidden />;
}
