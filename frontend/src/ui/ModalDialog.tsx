import { type KeyboardEvent as ReactKeyboardEvent, type ReactNode, useEffect, useRef } from "react";
import { createPortal } from "react-dom";

import { enterModalLayer, leaveModalLayer } from "./modalLayer";

export interface ModalDialogProps {
  open: boolean;
  label: string;
  onClose: () => void;
  busy?: boolean;
  closeOnBackdrop?: boolean;
  onKeyDown?: (event: ReactKeyboardEvent<HTMLDialogElement>) => void;
  className?: string;
  children: ReactNode;
}

// Whether a click landed outside the dialog's own box: on the backdrop, not in the card's padding.
function outside(dialog: HTMLDialogElement, x: number, y: number): boolean {
  const box = dialog.getBoundingClientRect();
  return x < box.left || x > box.right || y < box.top || y > box.bottom;
}

// Every modal of the interface: a native <dialog> shown modally at the top of the document.
// Only the shell decides when it closes: Escape runs the close action (unless the dialog is busy),
// and should the browser close it on its own anyway, it is shown again while still asked to be open.
export function ModalDialog({
  open,
  label,
  onClose,
  busy = false,
  closeOnBackdrop = false,
  onKeyDown,
  className,
  children,
}: ModalDialogProps) {
  const ref = useRef<HTMLDialogElement>(null);

  useEffect(() => {
    const dialog = ref.current;
    if (!open || !dialog) return;
    if (!dialog.open) dialog.showModal();
    enterModalLayer(dialog);
    // Chromium closes a dialog by itself on repeated Escape without a user gesture in between.
    const reopen = () => {
      if (dialog.isConnected && !dialog.open) dialog.showModal();
    };
    dialog.addEventListener("close", reopen);
    return () => {
      dialog.removeEventListener("close", reopen);
      leaveModalLayer(dialog);
      if (dialog.open) dialog.close();
    };
  }, [open]);

  if (!open) return null;
  const requestClose = () => {
    if (!busy) onClose();
  };
  return createPortal(
    <dialog
      ref={ref}
      aria-label={label}
      aria-busy={busy || undefined}
      className={["modal-dialog", className].filter(Boolean).join(" ")}
      onCancel={(event) => {
        event.preventDefault();
        requestClose();
      }}
      onClick={(event) => {
        const dialog = event.currentTarget;
        if (closeOnBackdrop && event.target === dialog && outside(dialog, event.clientX, event.clientY)) {
          requestClose();
        }
      }}
      onKeyDown={(event) => {
        onKeyDown?.(event);
        if (event.key === "Escape" && !event.defaultPrevented) {
          // Taken here, the key never reaches the browser's own cancel handling.
          event.preventDefault();
          requestClose();
        }
      }}
    >
      {children}
    </dialog>,
    document.body,
  );
}
