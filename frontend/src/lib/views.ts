export type View = "home" | "library" | "recent" | "favorites" | "categories" | "settings";

export const viewTitles: Record<View, string> = {
  home: "首页",
  library: "我的书库",
  recent: "最近阅读",
  favorites: "我的收藏",
  categories: "分类",
  settings: "设置",
};
