import { X } from "lucide-react";

interface CloseButtonProps {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  // "dialog-close" pins it to a dialog's corner.
  className?: string;
}

// The cross that closes a dialog, a panel or a notice.
export function CloseButton({ label, onClick, disabled, className }: CloseButtonProps) {
  return (
    <button
      type="button"
      className={className ? `icon-button ${className}` : "icon-button"}
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
    >
      <X size={16} aria-hidden />
    </button>
  );
}
