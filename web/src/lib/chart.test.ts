import { describe, expect, it } from "vitest";
import {
  buildComparisonRows,
  buildMetricRows,
  continuationMarkers,
  continuationX,
  formatAxisX,
  pickTicks,
  smoothSeries,
  type MetricRow,
} from "./chart";
import type { ApiPoint, Continuation } from "./types";

const T0 = Date.parse("2024-03-20T12:00:00Z");
const at = (seconds: number) => new Date(T0 + seconds * 1000).toISOString();
const pt = (step: number, value: number | null, seconds?: number): ApiPoint => ({
  step,
  value,
  time: seconds === undefined ? "" : at(seconds),
});

describe("smoothSeries", () => {
  it.each([
    ["smoothing 0 keeps the values", [1, 0, 0], 0, [1, 0, 0]],
    ["0.9 over 1, 0, 0", [1, 0, 0], 0.9, [1, 0.9, 0.81]],
    ["0.5 starts at the first value", [4, 8, 0], 0.5, [4, 6, 3]],
    ["empty input", [], 0.5, []],
  ])("%s", (_name, values, s, want) => {
    const got = smoothSeries(values, s);
    expect(got).toHaveLength(want.length);
    got.forEach((v, i) => expect(v).toBeCloseTo(want[i], 12));
  });

  it("leaves a gap at a missing value and carries the average across it", () => {
    expect(smoothSeries([null, 2, null, 4], 0.5)).toEqual([null, 2, null, 3]);
  });
});

describe("formatAxisX", () => {
  it.each([
    [0, "relativeTime", "0s"],
    [59.4, "relativeTime", "59s"],
    [90, "relativeTime", "1.5m"],
    [3599, "relativeTime", "60.0m"],
    [5400, "relativeTime", "1.5h"],
    [1500, "step", "1.5K"],
    [12, "step", "12"],
  ] as const)("%d in %s mode -> %s", (x, mode, want) => {
    expect(formatAxisX(x, mode)).toBe(want);
  });
});

describe("pickTicks", () => {
  const step = (x: number) => formatAxisX(x, "step");
  const time = (x: number) => formatAxisX(x, "relativeTime");

  it("gives one tick when min equals max", () => {
    expect(pickTicks(7, 7, step)).toEqual([7]);
  });

  it("keeps all eleven boundaries over steps 0 to 5", () => {
    const ticks = pickTicks(0, 5, step);
    expect(ticks.map(step)).toEqual(["0", "0.5", "1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"]);
  });

  it("keeps one tick over steps 1000 to 1040 (all read 1.0K)", () => {
    expect(pickTicks(1000, 1040, step)).toEqual([1000]);
  });

  it("drops repeated labels over 0 to 3 seconds", () => {
    const ticks = pickTicks(0, 3, time);
    expect(ticks.map(time)).toEqual(["0s", "1s", "2s", "3s"]);
    [0, 0.6, 1.5, 2.7].forEach((want, i) => expect(ticks[i]).toBeCloseTo(want, 9));
  });

  it("crosses from seconds to minutes over 0 to 100 seconds", () => {
    expect(pickTicks(0, 100, time).map(time)).toEqual([
      "0s", "10s", "20s", "30s", "40s", "50s", "1.0m", "1.2m", "1.3m", "1.5m", "1.7m",
    ]);
  });
});

describe("buildMetricRows", () => {
  const points = [pt(0, 1, 0), pt(10, 0, 5), pt(20, 100, 12)];

  it("uses steps or seconds since the first point as x", () => {
    expect(buildMetricRows(points, 0, "step", "linear").map((r) => r.xValue)).toEqual([0, 10, 20]);
    expect(buildMetricRows(points, 0, "relativeTime", "linear").map((r) => r.xValue)).toEqual([0, 5, 12]);
  });

  it("falls back to the step for a point without a time", () => {
    const rows = buildMetricRows([pt(3, 1, 0), pt(4, 1)], 0, "relativeTime", "linear");
    expect(rows.map((r) => r.xValue)).toEqual([0, 4]);
  });

  it("takes log10 only of positive values and smooths before the logarithm", () => {
    const rows = buildMetricRows([pt(0, 100), pt(1, 0), pt(2, -5)], 0.5, "step", "log");
    expect(rows.map((r) => r.originalDisplayValue)).toEqual([2, 0, -5]);
    expect(rows.map((r) => r.smoothed)).toEqual([100, 50, 22.5]);
    expect(rows[1].displayValue).toBeCloseTo(Math.log10(50), 12);
  });

  it("keeps a null value as a gap in both lines", () => {
    const rows = buildMetricRows([pt(0, 1), pt(1, null), pt(2, 3)], 0.5, "step", "linear");
    expect(rows[1]).toMatchObject({ value: null, smoothed: null, displayValue: null, originalDisplayValue: null });
    expect(rows[2].smoothed).toBe(2);
  });
});

