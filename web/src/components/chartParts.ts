// Settings shared by the run page's chart and the comparison chart: the numeric x axis over
// the rows' range with our ticks, the value axis (labels in the original scale when the data
// is log-transformed), the grid, and which row a tooltip is about.
import { pickTicks, type YScale } from "@/lib/chart";
import { formatValue } from "@/lib/format";
import { MUTED } from "@/lib/theme";

export const CHART_MARGIN = { top: 5, right: 20, bottom: 5, left: 0 };
export const GRID_PROPS = { strokeDasharray: "3 3", stroke: MUTED };

export function xAxisProps(min: number, max: number, formatX: (v: number) => string) {
  return {
    type: "number" as const,
    dataKey: "xValue",
    domain: [min, max],
    ticks: pickTicks(min, max, formatX),
    tickFormatter: formatX,
    fontSize: 12,
  };
}

export function yAxisProps(yScale: YScale) {
  return {
    type: "number" as const,
    scale: "linear" as const,
    domain: ["auto", "auto"] as [string, string],
    tickFormatter: (v: number) => formatValue(yScale === "log" ? 10 ** v : v),
    fontSize: 12,
    width: 70,
  };
}

// By index rather than by payload: a row whose value is missing (null) has no payload entry
// but still gets a tooltip.
export function hoveredRow<T>(rows: T[], active: boolean | undefined, activeIndex: unknown): T | undefined {
  return active && activeIndex != null ? rows[Number(activeIndex)] : undefined;
}
