// The host's records as the front end receives them.

export interface Series {
  id: string;
  category: string;
  name: string;
}

export interface ReaderSettings {
  theme: string;
  fontSize: number;
}

export interface BookSummary {
  id: string;
  title: string;
  author: string;
  format: string;
  category: string;
  seriesId: string | null;
  seriesName: string;
  cover: string | null;
  total: number;
  page: number;
  progress: number;
  favorite: boolean;
  bookmarks: number[];
  bookmarkNames?: Record<string, string>;
  addedAt: string;
  lastRead?: string;
  size: number;
}

export interface Snapshot {
  books: BookSummary[];
  categories: string[];
  series: Series[];
  settings: ReaderSettings;
  storagePath: string;
}

export interface TranslationRegion {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Entry {
  original: string;
  translated: string;
  regions?: TranslationRegion[];
}

export interface TaskResultPage {
  number: number;
  entries: Entry[] | null;
}

export interface DetailPage {
  url: string;
  number: number;
  entries: Entry[];
}

export interface BookDetail extends BookSummary {
  url: string;
  pages?: DetailPage[];
  translationPages?: TaskResultPage[];
}

export interface ImportOptions {
  category?: string;
  seriesId?: string | null;
}

export interface ImportSummary {
  added: number;
  skipped: number;
  errors: string[];
}

export interface ImportResult extends Snapshot {
  result: ImportSummary;
}

export interface UpdateInfo {
  update_available?: boolean;
  latest_version?: string;
  [key: string]: unknown;
}

export interface ErrorLogPayload {
  source: string;
  name?: string;
  message: string;
  stack?: string;
  componentStack?: string;
}

// One price of the service's price list, sent back as it came when an order is created.
export interface RechargeTier {
  id: number;
  amount: string;
  points: number;
  bonus_points: number;
  currency?: string;
}
