import { describe, expect, it } from "vitest";

import type { TranslationState } from "../bridge/types";
import { stateOf, summary, task, work } from "./translationTesting";
import { workProgress, workStatusKey } from "./translationTasks";

const points = "INSUFFICIENT_POINTS";
const finished = task(7, { status: "succeeded", completed_pages: 12, can_download: true });

describe("work panel status line", () => {
  it.each<[string, TranslationState, string, { saved?: number; failed?: number }?]>([
    ["uploading", stateOf([finished], { uploading: true }), "正在上传…"],
    ["pending before the work has a task", stateOf([task(1, { book_id: "other" })], { pending: true }), "正在上传…"],
    ["only other works' tasks", stateOf([task(1, { book_id: "other" })]), "未开始"],
    ["finished and not yet fetched", stateOf([finished]), "同步译文中"],
    ["finished, automatic fetch failed", stateOf([finished]), "译文同步失败", { failed: 7 }],
    ["finished and saved", stateOf([finished]), "已完成", { saved: 7 }],
    ["finished, not downloadable here", stateOf([{ ...finished, can_download: false }]), "已完成"],
    ["paused with pages done", stateOf([task(1, { pause_reason: points, completed_pages: 3 })]), "部分完成 · 积分不足"],
    ["paused before any page", stateOf([task(1, { pause_reason: points })]), "积分不足"],
    ["failed part way", stateOf([task(1, { status: "failed", completed_pages: 3 })]), "部分完成"],
    ["failed outright", stateOf([task(1, { status: "failed" })]), "未完成"],
    ["the host's first task counts", stateOf([task(2, { status: "queued" }), finished]), "排队中"],
    ["an unknown status as it came", stateOf([task(1, { status: "archived" })]), "archived"],
  ])("%s", (_, state, expected, marks = {}) => {
    const saved = new Map(marks.saved ? [[marks.saved, summary()]] : []);
    expect(workStatusKey(workProgress(state, work), saved, marks.failed ?? null)).toBe(expected);
  });
});

describe("work panel page counts", () => {
  it.each([
    ["the task's page count", [task(1, { page_count: 30, completed_pages: 4 })], 4, 30],
    ["the work's total before a task exists", [], 0, 12],
    ["the work's total when the task has none", [task(1, { page_count: 0 })], 0, 12],
  ])("%s", (_, tasks, done, total) => {
    const progress = workProgress(stateOf(tasks), work);
    expect([progress.pagesDone, progress.pageTotal]).toEqual([done, total]);
  });
});
