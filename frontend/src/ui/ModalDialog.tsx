import { type KeyboardEvent as ReactKeyboardEvent, type ReactNode, useEffect, useRef } from "react";
import { createPortal } from "react-dom";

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

// Every modal of the interface: a native <dialog> shown modally at the top of the document.
// Escape never closes it by itself: the close action runs instead, unless the dialog is busy.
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
    if (!dialog) return;
    if (open && !dialog.open) dialog.showModal();
    if (!open && dialog.open) dialog.close();
  }, [open]);

  useEffect(() => {
    const dialog = ref.current;
    return () => {
      if (dialog?.open) dialog.close();
    };
  }, []);

  if (!open) return null;
  return createPortal(
    <dialog
      ref={ref}
      aria-label={label}
      aria-busy={busy || undefined}
      className={["modal-dialog", className].filter(Boolean).join(" ")}
      onCancel={(event) => {
        event.preventDefault();
        if (!busy) onClose();
      }}
      onClick={(event) => {
        if (closeOnBackdrop && !busy && event.target === event.currentTarget) onClose();
      }}
      onKeyDown={onKeyDown}
    >
      {children}
    </dialog>,
    document.body,
  );
}
