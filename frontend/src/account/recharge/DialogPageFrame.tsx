import { useEffect, useRef } from "react";

import type { PageTheme } from "./usePageTheme";
import { clampFrameHeight } from "./region";
import { useFrameProbe } from "./useFrameProbe";
import type { PageSubmission } from "./useRecharge";

export interface PageState {
  balance: number;
  locale: string;
  theme: PageTheme;
  busy: boolean;
  error: string;
}

export interface DialogPageFrameProps {
  address: string;
  title: string;
  state: PageState;
  height: number;
  onResize: (height: number) => void;
  onClose: () => void;
  onSubmit: (data: PageSubmission) => void;
  onFailed: () => void;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

// The service's own recharge page, in a frame that may run scripts and nothing else; it learns the
// wallet's state by messages and answers with its own.
export function DialogPageFrame({ address, title, state, height, ...handlers }: DialogPageFrameProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  const latest = useRef({ state, handlers });
  latest.current = { state, handlers };

  const postState = () => {
    frame.current?.contentWindow?.postMessage({ type: "vellora:recharge:state", ...latest.current.state }, "*");
  };

  useEffect(() => {
    const receive = (event: MessageEvent) => {
      const own = frame.current?.contentWindow;
      if (!own || event.source !== own || !isRecord(event.data)) return;
      const data = event.data;
      const { handlers: current } = latest.current;
      switch (data.type) {
        case "vellora:recharge:ready":
          postState();
          break;
        case "vellora:recharge:resize":
          if (typeof data.height === "number" && Number.isFinite(data.height)) {
            current.onResize(clampFrameHeight(data.height));
          }
          break;
        case "vellora:recharge:close":
          current.onClose();
          break;
        case "vellora:recharge:submit":
          current.onSubmit(data);
          break;
      }
    };
    window.addEventListener("message", receive);
    return () => window.removeEventListener("message", receive);
  }, []);

  useFrameProbe(address, () => latest.current.handlers.onFailed());

  const { balance, locale, theme, busy, error } = state;
  useEffect(postState, [balance, locale, theme, busy, error]);

  return (
    <iframe
      ref={frame}
      className="recharge-page-frame"
      src={address}
      title={title}
      sandbox="allow-scripts"
      style={{ height }}
      onLoad={postState}
    />
  );
}
