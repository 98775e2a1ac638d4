// The connection to the host, whichever shell the page runs in. In the desktop window the shell
// gives the top frame a token for its calls; in browser mode the page's cookie carries it. Both
// answer bound calls at POST /__vellora/ipc/<Method> and send named events.

type Listener = (...args: unknown[]) => void;

interface DesktopShell {
  kind: "desktop";
  token: string;
}

export type ShellKind = "desktop" | "browser" | "none";

function takeDesktopShell(): DesktopShell | undefined {
  const holder = window as unknown as { __VELLORA_SHELL__?: DesktopShell };
  const shell = holder.__VELLORA_SHELL__;
  // Kept here only, so that frames opened later find nothing to borrow.
  delete holder.__VELLORA_SHELL__;
  return shell?.kind === "desktop" ? shell : undefined;
}

const desktop = takeDesktopShell();

export const shellKind: ShellKind = desktop
  ? "desktop"
  : location.protocol === "http:" || location.protocol === "https:"
    ? "browser"
    : "none";

export const notReadyText = "桌面服务尚未就绪，请稍后重试。";
const failedText = "操作失败";

// A failure as an Error: error objects stay as they are, texts become their message.
export function toError(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  if (typeof failure === "string") return new Error(failure);
  if (failure === undefined || failure === null) return new Error(failedText);
  return new Error(String(failure));
}

function headers(): Record<string, string> {
  const base: Record<string, string> = { "Content-Type": "application/json" };
  if (desktop) base["X-Vellora-Token"] = desktop.token;
  return base;
}

export async function callHost<T>(method: string, args: readonly unknown[]): Promise<T> {
  if (shellKind === "none") throw new Error(notReadyText);
  let answer: Response;
  try {
    answer = await fetch(`/__vellora/ipc/${method}`, {
      method: "POST",
      headers: headers(),
      body: JSON.stringify(args),
      credentials: "same-origin",
    });
  } catch (failure) {
    throw toError(failure);
  }
  let payload: { result?: unknown; error?: unknown } | undefined;
  try {
    payload = (await answer.json()) as typeof payload;
  } catch {
    payload = undefined;
  }
  if (answer.ok) return payload?.result as T;
  throw toError(payload?.error);
}

const listeners = new Map<string, Set<Listener>>();
let browserEvents: EventSource | undefined;

function dispatch(name: string, args: unknown): void {
  const list = Array.isArray(args) ? args : [];
  for (const listener of listeners.get(name) ?? []) listener(...list);
}

if (desktop) {
  window.addEventListener("vellora:host-event", (event) => {
    const detail = (event as CustomEvent<{ name: string; args: unknown }>).detail;
    if (detail && typeof detail.name === "string") dispatch(detail.name, detail.args);
  });
}

function listenInBrowser(name: string): void {
  if (shellKind !== "browser" || typeof EventSource === "undefined") return;
  browserEvents ??= new EventSource("/__vellora/events", { withCredentials: true });
  browserEvents.addEventListener(name, (event) => {
    try {
      dispatch(name, JSON.parse((event as MessageEvent<string>).data));
    } catch {
      // A malformed event is dropped.
    }
  });
}

// Subscribes to a named host event; returns the unsubscribe action.
export function onHostEvent(name: string, listener: Listener): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
    listenInBrowser(name);
  }
  set.add(listener);
  return () => set.delete(listener);
}

// The window moves with the mouse from the last press on the page (the title strip's drag area).
export function startWindowDrag(): void {
  if (!desktop) return;
  void fetch("/__vellora/window/drag", { method: "POST", headers: headers() }).catch(() => {});
}

// Files dropped anywhere on the desktop window, as absolute paths.
export function onFilesDropped(listener: (paths: string[]) => void): () => void {
  return onHostEvent("window:files:dropped", (paths) => {
    if (Array.isArray(paths)) listener(paths.filter((path): path is string => typeof path === "string"));
  });
}
