import { useMemo, useState } from "react";
import { useQueries } from "@tanstack/react-query";
import { CartesianGrid, DefaultZIndexes, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { CHART_MARGIN, GRID_PROPS, hoveredRow, xAxisProps, yAxisProps } from "@/components/chartParts";
import { Skeleton } from "@/components/ui/skeleton";
import { fetchMetricSeries } from "@/lib/api";
import {
  buildComparisonRows,
  comparisonColor,
  formatAxisX,
  runKey,
  xRange,
  type XMode,
  type YScale,
} from "@/lib/chart";
import { formatCount, formatValue } from "@/lib/format";
import { cn } from "@/lib/utils";

export interface ComparisonChartProps {
  runs: { id: string; name: string }[];
  metricName: string;
  height?: number;
  xMode?: XMode;
  yScale?: YScale;
}

/** One metric of several runs in one chart; a legend click highlights a run. */
export function ComparisonChart({ runs, metricName, height = 300, xMode = "step", yScale = "linear" }: ComparisonChartProps) {
  const [highlighted, setHighlighted] = useState<string | null>(null);
  const results = useQueries({
    queries: runs.map((r) => ({
      queryKey: ["metrics", "series", r.id, metricName],
      queryFn: () => fetchMetricSeries(r.id, metricName),
      staleTime: 30_000,
    })),
  });
  const loading = results.some((q) => q.isLoading);
  // Changes exactly when one of the series was (re)fetched.
  const version = results.map((q) => q.dataUpdatedAt).join(",");
  const runIds = runs.map((r) => r.id).join(",");

  const rows = useMemo(
    () =>
      loading
        ? []
        : buildComparisonRows(
            runs.map((r, i) => ({ id: r.id, points: results[i]?.data ?? [] })),
            xMode,
            yScale,
          ),
    // `results` and `runs` are new arrays on every render; `version` and `runIds` stand for them.
    [loading, version, runIds, xMode, yScale],
  );

  if (loading) return <Skeleton style={{ height }} />;
  if (rows.length === 0) {
    return (
      <div className="flex items-center justify-center text-muted-foreground" style={{ height }}>
        No data points
      </div>
    );
  }

  const colored = runs.map((r, i) => ({ ...r, key: runKey(r.id), color: comparisonColor(i) }));
  // The highlighted run is drawn last, on top of the others.
  const drawOrder = [
    ...colored.filter((r) => r.id !== highlighted),
    ...colored.filter((r) => r.id === highlighted),
  ];
  const [min, max] = xRange(rows);
  const formatX = (x: number) => formatAxisX(x, xMode);

  return (
    <div data-testid="comparison-chart" data-rows={rows.length}>
      <div style={{ height }}>
        <ResponsiveContainer width="100%" height="100%">
          <LineChart data={rows} margin={CHART_MARGIN}>
            <CartesianGrid {...GRID_PROPS} />
            <XAxis {...xAxisProps(min, max, formatX)} />
            <YAxis {...yAxisProps(yScale)} />
            <Tooltip
              filterNull={false}
              isAnimationActive={false}
              content={({ active, activeIndex }) => {
                const row = hoveredRow(rows, active, activeIndex);
                if (!row) return null;
                return (
                  <div className="rounded-md border bg-popover p-2 text-xs shadow-md">
                    <div className="mb-1 font-medium">
                      {xMode === "relativeTime" ? formatX(row.xValue) : `Step ${formatCount(row.xValue)}`}
                    </div>
                    {colored
                      .filter((r) => `${r.key}_original` in row)
                      .map((r) => (
                        <div key={r.id} className="flex items-center gap-1.5">
                          <span className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: r.color }} />
                          <span className="max-w-[120px] truncate">{r.name}</span>:
                          <span className="font-medium">{formatValue(row[`${r.key}_original`])}</span>
                        </div>
                      ))}
                  </div>
                );
              }}
            />
            {drawOrder.map((r) => (
              <Line
                key={r.id}
                type="monotone"
                dataKey={r.key}
                name={r.name}
                stroke={r.color}
                strokeWidth={r.id === highlighted ? 3 : 2}
                zIndex={r.id === highlighted ? DefaultZIndexes.line + 1 : DefaultZIndexes.line}
                strokeOpacity={highlighted !== null && r.id !== highlighted ? 0.4 : 1}
                dot={false}
                connectNulls={false}
                isAnimationActive={false}
              />
            ))}
          </LineChart>
        </ResponsiveContainer>
      </div>
      <ul className="mt-2 flex flex-wrap justify-center gap-4 text-sm" aria-label="Legend">
        {drawOrder.map((r) => (
          <li key={r.id}>
            <button
              type="button"
              className={cn("flex cursor-pointer items-center gap-1.5", r.id === highlighted && "font-bold underline")}
              onClick={() => setHighlighted((h) => (h === r.id ? null : r.id))}
              aria-pressed={r.id === highlighted}
              data-run-id={r.id}
            >
              <span className="h-3 w-3 rounded-full" style={{ backgroundColor: r.color }} />
              {r.name}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
