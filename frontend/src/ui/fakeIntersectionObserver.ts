// Tests only: jsdom has no IntersectionObserver. This one records what is observed and with which
// options, and lets a test say when a target comes into (or leaves) the watched area.

import { act } from "@testing-library/react";
import { vi } from "vitest";

export class FakeIntersectionObserver {
  static instances: FakeIntersectionObserver[] = [];
  readonly targets = new Set<Element>();
  readonly root: Element | Document | null;
  readonly rootMargin: string;
  readonly thresholds: readonly number[] = [0];

  constructor(
    private readonly callback: IntersectionObserverCallback,
    options: IntersectionObserverInit = {},
  ) {
    this.root = options.root ?? null;
    this.rootMargin = options.rootMargin ?? "0px";
    FakeIntersectionObserver.instances.push(this);
  }

  observe(target: Element): void {
    this.targets.add(target);
  }
  unobserve(target: Element): void {
    this.targets.delete(target);
  }
  disconnect(): void {
    this.targets.clear();
  }
  takeRecords(): IntersectionObserverEntry[] {
    return [];
  }

  notify(target: Element, isIntersecting: boolean): void {
    const entry = {
      target,
      isIntersecting,
      intersectionRatio: isIntersecting ? 1 : 0,
      boundingClientRect: target.getBoundingClientRect(),
    } as IntersectionObserverEntry;
    this.callback([entry], this as unknown as IntersectionObserver);
  }
}

export function installFakeIntersectionObserver(): void {
  FakeIntersectionObserver.instances = [];
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
}

// The observers that currently watch the target.
export function observersOf(target: Element): FakeIntersectionObserver[] {
  return FakeIntersectionObserver.instances.filter((observer) => observer.targets.has(target));
}

// Tells every observer of the target that it came within (or left) its area.
export function intersect(target: Element, isIntersecting = true): void {
  act(() => {
    for (const observer of observersOf(target)) observer.notify(target, isIntersecting);
  });
}
