import { CategoryOverview } from "../library/CategoryOverview";
import { HomeView } from "../library/HomeView";
import { ListView } from "../library/ListView";
import { useLibrary } from "../lib/libraryContext";
import { SettingsView } from "../settings/SettingsView";

// The view the frame shows: search text always lists its results; a category without a chosen
// series shows its overview.
export function MainView() {
  const { view, series, search } = useLibrary().filters;
  if (view === "settings") return <SettingsView />;
  if (search === "" && view === "home") return <HomeView />;
  if (search === "" && view === "categories" && series === "全部") return <CategoryOverview />;
  return <ListView />;
}
