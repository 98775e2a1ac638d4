import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import type { BookSummary } from "../../bridge/types";
import type { WorkSession } from "../useWorkSession";
import { useNotes } from "./useNotes";

vi.mock("../../bridge/reader", () => ({ reader: { annotations: vi.fn(async () => []) } }));

const session = {
  record: { id: "work-1", title: "海边的小镇" } as BookSummary,
  apply: () => {},
  notify: () => {},
  isOpen: () => true,
  save: () => {},
} satisfies WorkSession;
const rect = { left: 0, top: 0, width: 10, height: 10 };

describe("the note editor", () => {
  it("stays on a highlight pressed while the previous one's note was still being saved", async () => {
    const { result } = renderHook(() => useNotes({ session, loaded: null, textWork: true, position: 1, goTo: () => {} }));
    await act(async () => {});
    act(() => result.current.layer.open("first", rect));
    const first = result.current.editing!;
    act(() => result.current.layer.open("second", rect));
    // The first editor's save has finished: it closes itself, not the one opened since.
    act(() => result.current.closeEditor(first));
    expect(result.current.editing).toMatchObject({ kind: "open", id: "second" });
    act(() => result.current.closeEditor(result.current.editing!));
    expect(result.current.editing).toBeNull();
  });
});
