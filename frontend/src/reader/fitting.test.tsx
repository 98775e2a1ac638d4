import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { PDFDocumentProxy } from "pdfjs-dist";
import { useRef } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";

import type { Size } from "./fit";
import { ImagePage } from "./ImagePage";
import { PdfPage } from "./PdfPage";
import { useFitBox } from "./useFitBox";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const frameOf = (element: HTMLElement) => [element.style.width, element.style.height];

describe("ImagePage", () => {
  const page = { url: "blob:page-1", number: 1, entries: [] };

  it.each([
    ["a tall box, before the picture loads", { width: 1000, height: 700 }, 1, null, ["490px", "700px"]],
    ["a narrow box, before the picture loads", { width: 350, height: 700 }, 1, null, ["350px", "500px"]],
    ["a landscape picture", { width: 1000, height: 700 }, 1, [1600, 1000], ["1000px", "625px"]],
    ["a zoom of 150 %", { width: 1000, height: 700 }, 1.5, null, ["735px", "1050px"]],
  ])("fits %s", (_case, box: Size, zoom, natural, expected) => {
    render(<ImagePage page={page} box={box} zoom={zoom} />);
    const image = screen.getByRole("img", { name: "第 1 页" });
    if (natural) {
      Object.defineProperty(image, "naturalWidth", { value: natural[0] });
      Object.defineProperty(image, "naturalHeight", { value: natural[1] });
      fireEvent.load(image);
    }
    expect(frameOf(image.parentElement!)).toEqual(expected);
  });
});

interface Drawing {
  scale: number;
  canvas: HTMLCanvasElement;
  finish: () => void;
  fail: (failure: unknown) => void;
  cancel: ReturnType<typeof vi.fn>;
}

// A one-page PDF of 600 × 800 points whose drawings finish only when the test says so.
function pdfWithPage() {
  const drawings: Drawing[] = [];
  const page = {
    getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale, scale }),
    render: ({ canvas, viewport }: { canvas: HTMLCanvasElement; viewport: { scale: number } }) => {
      let finish = () => {};
      let fail: (failure: unknown) => void = () => {};
      const promise = new Promise<void>((resolve, reject) => {
        finish = resolve;
        fail = reject;
      });
      const cancel = vi.fn(() => fail(new Error("Rendering cancelled")));
      drawings.push({ scale: viewport.scale, canvas, finish, fail, cancel });
      return { promise, cancel };
    },
  };
  const pdf = { getPage: vi.fn(async () => page) } as unknown as PDFDocumentProxy;
  return { pdf, drawings };
}

describe("PdfPage", () => {
  const copied: HTMLCanvasElement[] = [];
  const { getContext } = HTMLCanvasElement.prototype;
  beforeAll(() => {
    HTMLCanvasElement.prototype.getContext = (() => ({
      drawImage: (source: HTMLCanvasElement) => copied.push(source),
    })) as never;
  });
  afterAll(() => {
    HTMLCanvasElement.prototype.getContext = getContext;
  });
  afterEach(() => {
    copied.length = 0;
  });

  const box = { width: 600, height: 800 };
  const settle = () => act(async () => {});

  it("draws at once, then redraws 120 ms after the last change, cancelling what it supersedes", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("devicePixelRatio", 3);
    const { pdf, drawings } = pdfWithPage();
    const view = render(<PdfPage pdf={pdf} number={1} box={box} zoom={1} />);
    await settle();
    // The pixel ratio is capped at 2.
    expect(drawings.map((drawing) => drawing.scale)).toEqual([2]);
    expect([drawings[0]!.canvas.width, drawings[0]!.canvas.height]).toEqual([1200, 1600]);
    await act(async () => drawings[0]!.finish());
    const visible = view.container.querySelector("canvas")!;
    expect(copied).toEqual([drawings[0]!.canvas]);
    expect(frameOf(visible)).toEqual(["600px", "800px"]);

    view.rerender(<PdfPage pdf={pdf} number={1} box={box} zoom={1.5} />);
    await act(async () => vi.advanceTimersByTime(119));
    expect(drawings).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(drawings.map((drawing) => drawing.scale)).toEqual([2, 3]);
    // The shown picture stays until a new one is complete.
    expect(frameOf(visible)).toEqual(["900px", "1200px"]);
    expect(copied).toHaveLength(1);

    view.rerender(<PdfPage pdf={pdf} number={1} box={box} zoom={2} />);
    expect(drawings[1]!.cancel).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(120));
    await act(async () => drawings[2]!.finish());
    expect(copied).toEqual([drawings[0]!.canvas, drawings[2]!.canvas]);
    expect([visible.width, visible.height]).toEqual([2400, 3200]);
    expect(screen.queryByRole("alert")).toBeNull();

    view.unmount();
    expect(drawings[2]!.cancel).toHaveBeenCalledTimes(1);
  });

  it("shows why a page cannot be drawn", async () => {
    const { pdf, drawings } = pdfWithPage();
    render(<PdfPage pdf={pdf} number={1} box={box} zoom={1} />);
    await settle();
    await act(async () => drawings[0]!.fail(new Error("Invalid XRef stream")));
    expect(screen.getByRole("alert").textContent).toBe("这一页暂时无法显示：Invalid XRef stream");
  });

  it("shows a page that cannot be read with the fallback text", async () => {
    const pdf = { getPage: async () => Promise.reject(new Error("")) } as unknown as PDFDocumentProxy;
    render(<PdfPage pdf={pdf} number={4} box={box} zoom={1} />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("这一页暂时无法显示：文件暂时无法读取。");
  });
});

describe("useFitBox", () => {
  function Area() {
    const area = useRef<HTMLDivElement>(null);
    const box = useFitBox(area);
    return (
      <div ref={area} style={{ padding: "10px 20px" }}>
        {`${box.width}x${box.height}`}
      </div>
    );
  }

  it("starts from the window size and measures the area's inner size once per animation frame", () => {
    vi.stubGlobal("innerWidth", 1200);
    vi.stubGlobal("innerHeight", 900);
    let resized = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          resized = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000.4);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(640);

    const view = render(<Area />);
    expect(view.container.textContent).toBe("1130x650");
    resized();
    resized();
    resized();
    expect(frames).toHaveLength(1);
    act(() => frames[0]!(0));
    expect(view.container.textContent).toBe("960x620");
  });
});
