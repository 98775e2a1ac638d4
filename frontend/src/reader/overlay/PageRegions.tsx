import type { MouseEvent } from "react";

import type { Entry } from "../../bridge/types";
import { useLanguage } from "../../i18n/LanguageContext";
import { entryKey } from "./entries";
import "./overlay.css";
import type { RegionSelection } from "./types";

export interface PageRegionsProps {
  page: number;
  entries: Entry[];
  selectedKey: string | null;
  onSelect: (selection: RegionSelection) => void;
}

const percent = (fraction: number) => `${fraction * 100}%`;

// The clickable text regions of one page, laid over the page frame. Entries that have no regions
// get a numbered button at the page's lower left, stacked upwards.
export function PageRegions({ page, entries, selectedKey, onSelect }: PageRegionsProps) {
  const { t } = useLanguage();

  const choose = (event: MouseEvent<HTMLButtonElement>, entry: Entry, key: string) => {
    const { left, top, width, height } = event.currentTarget.getBoundingClientRect();
    onSelect({ entry, key, rect: { left, top, width, height } });
  };

  let unplaced = 0;
  return (
    <div className="page-regions">
      {entries.map((entry, index) => {
        const key = entryKey(page, index);
        const selected = key === selectedKey;
        const regions = entry.regions ?? [];
        if (regions.length === 0) {
          const bottom = 8 + 30 * unplaced++;
          return (
            <button
              key={key}
              type="button"
              className={selected ? "region-label selected" : "region-label"}
              style={{ bottom }}
              title={t("查看第 {0} 页段落 {1} 译文", page, index + 1)}
              aria-pressed={selected}
              data-overlay-target=""
              onClick={(event) => choose(event, entry, key)}
            >
              {t("译文 {0}", index + 1)}
            </button>
          );
        }
        return regions.map((region, part) => (
          <button
            key={`${key}:${part}`}
            type="button"
            className={selected ? "region-area selected" : "region-area"}
            style={{
              left: percent(region.x),
              top: percent(region.y),
              width: percent(region.width),
              height: percent(region.height),
            }}
            aria-label={t("查看第 {0} 页区域 {1} 译文", page, index + 1)}
            aria-pressed={selected}
            data-overlay-target=""
            onClick={(event) => choose(event, entry, key)}
          />
        ));
      })}
    </div>
  );
}
