import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { expect, it, vi } from "vitest";

import { reader } from "../bridge/reader";
import type { Snapshot } from "../bridge/types";
import { LanguageProvider } from "../i18n/LanguageContext";
import { requestLibraryEarly, useLibrarySnapshot } from "./useLibrarySnapshot";

vi.mock("../bridge/reader", () => ({ reader: { library: vi.fn(), checkUpdate: vi.fn() } }));

const snapshot: Snapshot = {
  books: [],
  categories: ["杂志", "漫画", "书籍"],
  series: [],
  settings: { theme: "night", fontSize: 19 },
  storagePath: "/data/bookshelf",
};

const wrapper = ({ children }: { children: ReactNode }) => <LanguageProvider>{children}</LanguageProvider>;

it("takes the snapshot asked for before the frame was drawn, and asks only once", async () => {
  let answer: (value: Snapshot) => void = () => {};
  vi.mocked(reader.library).mockReturnValue(new Promise((done) => (answer = done)));
  vi.mocked(reader.checkUpdate).mockResolvedValue({ update_available: false });

  requestLibraryEarly();
  expect(reader.library).toHaveBeenCalledTimes(1);
  const { result } = renderHook(() => useLibrarySnapshot(), { wrapper });
  await act(async () => answer(snapshot));

  expect(reader.library).toHaveBeenCalledTimes(1);
  expect(result.current.snapshot).toEqual(snapshot);
  expect(document.documentElement.dataset.theme).toBe("night");
});
