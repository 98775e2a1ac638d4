import "./notes.css";

import { NoteEditor } from "./NoteEditor";
import { SelectionToolbar } from "./SelectionToolbar";
import type { Notes } from "./useNotes";

// What floats over the text for notes: the choices for a selected passage, or the bubble of the
// highlight being edited.
export function NotesOverlays({ notes }: { notes: Notes }) {
  const { selection, editing } = notes;
  if (editing) {
    return (
      <NoteEditor
        key={editing.kind === "open" ? editing.id : "new"}
        editing={editing}
        record={notes.edited}
        locationLabel={notes.locationLabel}
        onSave={notes.store}
        onRemove={notes.remove}
        onClose={() => notes.closeEditor(editing)}
      />
    );
  }
  if (!selection) return null;
  return (
    <SelectionToolbar
      selection={selection}
      onHighlight={(color) => notes.highlight(selection, color)}
      onNote={() => notes.startNote(selection)}
    />
  );
}
