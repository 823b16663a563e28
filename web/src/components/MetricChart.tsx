import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { CartesianGrid, DefaultZIndexes, Line, LineChart, ReferenceLine, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { CHART_MARGIN, GRID_PROPS, hoveredRow, xAxisProps, yAxisProps } from "@/components/chartParts";
import { Skeleton } from "@/components/ui/skeleton";
import { fetchMetricSeries } from "@/lib/api";
import {
  buildMetricRows,
  continuationMarkers,
  formatAxisX,
  xRange,
  type XMode,
  type YScale,
} from "@/lib/chart";
import { formatCount, formatValue } from "@/lib/format";
import { MARKER_GREY, MUTED_FOREGROUND, PRIMARY } from "@/lib/theme";
import type { Continuation } from "@/lib/types";

export interface MetricChartProps {
  runId: string;
  metricName: string;
  isRunning: boolean;
  height?: number;
  smoothing?: number;
  xMode?: XMode;
  yScale?: YScale;
  continuations?: Continuation[];
}

const NO_CONTINUATIONS: Continuation[] = [];

/** One metric of one run as a line chart, with optional smoothing and continuation markers. */
export function MetricChart({
  runId,
  metricName,
  isRunning,
  height = 300,
  smoothing = 0,
  xMode = "step",
  yScale = "linear",
  continuations = NO_CONTINUATIONS,
}: MetricChartProps) {
  const { data: points, isLoading } = useQuery({
    queryKey: ["metrics", "series", runId, metricName],
    queryFn: () => fetchMetricSeries(runId, metricName),
    refetchInterval: isRunning ? 5000 : false,
  });

  const rows = useMemo(
    () => buildMetricRows(points ?? [], smoothing, xMode, yScale),
    [points, smoothing, xMode, yScale],
  );
  const markers = useMemo(() => continuationMarkers(continuations, rows, xMode), [continuations, rows, xMode]);

  if (isLoading) return <Skeleton style={{ height }} />;
  if (rows.length === 0) {
    return (
      <div className="flex items-center justify-center text-muted-foreground" style={{ height }}>
        No data points
      </div>
    );
  }

  const [min, max] = xRange(rows);
  const formatX = (x: number) => formatAxisX(x, xMode);
  const smoothed = smoothing > 0;
  return (
    <div style={{ height }} data-testid="metric-chart" data-points={rows.length} data-markers={markers.length}>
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
                  <div className="font-medium">
                    Step {formatCount(row.step)}
                    {xMode === "relativeTime" && ` (${formatX(row.xValue)})`}
                  </div>
                  <div>Value: {formatValue(row.value)}</div>
                  {smoothed && <div className="text-primary">Smoothed: {formatValue(row.smoothed)}</div>}
                </div>
              );
            }}
          />
          {smoothed && (
            <Line
              type="monotone"
              dataKey="originalDisplayValue"
              zIndex={DefaultZIndexes.line - 1}
              stroke={MUTED_FOREGROUND}
              strokeWidth={1}
              strokeOpacity={0.3}
              dot={false}
              activeDot={false}
              isAnimationActive={false}
            />
          )}
          <Line
            type="monotone"
            dataKey={smoothed ? "displayValue" : "originalDisplayValue"}
            stroke={PRIMARY}
            strokeWidth={2}
            dot={false}
            isAnimationActive={false}
          />
          {markers.map((m) => (
            <ReferenceLine key={m.id} x={m.x} stroke={MARKER_GREY} strokeDasharray="5 5" strokeWidth={2} />
          ))}
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}
