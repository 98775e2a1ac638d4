import { ReaderView, type ReaderViewProps } from "./ReaderView";

// The reader, loaded on first use. Another work starts a fresh reading: the previous one is
// released, and zoom, panels and modes start again.
export default function ReaderLayer({ book, ...props }: ReaderViewProps) {
  return <ReaderView key={book.id} book={book} {...props} />;
}