describe("continuation markers", () => {
    // Seconds since the first point: step 50 at 0 s, 100 at 10 s, 200 at 30 s, 300 at 70 s.
  const rows = buildMetricRows(
    [pt(50, 1, 100), pt(100, 1, 110), pt(200, 1, 130), pt(300, 1, 170)],
    0,
    "relativeTime",
    "linear",
  );
  const cont = (step: number): Continuation => ({
    id: `c${step}`,
    run_id: "r",
    step,
    timestamp: at(0),
    created_at: at(0),
  });

  it.each([
    ["interpolates between the rows around it", 150, 20],
    ["uses the row with exactly that step", 200, 30],
    ["interpolates in the later interval", 275, 60],
    ["takes the only neighbour below", 400, 70],
    ["takes the only neighbour above", 20, 0],
  ])("time mode %s", (_name, step, want) => {
    expect(continuationX(step, rows, "relativeTime")).toBeCloseTo(want, 9);
  });

  it("returns nothing without rows", () => {
    expect(continuationX(5, [] as MetricRow[], "relativeTime")).toBeNull();
  });

  it("marks at the step in step mode and drops markers outside the x range", () => {
    const stepRows = buildMetricRows([pt(100, 1), pt(200, 1)], 0, "step", "linear");
    expect(continuationMarkers([cont(50), cont(150), cont(200), cont(250)], stepRows, "step")).toEqual([
      { id: "c150", x: 150 },
      { id: "c200", x: 200 },
    ]);
  });
});

describe("buildComparisonRows", () => {
  it("shares rows between runs that logged at the same steps", () => {
    const rows = buildComparisonRows(
      [
        { id: "a", points: [pt(0, 1), pt(1, 2)] },
        { id: "b", points: [pt(0, 3), pt(1, 4)] },
      ],
      "step",
      "linear",
    );
    expect(rows).toEqual([
      { xValue: 0, step: 0, run_a: 1, run_a_original: 1, run_b: 3, run_b_original: 3 },
      { xValue: 1, step: 1, run_a: 2, run_a_original: 2, run_b: 4, run_b_original: 4 },
    ]);
  });

  it("gives disjoint steps rows with one value each, sorted by x", () => {
    const rows = buildComparisonRows(
      [
        { id: "a", points: [pt(0, 1), pt(2, 1)] },
        { id: "b", points: [pt(1, 5), pt(3, 5)] },
      ],
      "step",
      "linear",
    );
    expect(rows.map((r) => r.step)).toEqual([0, 1, 2, 3]);
    expect(rows.map((r) => ("run_a" in r ? "a" : "") + ("run_b" in r ? "b" : ""))).toEqual(["a", "b", "a", "b"]);
  });

  it("shares one time origin and keys rows by whole second", () => {
    const rows = buildComparisonRows(
      [
        { id: "a", points: [pt(0, 1, 10), pt(1, 2, 20)] },
        { id: "b", points: [pt(0, 3, 5), pt(5, 4, 20.4)] },
      ],
      "relativeTime",
      "linear",
    );
    // b starts earliest (5 s), so a's points sit at 5 s and 15 s; b's 15.4 s joins a's 15 s row.
    expect(rows).toEqual([
      { xValue: 0, step: 0, run_b: 3, run_b_original: 3 },
      { xValue: 5, step: 0, run_a: 1, run_a_original: 1 },
      { xValue: 15, step: 1, run_a: 2, run_a_original: 2, run_b: 4, run_b_original: 4 },
    ]);
  });

  it("plots log10 of positive values but keeps the raw value for the tooltip", () => {
    const [row] = buildComparisonRows([{ id: "a", points: [pt(0, 1000)] }, { id: "b", points: [pt(0, 0)] }], "step", "log");
    expect(row).toMatchObject({ run_a: 3, run_a_original: 1000, run_b: 0, run_b_original: 0 });
  });
});
