import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Activity, ChevronLeft, GitCompare, X } from "lucide-react";
import { ComparisonChart } from "@/components/ComparisonChart";
import { ModeToggles } from "@/components/ModeToggles";
import { RunStatusBadge } from "@/components/RunStatusBadge";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Checkbox } from "@/components/ui/checkbox";
import { Skeleton } from "@/components/ui/skeleton";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { fetchMetricNames, fetchProjectRuns } from "@/lib/api";
import type { XMode, YScale } from "@/lib/chart";
import { formatDuration, formatRelativeTime, pluralRuns } from "@/lib/format";
import { projectSlugFromPath } from "@/lib/paths";
import type { Run } from "@/lib/types";
import { cn } from "@/lib/utils";

/** How many runs can be compared at once. */
const MAX_SELECTED = 5;

export function ProjectPage() {
  // Taken from the address as it stands, so a folder name with a blank stays "%20" both in the
  // heading and in the request path (the server decodes it).
  const slug = projectSlugFromPath(window.location.pathname);
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [showComparison, setShowComparison] = useState(false);
  const [xMode, setXMode] = useState<XMode>("step");
  const [yScale, setYScale] = useState<YScale>("linear");
  const [chosenMetric, setChosenMetric] = useState<string | null>(null);

  const { data: runs, isLoading } = useQuery({
    queryKey: ["project-runs", slug],
    queryFn: () => fetchProjectRuns(slug),
    refetchInterval: 3000,
  });

  const runList = runs ?? [];
  // In table order, not in the order of ticking; a selected run that vanished is not compared.
  const compared = runList.filter((r) => selected.has(r.id));
  const firstComparedId = compared[0]?.id;

  const { data: metricNames } = useQuery({
    queryKey: ["metrics", "names", firstComparedId],
    queryFn: () => fetchMetricNames(firstComparedId!),
    enabled: showComparison && firstComparedId !== undefined,
  });

  const toggle = (id: string, on: boolean) => {
    setSelected((prev) => {
      const next = new Set(prev);
      if (on) {
        if (next.size >= MAX_SELECTED) return prev;
        next.add(id);
      } else {
        next.delete(id);
      }
      return next;
    });
  };

  const clear = () => {
    setSelected(new Set());
    setShowComparison(false);
    setChosenMetric(null);
  };

  if (isLoading) {
    return (
      <div className="space-y-6">
        <Skeleton className="h-10 w-48" />
        <Skeleton className="h-64" />
      </div>
    );
  }

  const names = metricNames ?? [];
  const metric = chosenMetric !== null && names.includes(chosenMetric) ? chosenMetric : names[0];

  return (
    <div className="space-y-6">
      <div className="space-y-2">
        <a href="/projects" className="inline-block">
          <Button variant="ghost" size="sm" tabIndex={-1}>
            <ChevronLeft />
            Back
          </Button>
        </a>
        <div className="flex flex-wrap items-center justify-between gap-4">
          <div>
            <h1 className="flex items-center gap-2 text-3xl font-bold">
              <Activity className="h-7 w-7 shrink-0" />
              <span className="break-all">{slug}</span>
            </h1>
            <p className="text-muted-foreground">{pluralRuns(runList.length)}</p>
          </div>
          {selected.size > 0 && (
            <div className="flex items-center gap-2">
              <span className="text-sm text-muted-foreground">{selected.size} selected</span>
              <Button variant="outline" size="sm" onClick={() => setShowComparison((s) => !s)}>
                <GitCompare />
                {showComparison ? "Hide" : "Compare"}
              </Button>
              <Button variant="ghost" size="sm" onClick={clear}>
                <X />
                Clear
              </Button>
            </div>
          )}
        </div>
      </div>

      {showComparison && compared.length >= 2 && (
        <Card data-testid="comparison">
          <CardHeader className="flex flex-row flex-wrap items-center justify-between gap-2 space-y-0">
            <CardTitle>Run Comparison</CardTitle>
            <div className="flex flex-wrap items-center gap-3">
              <ModeToggles xMode={xMode} yScale={yScale} onXMode={setXMode} onYScale={setYScale} />
            </div>
          </CardHeader>
          <CardContent>
            {names.length > 0 && metric !== undefined ? (
              <Tabs value={metric} onValueChange={setChosenMetric}>
                <TabsList className="h-auto flex-wrap justify-start">
                  {names.map((n) => (
                    <TabsTrigger key={n} value={n} className="text-xs">
                      {n}
                    </TabsTrigger>
                  ))}
                </TabsList>
                {names.map((n) => (
                  <TabsContent key={n} value={n}>
                    <ComparisonChart
                      runs={compared.map((r) => ({ id: r.id, name: r.name }))}
                      metricName={n}
                      height={350}
                      xMode={xMode}
                      yScale={yScale}
                    />
                    <p className="mt-2 text-xs text-muted-foreground">Click on a run in the legend to highlight it</p>
                  </TabsContent>
                ))}
              </Tabs>
            ) : (
              <p className="py-8 text-center text-muted-foreground">No metrics available for comparison</p>
            )}
          </CardContent>
        </Card>
      )}

      {showComparison && compared.length < 2 && (
        <Card>
          <CardContent className="py-8 text-center text-muted-foreground">Select at least 2 runs to compare</CardContent>
        </Card>
      )}

      {runList.length > 0 ? (
        <Card>
          <RunTable runs={runList} selected={selected} onToggle={toggle} />
        </Card>
      ) : (
        <Card>
          <CardContent className="py-8 text-center text-muted-foreground">No runs in this project yet</CardContent>
        </Card>
      )}
    </div>
  );
}

