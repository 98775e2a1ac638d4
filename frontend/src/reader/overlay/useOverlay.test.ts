import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import type { RegionSelection } from "./types";
import { useOverlay } from "./useOverlay";

const chosen: RegionSelection = {
  entry: { original: "a", translated: "甲" },
  key: "1:0",
  rect: { left: 1, top: 2, width: 3, height: 4 },
};

// The reader's watched values: position, zoom, two-page mode, full screen, translation dialog.
const start = [4, 1, false, false, false] as const;

function renderOverlay() {
  const hook = renderHook(({ clearOn }) => useOverlay(clearOn), { initialProps: { clearOn: [...start] as unknown[] } });
  act(() => hook.result.current.select(chosen));
  return hook;
}

describe("useOverlay", () => {
  it("starts with the panel closed, regions shown and nothing selected", () => {
    const { result } = renderHook(() => useOverlay([]));
    expect(result.current).toMatchObject({ studyOpen: false, regionsShown: true, selection: null });
  });

  it.each([
    ["the position", [5, 1, false, false, false]],
    ["the zoom", [4, 1.1, false, false, false]],
    ["two-page mode", [4, 1, true, false, false]],
    ["full screen", [4, 1, false, true, false]],
    ["the translation dialog", [4, 1, false, false, true]],
  ])("clears the selection when %s changes", (_, clearOn) => {
    const { result, rerender } = renderOverlay();
    expect(result.current.selection).toBe(chosen);
    rerender({ clearOn });
    expect(result.current.selection).toBeNull();
  });

  it("keeps the selection while the watched values stay the same", () => {
    const { result, rerender } = renderOverlay();
    rerender({ clearOn: [...start] });
    expect(result.current.selection).toBe(chosen);
  });

  it.each([
    ["regions are hidden", (overlay: ReturnType<typeof useOverlay>) => overlay.setRegionsShown(false)],
    ["the study panel opens", (overlay: ReturnType<typeof useOverlay>) => overlay.setStudyOpen(true)],
    ["asked to", (overlay: ReturnType<typeof useOverlay>) => overlay.clearSelection()],
  ])("clears the selection when %s", (_, change) => {
    const { result } = renderOverlay();
    act(() => change(result.current));
    expect(result.current.selection).toBeNull();
  });

  it("clears the selection when the study panel closes, and keeps it while it stays open", () => {
    const { result } = renderOverlay();
    act(() => result.current.setStudyOpen(true));
    act(() => result.current.select(chosen));
    act(() => result.current.setStudyOpen(true));
    expect(result.current.selection).toBe(chosen);
    act(() => result.current.setStudyOpen((open) => !open));
    expect(result.current).toMatchObject({ studyOpen: false, selection: null });
  });
});
