// Where browser mode's files come from: the browser's own file and folder pickers, and drops on the
// page. Each file comes with its path relative to what was chosen or dropped.

import type { UploadFile } from "../bridge/upload";

// The formats the desktop window's file dialog offers.
const importableFiles = ".pdf,.epub,.cbz,.txt,.md,.jpg,.jpeg,.png,.webp,.avif,.gif";

// The chosen files, or null when the person closed the picker without choosing (or chose an empty
// folder, which imports nothing either).
export function pickFiles(kind: "files" | "folder"): Promise<UploadFile[] | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    if (kind === "folder") {
      input.webkitdirectory = true;
    } else {
      input.multiple = true;
      input.accept = importableFiles;
    }
    input.addEventListener(
      "change",
      () => {
        const files = Array.from(input.files ?? [], (file) => ({ file, path: file.webkitRelativePath || file.name }));
        resolve(files.length > 0 ? files : null);
      },
      { once: true },
    );
    input.addEventListener("cancel", () => resolve(null), { once: true });
    input.click();
  });
}

export type ReadDroppedFiles = () => Promise<UploadFile[]>;

function fileOf(entry: FileSystemFileEntry): Promise<File> {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

// A folder hands out its entries in portions until it answers with none.
async function entriesOf(folder: FileSystemDirectoryEntry): Promise<FileSystemEntry[]> {
  const reader = folder.createReader();
  const entries: FileSystemEntry[] = [];
  for (;;) {
    const portion = await new Promise<FileSystemEntry[]>((resolve, reject) => reader.readEntries(resolve, reject));
    if (portion.length === 0) return entries;
    entries.push(...portion);
  }
}

async function collect(entry: FileSystemEntry, into: UploadFile[]): Promise<void> {
  if (entry.isFile) {
    into.push({ file: await fileOf(entry as FileSystemFileEntry), path: entry.fullPath.replace(/^\/+/, "") });
    return;
  }
  if (!entry.isDirectory) return;
  for (const child of await entriesOf(entry as FileSystemDirectoryEntry)) await collect(child, into);
}

// Takes what a drop carries while its event lasts (the browser empties it afterwards); folders are
// read when the returned function runs.
export function captureDrop(transfer: DataTransfer | null): ReadDroppedFiles {
  const items = Array.from(transfer?.items ?? []).filter((item) => item.kind === "file");
  const captured = items.map((item) => ({ entry: item.webkitGetAsEntry?.() ?? null, file: item.getAsFile() }));
  if (captured.length === 0) {
    for (const file of Array.from(transfer?.files ?? [])) captured.push({ entry: null, file });
  }
  return async () => {
    const files: UploadFile[] = [];
    for (const { entry, file } of captured) {
      if (entry) await collect(entry, files);
      else if (file) files.push({ file, path: file.name });
    }
    return files;
  };
}
