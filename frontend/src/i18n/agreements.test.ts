import { describe, expect, it } from "vitest";

import { agreements, agreementVersion, type AgreementDocument, type AgreementKind } from "./agreements";
import { locales } from "./locales";

const kinds: readonly AgreementKind[] = ["terms", "privacy"];

// Where "{email}" occurs: one flag per paragraph, introduction first, then section by section.
function emailPlaces(document: AgreementDocument): boolean[][] {
  return [document.introduction, ...document.sections.map((section) => section.paragraphs)].map((paragraphs) =>
    paragraphs.map((paragraph) => paragraph.includes("{email}")),
  );
}

function shape(document: AgreementDocument): number[] {
  return [document.introduction.length, ...document.sections.map((section) => section.paragraphs.length)];
}

describe("agreements", () => {
  it("carry the version date", () => {
    expect(agreementVersion).toBe("2026-12-03");
  });

  it.each([
    ["terms", "服务条款"],
    ["privacy", "隐私政策"],
  ] as const)("%s is titled %s in Chinese", (kind, title) => {
    expect(agreements[kind]["zh-CN"].title).toBe(title);
  });

  describe.each(kinds)("%s", (kind) => {
    it("exists in all four languages with eight titled, non-empty sections", () => {
      for (const locale of locales) {
        const document = agreements[kind][locale];
        expect(document, locale).toBeDefined();
        expect(document.title.trim(), locale).not.toBe("");
        expect(document.introduction.length, locale).toBeGreaterThan(0);
        expect(document.sections, locale).toHaveLength(8);
        for (const section of document.sections) {
          expect(section.title.trim(), locale).not.toBe("");
          expect(section.paragraphs.length, locale).toBeGreaterThan(0);
          expect(section.paragraphs.every((paragraph) => paragraph.trim() !== ""), locale).toBe(true);
        }
      }
    });

    it("has the same number of paragraphs per section in every language", () => {
      const source = shape(agreements[kind]["zh-CN"]);
      for (const locale of locales) expect(shape(agreements[kind][locale]), locale).toEqual(source);
    });

    it("puts the support address in the same paragraphs in every language", () => {
      const source = emailPlaces(agreements[kind]["zh-CN"]);
      expect(source.flat()).toContain(true);
      for (const locale of locales) expect(emailPlaces(agreements[kind][locale]), locale).toEqual(source);
    });
  });
});