function RunTable({
  runs,
  selected,
  onToggle,
}: {
  runs: Run[];
  selected: Set<string>;
  onToggle: (id: string, on: boolean) => void;
}) {
  const full = selected.size >= MAX_SELECTED;
  return (
    <Table>
      <TableHeader>
        <TableRow>
          <TableHead className="w-12">
            <span className="sr-only">Compare</span>
          </TableHead>
          <TableHead>Name</TableHead>
          <TableHead>Status</TableHead>
          <TableHead>Tags</TableHead>
          <TableHead>Started</TableHead>
          <TableHead>Duration</TableHead>
        </TableRow>
      </TableHeader>
      <TableBody>
        {runs.map((run) => {
          const isSelected = selected.has(run.id);
          const tags = run.tags ?? [];
          return (
            <TableRow
              key={run.id}
              data-run-id={run.id}
              className={cn(isSelected ? "bg-muted/50" : "cursor-pointer")}
            >
              <TableCell>
                <Checkbox
                  checked={isSelected}
                  disabled={!isSelected && full}
                  onCheckedChange={(c) => onToggle(run.id, c === true)}
                  aria-label={`Select ${run.name}`}
                />
              </TableCell>
              <TableCell>
                <a href={`/runs/${run.id}`} className="font-medium hover:underline">
                  {run.name}
                </a>
                {run.git_info?.branch && (
                  <span className="ml-2 text-xs text-muted-foreground">{run.git_info.branch}</span>
                )}
              </TableCell>
              <TableCell>
                <RunStatusBadge status={run.status} />
              </TableCell>
              <TableCell>
                <div className="flex flex-wrap gap-1">
                  {tags.slice(0, 3).map((t, i) => (
                    <Badge key={`${i}-${t}`} variant="outline" className="text-xs">
                      {t}
                    </Badge>
                  ))}
                  {tags.length > 3 && (
                    <Badge variant="outline" className="text-xs">
                      +{tags.length - 3}
                    </Badge>
                  )}
                </div>
              </TableCell>
              <TableCell className="text-muted-foreground">{formatRelativeTime(run.started_at)}</TableCell>
              <TableCell className="text-muted-foreground">
                {run.duration_seconds !== undefined && run.duration_seconds !== null
                  ? formatDuration(run.duration_seconds)
                  : run.status === "running"
                    ? "Running..."
                    : "-"}
              </TableCell>
            </TableRow>
          );
        })}
      </TableBody>
    </Table>
  );
}
