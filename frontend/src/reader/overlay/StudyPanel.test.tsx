import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Entry } from "../../bridge/types";
import { LanguageProvider } from "../../i18n/LanguageContext";
import { StudyPanel, type StudyPanelProps } from "./StudyPanel";

const scrollIntoView = vi.fn();
beforeEach(() => {
  // jsdom does no layout and has no scrolling into view.
  Element.prototype.scrollIntoView = scrollIntoView;
  scrollIntoView.mockClear();
});
afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
afterAll(() => {
  delete (Element.prototype as Partial<Element>).scrollIntoView;
});

const entries: Entry[] = [
  { original: "First line\nof the text", translated: "第一行\n第二行" },
  { original: " ", translated: "" },
];

function renderPanel(props: Partial<StudyPanelProps> = {}) {
  const onRegionsShown = vi.fn();
  const view = render(
    <StudyPanel
      pages={[{ number: 7, entries }]}
      selectedKey={null}
      regionsShown
      onRegionsShown={onRegionsShown}
      {...props}
    />,
  );
  return { onRegionsShown, view };
}

const articles = () => screen.getAllByRole("article");
const texts = (element: HTMLElement) =>
  [...element.querySelectorAll("h3, h4, p, span")].map((part) => part.textContent);

describe("StudyPanel", () => {
  it("heads one page with its number and entry count", () => {
    renderPanel();
    expect(screen.getByRole("heading", { name: "本页译文" })).toBeTruthy();
    expect(screen.getByText("第 7 页")).toBeTruthy();
    expect(screen.getByText("2 段对照")).toBeTruthy();
    expect(screen.queryByRole("heading", { level: 3 })).toBeNull();
  });

  it("heads two pages as a range, each page with its own heading", () => {
    const more: Entry = { original: "x", translated: "y" };
    renderPanel({ pages: [{ number: 7, entries }, { number: 8, entries: [more] }] });
    expect(screen.getByText("第 7–8 页")).toBeTruthy();
    expect(screen.getByText("3 段对照")).toBeTruthy();
    const pageHeadings = screen.getAllByRole("heading", { level: 3 }).map((heading) => heading.textContent);
    expect(pageHeadings).toEqual(["第 7 页", "第 8 页"]);
  });

  it("shows each entry numbered, with reflowed texts or what is missing", () => {
    renderPanel();
    expect(articles().map(texts)).toEqual([
      ["01", "译文", "第一行第二行", "原文", "First line of the text"],
      ["02", "译文", "暂无译文", "原文", "暂无原文"],
    ]);
  });

  const both = ["01", "译文", "第一行第二行", "原文", "First line of the text"];
  it.each([
    [[], "对照", both],
    [["只看译文"], "只看译文", ["01", "译文", "第一行第二行"]],
    [["只看译文", "只看原文"], "只看原文", ["01", "原文", "First line of the text"]],
    [["只看原文", "对照"], "对照", both],
  ])("after pressing %j shows what %s asks for", (presses, pressed, shown) => {
    renderPanel();
    const views = within(screen.getByRole("group", { name: "对照显示方式" }));
    for (const name of presses) fireEvent.click(views.getByRole("button", { name }));
    expect(views.getAllByRole("button", { pressed: true }).map((button) => button.textContent)).toEqual([pressed]);
    expect(texts(articles()[0]!)).toEqual(shown);
  });

  it("binds the check box to the region display", () => {
    const { onRegionsShown, view } = renderPanel({ regionsShown: false });
    const box = screen.getByRole("checkbox", { name: "点击正文显示译文悬浮框" }) as HTMLInputElement;
    expect(box.checked).toBe(false);
    fireEvent.click(box);
    expect(onRegionsShown).toHaveBeenCalledExactlyOnceWith(true);
    view.rerender(
      <StudyPanel pages={[{ number: 7, entries }]} selectedKey={null} regionsShown onRegionsShown={onRegionsShown} />,
    );
    expect(box.checked).toBe(true);
  });

  it("highlights the selected entry and scrolls it into view", () => {
    const { onRegionsShown, view } = renderPanel({ selectedKey: "7:0" });
    const pages = [{ number: 7, entries }];
    view.rerender(<StudyPanel pages={pages} selectedKey="7:1" regionsShown onRegionsShown={onRegionsShown} />);
    const [first, second] = articles();
    expect(first!.getAttribute("aria-current")).toBeNull();
    expect(second!.getAttribute("aria-current")).toBe("true");
    expect(scrollIntoView.mock.contexts.at(-1)).toBe(second);
  });

  it("numbers the second page's entries from 01 with keys of that page", () => {
    renderPanel({ pages: [{ number: 7, entries }, { number: 8, entries }], selectedKey: "8:0" });
    const current = articles().filter((article) => article.getAttribute("aria-current"));
    expect(current.map((article) => texts(article)[0])).toEqual(["01"]);
    expect(articles().indexOf(current[0]!)).toBe(2);
  });

  it("explains itself on pages without entries", () => {
    renderPanel({ pages: [{ number: 2, entries: [] }] });
    expect(screen.getByText("本页还没有对照文本")).toBeTruthy();
    expect(screen.getByText("有译文时，这里会按阅读顺序展示本页的所有原文和译文。")).toBeTruthy();
    expect(screen.getByText("0 段对照")).toBeTruthy();
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect(screen.queryByRole("group")).toBeNull();
  });

  it("speaks the interface language", () => {
    window.localStorage.setItem("vellora.interfaceLocale", "en");
    window.localStorage.setItem("vellora.languageOnboardingDone", "1");
    render(
      <LanguageProvider>
        <StudyPanel pages={[{ number: 7, entries }]} selectedKey={null} regionsShown onRegionsShown={() => {}} />
      </LanguageProvider>,
    );
    expect(screen.getByRole("heading", { name: "Page translation" })).toBeTruthy();
    expect(screen.getByText("Segments: 2")).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "Show translation pop-ups on click" })).toBeTruthy();
  });
});
