import type { Entry } from "../../bridge/types";

// A clicked region or labelled button: its entry, the entry's key ("page:index") and where the
// clicked element lies on screen.
export interface RegionSelection {
  entry: Entry;
  key: string;
  rect: { left: number; top: number; width: number; height: number };
}
