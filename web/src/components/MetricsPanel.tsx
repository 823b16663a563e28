import { useState } from "react";
import { MetricChart } from "@/components/MetricChart";
import { ModeToggles } from "@/components/ModeToggles";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Skeleton } from "@/components/ui/skeleton";
import { Slider } from "@/components/ui/slider";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import type { XMode, YScale } from "@/lib/chart";
import { useContinuations, useMetricNames } from "@/lib/queries";
import type { Continuation } from "@/lib/types";

export interface MetricsPanelProps {
  runId: string;
  isRunning: boolean;
  continuations: Continuation[];
}

/** The metrics tab: one chart per metric behind a tab strip, with shared view settings. */
export function MetricsPanel({ runId, isRunning, continuations }: MetricsPanelProps) {
  const [chosen, setChosen] = useState<string | null>(null);
  const [smoothing, setSmoothing] = useState(0);
  const [xMode, setXMode] = useState<XMode>("step");
  const [yScale, setYScale] = useState<YScale>("linear");

  const { data: names, isLoading } = useMetricNames(runId, isRunning);
  // Same cache entry as the page's read; used when the page has none to hand over.
  const ownContinuations = useContinuations(runId, isRunning);
  const markers = continuations.length > 0 ? continuations : ownContinuations;

  if (isLoading) {
    return (
      <div className="space-y-4">
        <Skeleton className="h-8 w-48" />
        <Skeleton className="h-64" />
      </div>
    );
  }
  const list = names ?? [];
  if (list.length === 0) {
    return (
      <Card>
        <CardContent className="py-8 text-center text-muted-foreground">No metrics logged yet</CardContent>
      </Card>
    );
  }

  const selected = chosen !== null && list.includes(chosen) ? chosen : list[0];
  return (
    <Tabs value={selected} onValueChange={setChosen}>
      <TabsList className="h-auto flex-wrap justify-start" aria-label="Metrics">
        {list.map((n) => (
          <TabsTrigger key={n} value={n} className="text-xs">
            {n}
          </TabsTrigger>
        ))}
      </TabsList>
      {list.map((n) => (
        <TabsContent key={n} value={n}>
          <Card>
            <CardHeader className="flex flex-row flex-wrap items-center justify-between gap-3 space-y-0">
              <CardTitle className="break-all text-base">{n}</CardTitle>
              <div className="flex flex-wrap items-center gap-3">
                {isRunning && (
                  <span className="flex items-center gap-1.5 text-xs text-green-600" data-testid="live">
                    <span className="h-2 w-2 animate-pulse rounded-full bg-green-500" />
                    Live
                  </span>
                )}
                <ModeToggles xMode={xMode} yScale={yScale} onXMode={setXMode} onYScale={setYScale} />
                <div className="flex items-center gap-2">
                  <span className="text-xs text-muted-foreground">Smoothing</span>
                  <Slider
                    className="w-24"
                    min={0}
                    max={0.99}
                    step={0.01}
                    value={[smoothing]}
                    onValueChange={(v) => setSmoothing(v[0] ?? 0)}
                    aria-label="Smoothing"
                  />
                  <span className="w-8 text-xs tabular-nums" data-testid="smoothing-value">
                    {smoothing.toFixed(2)}
                  </span>
                </div>
              </div>
            </CardHeader>
            <CardContent>
              <MetricChart
                runId={runId}
                metricName={n}
                isRunning={isRunning}
                smoothing={smoothing}
                xMode={xMode}
                yScale={yScale}
                continuations={markers}
              />
            </CardContent>
          </Card>
        </TabsContent>
      ))}
    </Tabs>
  );
}
