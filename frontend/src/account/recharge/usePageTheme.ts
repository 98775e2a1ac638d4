import { useEffect, useState } from "react";

export type PageTheme = "night" | "paper";

function readTheme(): PageTheme {
  return document.documentElement.dataset.theme === "night" ? "night" : "paper";
}

// The theme the shell marks on the root element, followed as it changes.
export function usePageTheme(): PageTheme {
  const [theme, setTheme] = useState(readTheme);
  useEffect(() => {
    const observer = new MutationObserver(() => setTheme(readTheme()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, []);
  return theme;
}
