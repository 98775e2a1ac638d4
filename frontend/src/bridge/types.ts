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

// How one work is read, kept per work beside the catalog.
export interface ReaderPreferences {
  direction: "ltr" | "rtl";
  // Two-page spreads: "none" starts a spread at the current page, "cover" leaves page 1 alone.
  offset: "none" | "cover";
  // The thumbnail strip is shown.
  strip: boolean;
}

export type HighlightColor = "yellow" | "green" | "blue" | "pink";

// A highlighted passage of a chapter or page with the reader's note. "location" is the chapter or
// page number; "start" and "end" are offsets into its text, "prefix" and "suffix" the text just
// around the passage, by which it is found again when the offsets no longer hold.
export interface Annotation {
  id: string;
  location: number;
  quote: string;
  prefix: string;
  suffix: string;
  start: number;
  end: number;
  color: HighlightColor;
  note: string;
  createdAt: string;
  updatedAt: string;
}

// What the front end sends to store one: the host gives a new record its id and both times.
export type AnnotationDraft = Omit<Annotation, "id" | "createdAt" | "updatedAt"> & { id?: string };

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

// The translation service's records, as the host hands them on.

export interface Account {
  id: string;
  email: string;
  balance: number;
}

// Who is signed in, and whether an upload holds the session.
export interface AccountSessionState {
  account: Account | null;
  pending: boolean;
  uploading: boolean;
}

export interface PointLedger {
  delta: number;
  kind: string;
  business_key: string;
  original_key: string | null;
  created_at: string;
  title?: string;
  page_no?: number;
  charge_count?: number;
}

export interface LedgerPage {
  ledger: PointLedger[];
  next_cursor: number | null;
  total: number;
}

export interface PaymentRegion {
  region: string;
  currency: string;
  channels: string[];
  tiers: RechargeTier[];
  dialog_html?: string;
}

export interface OrderPricing {
  regions: PaymentRegion[];
}

export interface PaymentOrder {
  id: string;
  channel: string;
  currency: string;
  amount: string;
  points: number;
  state: string;
  trade_no: string | null;
  created_at: number;
  expires_at: string;
  payment_method: string;
  environment: string;
  confirmation_timed_out: boolean;
  qr_code?: string;
  qr_image?: string;
  checkout_url?: string;
  qr_pay_mode?: string;
  qrcode_width?: number;
}

// What order creation and order actions answer: the order when the service returned one.
export interface OrderAnswer {
  order: PaymentOrder | null;
}

export interface TranslationTask {
  id: number;
  book_id: string;
  title: string;
  status: string;
  source_language: string;
  target_language: string;
  page_count: number;
  completed_pages: number;
  charged_points: number;
  error: string | null;
  pause_reason: string | null;
  mode: string;
  can_download: boolean;
}

export interface TranslationState {
  endpoint?: string;
  account: Account | null;
  tasks: TranslationTask[];
  pending: boolean;
  uploading?: boolean;
  mode?: string;
  error?: string;
}

export interface TranslationDownload {
  state: TranslationState;
  book: BookSummary;
}

export interface SystemMessage {
  id: number;
  title: string;
  body: string;
  created_at: string;
  read: boolean;
}

export interface MessageInboxState {
  account_id?: string | null;
  messages: SystemMessage[];
  unread_count: number;
  next_cursor: number | null;
}

export interface SupportInput {
  request_id: string;
  order_id?: string;
  body: string;
}

export interface SupportTicket {
  id: string;
  order_id: string | null;
  body: string;
  status: string;
  reply: string;
  created_at: number;
  replied_at: number | null;
}
