import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { ModalDialog } from "./ModalDialog";
import { stubModalDialogs } from "./modalTesting";

stubModalDialogs();
afterEach(cleanup);

function renderDialog(props: { busy?: boolean; closeOnBackdrop?: boolean } = {}) {
  const onClose = vi.fn();
  const view = render(
    <ModalDialog open label="作品详情" onClose={onClose} {...props}>
      <p>内容</p>
    </ModalDialog>,
  );
  const dialog = document.querySelector("dialog");
  if (!dialog) throw new Error("no dialog drawn");
  return { onClose, dialog, view };
}

// What the browser sends on Escape: a cancelable "cancel" that closes the dialog unless prevented.
function pressEscape(dialog: HTMLDialogElement): boolean {
  const cancel = new Event("cancel", { cancelable: true });
  act(() => {
    dialog.dispatchEvent(cancel);
  });
  return cancel.defaultPrevented;
}

describe("ModalDialog", () => {
  it("opens modally at the top of the document with its label", () => {
    const { dialog } = renderDialog();
    expect(dialog.open).toBe(true);
    expect(dialog.parentElement).toBe(document.body);
    expect(dialog.getAttribute("aria-label")).toBe("作品详情");
  });

  it("runs the close action on Escape instead of closing itself", () => {
    const { dialog, onClose } = renderDialog();
    expect(pressEscape(dialog)).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(dialog.open).toBe(true);
  });

  it("takes the Escape key itself, so the browser's own cancel handling never runs", () => {
    const { dialog, onClose } = renderDialog();
    const key = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    act(() => {
      dialog.querySelector("p")!.dispatchEvent(key);
    });
    expect(key.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("ignores Escape while busy", () => {
    const { dialog, onClose } = renderDialog({ busy: true });
    expect(pressEscape(dialog)).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    expect(dialog.open).toBe(true);
  });

  // The dialog's card lies at 100–300 on both axes; its padding is the dialog element itself.
  it.each([
    ["not asked to", {}, "backdrop", false],
    ["asked to", { closeOnBackdrop: true }, "backdrop", true],
    ["asked to, in the card's padding", { closeOnBackdrop: true }, "padding", false],
    ["asked to, on its content", { closeOnBackdrop: true }, "content", false],
    ["asked to, while busy", { closeOnBackdrop: true, busy: true }, "backdrop", false],
  ] as const)("on a click when %s", (_, props, target, closes) => {
    const { dialog, onClose } = renderDialog(props);
    dialog.getBoundingClientRect = () => DOMRect.fromRect({ x: 100, y: 100, width: 200, height: 200 });
    const clicked = target === "content" ? dialog.querySelector("p")! : dialog;
    const at = target === "backdrop" ? 40 : 110;
    act(() => {
      clicked.dispatchEvent(new MouseEvent("click", { bubbles: true, clientX: at, clientY: at }));
    });
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it("goes away when hidden without running the close action", () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <ModalDialog open label="x" onClose={onClose}>
        <p>内容</p>
      </ModalDialog>,
    );
    rerender(
      <ModalDialog open={false} label="x" onClose={onClose}>
        <p>内容</p>
      </ModalDialog>,
    );
    expect(document.querySelector("dialog")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });
});
