// Pure transforms behind the metric and comparison charts.
import { formatCount } from "./format";
import type { ApiPoint, Continuation } from "./types";

export type XMode = "step" | "relativeTime";
export type YScale = "linear" | "log";

/** Colours of compared runs by their position in the compared list, repeating after five. */
export const comparisonColors = [
  "hsl(25, 95%, 53%)",
  "hsl(142, 71%, 45%)",
  "hsl(217, 91%, 60%)",
  "hsl(292, 84%, 61%)",
  "hsl(48, 96%, 53%)",
];

export function comparisonColor(index: number): string {
  return comparisonColors[index % comparisonColors.length];
}

/**
 * Exponential moving average without bias correction, over the raw values in order.
 * A missing (non-finite) value has no smoothed value and leaves the average untouched, so
 * one diverged sample leaves a gap instead of poisoning the rest of the curve.
 */
export function smoothSeries(values: readonly (number | null)[], s: number): (number | null)[] {
  if (s === 0 || values.length === 0) return values.map((v) => v);
  let m: number | null = null;
  return values.map((v) => {
    if (v === null || !Number.isFinite(v)) return null;
    m = m === null ? v : (1 - s) * v + s * m;
    return m;
  });
}

/** Label of an x-axis position: elapsed time in "relativeTime" mode, a short count in "step" mode. */
export function formatAxisX(x: number, mode: XMode): string {
  if (mode === "relativeTime") {
    if (x < 60) return `${x.toFixed(0)}s`;
    if (x < 3600) return `${(x / 60).toFixed(1)}m`;
    return `${(x / 3600).toFixed(1)}h`;
  }
  return formatCount(x);
}

/**
 * Axis ticks at the boundaries of `count` equal intervals of [min, max], keeping a boundary
 * only when its label is new: at most count + 1 ticks, never two with the same label.
 */
export function pickTicks(
  min: number,
  max: number,
  format: (v: number) => string,
  count = 10,
): number[] {
  if (min === max) return [min];
  const ticks: number[] = [];
  const labels = new Set<string>();
  for (let i = 0; i <= count; i++) {
    const v = min + ((max - min) * i) / count;
    const label = format(v);
    if (!labels.has(label)) {
      labels.add(label);
      ticks.push(v);
    }
  }
  return ticks;
}

/** Milliseconds since the epoch of a point time, or null when there is none. */
export function pointTime(t: string | undefined | null): number | null {
  if (!t) return null;
  const ms = Date.parse(t);
  return Number.isNaN(ms) ? null : ms;
}

/** A value as the y axis draws it: log10 in log scale for positive values, else unchanged. */
export function toDisplay(v: number | null, scale: YScale): number | null {
  if (v === null || !Number.isFinite(v)) return null;
  return scale === "log" && v > 0 ? Math.log10(v) : v;
}

export interface MetricRow {
  step: number;
  value: number | null;
  smoothed: number | null;
  xValue: number;
  displayValue: number | null;
  originalDisplayValue: number | null;
}

/** One chart row per point, in point order. */
export function buildMetricRows(
  points: readonly ApiPoint[],
  smoothing: number,
  xMode: XMode,
  yScale: YScale,
): MetricRow[] {
  if (points.length === 0) return [];
  const t0 = pointTime(points[0].time) ?? 0;
  const smoothed = smoothSeries(
    points.map((p) => p.value),
    smoothing,
  );
  return points.map((p, i) => {
    const t = pointTime(p.time);
    const xValue = xMode === "relativeTime" && t !== null ? (t - t0) / 1000 : p.step;
    return {
      step: p.step,
      value: p.value,
      smoothed: smoothed[i],
      xValue,
      displayValue: toDisplay(smoothed[i], yScale),
      originalDisplayValue: toDisplay(p.value, yScale),
    };
  });
}

/**
 * Where a continuation at `step` is marked. In step mode that is the step itself; in time mode
 * the x of the row with that step, else interpolated between the nearest rows below and above,
 * else the x of the only neighbouring side. Rows are in ascending step order.
 */
export function continuationX(step: number, rows: readonly MetricRow[], xMode: XMode): number | null {
  if (xMode === "step") return step;
  let below: MetricRow | undefined;
  let above: MetricRow | undefined;
  for (const r of rows) {
    if (r.step === step) return r.xValue;
    if (r.step < step) below = r;
    else if (above === undefined) above = r;
  }
  if (below && above) {
    const f = (step - below.step) / (above.step - below.step);
    return below.xValue + f * (above.xValue - below.xValue);
  }
  return (below ?? above)?.xValue ?? null;
}

/** The continuation markers that fall inside the plotted x range. */
export function continuationMarkers(
  continuations: readonly Continuation[],
  rows: readonly MetricRow[],
  xMode: XMode,
): { id: string; x: number }[] {
  if (rows.length === 0) return [];
  const [min, max] = xRange(rows);
  const markers: { id: string; x: number }[] = [];
  continuations.forEach((c, i) => {
    const x = continuationX(c.step, rows, xMode);
    if (x !== null && x >= min && x <= max) markers.push({ id: c.id || String(i), x });
  });
  return markers;
}

export function xRange(rows: readonly { xValue: number }[]): [number, number] {
  let min = Infinity;
  let max = -Infinity;
  for (const r of rows) {
    if (r.xValue < min) min = r.xValue;
    if (r.xValue > max) max = r.xValue;
  }
  return [min, max];
}

/** A row of the comparison chart: x, step, and "run_<id>" / "run_<id>_original" per run. */
export interface ComparisonRow {
  xValue: number;
  step: number;
  [runKey: string]: number | null;
}

export function runKey(id: string): string {
  return `run_${id}`;
}

/**
 * Merges the series of several runs into rows keyed by step, or by whole second from a shared
 * time origin (the earliest point of all runs) in time mode. A run without a value at a row
 * leaves its key out, so its line breaks there.
 */
export function buildComparisonRows(
  series: readonly { id: string; points: readonly ApiPoint[] }[],
  xMode: XMode,
  yScale: YScale,
): ComparisonRow[] {
  let t0 = Infinity;
  if (xMode === "relativeTime") {
    for (const s of series) {
      for (const p of s.points) {
        const t = pointTime(p.time);
        if (t !== null && t < t0) t0 = t;
      }
    }
  }
  const rows = new Map<number, ComparisonRow>();
  for (const s of series) {
    const k = runKey(s.id);
    for (const p of s.points) {
      const t = pointTime(p.time);
      const timed = xMode === "relativeTime" && t !== null;
      const x = timed ? (t - t0) / 1000 : p.step;
      const key = timed ? Math.round(x) : p.step;
      let row = rows.get(key);
      if (!row) {
        row = { xValue: x, step: p.step };
        rows.set(key, row);
      }
      row[k] = toDisplay(p.value, yScale);
      row[`${k}_original`] = p.value;
    }
  }
  return [...rows.values()].sort((a, b) => a.xValue - b.xValue);
}
