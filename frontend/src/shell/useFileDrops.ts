import { useEffect, useState } from "react";

import { onFilesDropped, shellKind } from "../bridge/host";
import { captureDrop, type ReadDroppedFiles } from "../lib/chooseFiles";

function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes("Files");
}

export interface FileDropHandlers {
  // While a dialog is open, files dragged over the window are neither shown nor imported.
  blocked: boolean;
  // Files dropped on the desktop window, with the paths its shell reports.
  onPaths: (paths: string[]) => void;
  // Files and folders dropped on the page in a browser, which gives them no paths.
  onFiles: (read: ReadDroppedFiles) => void;
}

// Files dragged over the window: whether the drop overlay shows, and where a drop goes.
export function useFileDrops({ blocked, onPaths, onFiles }: FileDropHandlers): boolean {
  const [dragging, setDragging] = useState(false);

  useEffect(
    () =>
      onFilesDropped((paths) => {
        setDragging(false);
        if (paths.length > 0) onPaths(paths);
      }),
    [onPaths],
  );

  useEffect(() => {
    // dragenter and dragleave come in pairs for every element the pointer crosses.
    let depth = 0;
    const enter = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth += 1;
      if (!blocked) setDragging(true);
    };
    const over = (event: DragEvent) => {
      if (carriesFiles(event)) event.preventDefault();
    };
    const leave = () => {
      depth = Math.max(0, depth - 1);
      if (depth === 0) setDragging(false);
    };
    const drop = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth = 0;
      setDragging(false);
      // The desktop window reports the same drop with the files' paths; that one imports.
      if (shellKind === "desktop" || blocked) return;
      onFiles(captureDrop(event.dataTransfer));
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
    };
  }, [blocked, onFiles]);

  return dragging;
}
