import { SettingsView } from "../settings/SettingsView";
import { CategoryOverview } from "./CategoryOverview";
import { HomeView } from "./HomeView";
import { useLibrary } from "./libraryContext";
import { ListView } from "./ListView";

// The view the frame shows: search text always lists its results; a category without a chosen
// series shows its overview.
export function MainView() {
  const { view, series, search } = useLibrary().filters;
  if (view === "settings") return <SettingsView />;
  if (search === "" && view === "home") return <HomeView />;
  if (search === "" && view === "categories" && series === "全部") return <CategoryOverview />;
  return <ListView />;
}
