import type { SupportTicket } from "../../bridge/types";

export const questionLimit = 3000;
export const ticketsKept = 30;
const summaryLength = 70;

export const orderNumberPattern = /^[a-f0-9]{32}$/;

// A random RFC 4122 version-4 UUID. `crypto.randomUUID` exists only in secure contexts, so the
// plain random source stands in elsewhere.
export function newRequestId(): string {
  const source = globalThis.crypto;
  if (typeof source.randomUUID === "function") return source.randomUUID();
  const bytes = source.getRandomValues(new Uint8Array(16));
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Lengths here are code points, as the service counts them; cutting by code point never splits
// a surrogate pair.
export function characterCount(text: string): number {
  return [...text].length;
}

export function limitQuestion(text: string): string {
  const characters = [...text];
  return characters.length > questionLimit ? characters.slice(0, questionLimit).join("") : text;
}

export function questionSummary(body: string): string {
  const characters = [...body];
  return characters.length > summaryLength ? `${characters.slice(0, summaryLength).join("")}…` : body;
}

// The list with the new tickets first, one entry per id, the newest `ticketsKept` only.
export function withNewest(newer: SupportTicket[], older: SupportTicket[]): SupportTicket[] {
  const seen = new Set<string>();
  const kept: SupportTicket[] = [];
  for (const ticket of [...newer, ...older]) {
    if (seen.has(ticket.id)) continue;
    seen.add(ticket.id);
    kept.push(ticket);
  }
  return kept.slice(0, ticketsKept);
}
