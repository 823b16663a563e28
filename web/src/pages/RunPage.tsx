import { useEffect, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useParams } from "@tanstack/react-router";
import { Clock, GitBranch, RotateCcw, Server } from "lucide-react";
import { ContinuationTimeline } from "@/components/ContinuationTimeline";
import { MetricsPanel } from "@/components/MetricsPanel";
import { RunStatusBadge } from "@/components/RunStatusBadge";
import { Badge } from "@/components/ui/badge";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Skeleton } from "@/components/ui/skeleton";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { fetchLatestMetrics, fetchMetricSeries, fetchRun } from "@/lib/api";
import { formatDuration, formatRelativeTime, formatValue } from "@/lib/format";
import { useContinuations, useMetricNames } from "@/lib/queries";
import type { GitInfo, SystemInfo } from "@/lib/types";

export function RunPage() {
  const { runId } = useParams({ strict: false }) as { runId: string };

  // Everything on the page polls only while the last fetched run says "running"; the poll that
  // reports another status is the last one.
  const { data: run, isLoading } = useQuery({
    queryKey: ["run", runId],
    queryFn: () => fetchRun(runId),
    refetchInterval: (q) => (q.state.data?.status === "running" ? 3000 : false),
  });
  const isRunning = run?.status === "running";

  const { data: latest } = useQuery({
    queryKey: ["metrics", "latest", runId],
    queryFn: () => fetchLatestMetrics(runId),
    refetchInterval: isRunning ? 3000 : false,
  });
  const continuations = useContinuations(runId, isRunning);
  // The names, and then the first metric's series, are asked for together with the run rather
  // than after it, so that the first chart is drawn sooner.
  const firstMetric = useMetricNames(runId, isRunning).data?.[0];
  const queryClient = useQueryClient();
  useEffect(() => {
    if (firstMetric !== undefined) {
      void queryClient.prefetchQuery({
        queryKey: ["metrics", "series", runId, firstMetric],
        queryFn: () => fetchMetricSeries(runId, firstMetric),
      });
    }
  }, [queryClient, runId, firstMetric]);

  if (isLoading) {
    return (
      <div className="space-y-6">
        <Skeleton className="h-10 w-64" />
        <Skeleton className="h-64" />
      </div>
    );
  }
  if (!run) {
    return <div className="py-12 text-center text-muted-foreground">Run not found</div>;
  }

  const latestEntries = Object.entries(latest ?? {}).slice(0, 4);
  const hasConfig = run.config !== undefined && run.config !== null && Object.keys(run.config).length > 0;

  return (
    <div className="space-y-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0 space-y-1">
          <div className="flex flex-wrap items-center gap-3">
            <h1 className="break-all text-3xl font-bold">{run.name}</h1>
            <RunStatusBadge status={run.status} />
          </div>
          {run.description && <p className="text-muted-foreground">{run.description}</p>}
          <div className="flex items-center gap-4 text-sm text-muted-foreground">
            <span>Started {formatRelativeTime(run.started_at)}</span>
            {run.duration_seconds !== undefined && run.duration_seconds !== null && (
              <span className="flex items-center gap-1">
                <Clock className="h-4 w-4" />
                {formatDuration(run.duration_seconds)}
              </span>
            )}
          </div>
        </div>
        {(run.tags?.length ?? 0) > 0 && (
          <div className="flex flex-wrap gap-1">
            {run.tags!.map((t, i) => (
              <Badge key={`${i}-${t}`} variant="outline">
                {t}
              </Badge>
            ))}
          </div>
        )}
      </div>

      {latestEntries.length > 0 && (
        <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-4">
          {latestEntries.map(([name, value]) => (
            <Card key={name} data-testid="latest-card">
              <CardContent className="pt-6">
                <div className="truncate text-sm text-muted-foreground" title={name}>
                  {name}
                </div>
                <div className="text-2xl font-bold" data-metric={name}>
                  {formatValue(value)}
                </div>
              </CardContent>
            </Card>
          ))}
        </div>
      )}

      <Tabs defaultValue="metrics">
        <TabsList>
          <TabsTrigger value="metrics">Metrics</TabsTrigger>
          <TabsTrigger value="config">Config</TabsTrigger>
          {continuations.length > 0 && (
            <TabsTrigger value="continuations">
              <RotateCcw className="h-4 w-4" />
              Continuations ({continuations.length})
            </TabsTrigger>
          )}
          <TabsTrigger value="system">System</TabsTrigger>
        </TabsList>
        <TabsContent value="metrics">
          <MetricsPanel runId={runId} isRunning={isRunning} continuations={continuations} />
        </TabsContent>
        <TabsContent value="config">
          <Card>
            <CardHeader>
              <CardTitle>Hyperparameters</CardTitle>
            </CardHeader>
            <CardContent>
              {hasConfig ? (
                <pre className="overflow-auto rounded-md bg-muted p-4 text-sm">{JSON.stringify(run.config, null, 2)}</pre>
              ) : (
                <p className="text-muted-foreground">No configuration logged</p>
              )}
            </CardContent>
          </Card>
        </TabsContent>
        {continuations.length > 0 && (
          <TabsContent value="continuations">
            <ContinuationTimeline continuations={continuations} />
          </TabsContent>
        )}
        <TabsContent value="system">
          <div className="grid gap-4 md:grid-cols-2">
            {run.git_info && <GitInfoCard git={run.git_info} />}
            {run.system_info && <SystemInfoCard info={run.system_info} />}
          </div>
        </TabsContent>
      </Tabs>
    </div>
  );
}

function InfoRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 text-sm">
      <span className="text-muted-foreground">{label}</span>
      <span className="min-w-0 truncate text-right">{children}</span>
    </div>
  );
}

function GitInfoCard({ git }: { git: GitInfo }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-base">
          <GitBranch className="h-4 w-4" />
          Git Info
        </CardTitle>
      </CardHeader>
      <CardContent className="space-y-2">
        {git.branch && (
          <InfoRow label="Branch">
            <span className="font-mono">{git.branch}</span>
          </InfoRow>
        )}
        {git.commit && (
          <InfoRow label="Commit">
            <span className="font-mono">{git.commit.slice(0, 7)}</span>
          </InfoRow>
        )}
        {git.dirty !== undefined && git.dirty !== null && (
          <InfoRow label="Dirty">
            {git.dirty ? (
              <Badge variant="outline" className="border-transparent bg-yellow-100 text-yellow-800">
                Yes
              </Badge>
            ) : (
              <Badge variant="outline" className="border-transparent bg-green-100 text-green-800">
                No
              </Badge>
            )}
          </InfoRow>
        )}
        {git.message && (
          <div className="border-t pt-2 text-sm">
            <div className="text-muted-foreground">Message</div>
            <div className="whitespace-pre-wrap break-words">{git.message}</div>
          </div>
        )}
      </CardContent>
    </Card>
  );
}

function SystemInfoCard({ info }: { info: SystemInfo }) {
  const gpus = info.gpu_info ?? [];
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-base">
          <Server className="h-4 w-4" />
          System Info
        </CardTitle>
      </CardHeader>
      <CardContent className="space-y-2">
        {info.hostname && <InfoRow label="Host">{info.hostname}</InfoRow>}
        {info.os && <InfoRow label="OS">{info.os}</InfoRow>}
        {info.python_version && <InfoRow label="Python">{info.python_version}</InfoRow>}
        {!!info.cpu_count && <InfoRow label="CPUs">{info.cpu_count}</InfoRow>}
        {!!info.memory_gb && <InfoRow label="Memory">{info.memory_gb.toFixed(1)} GB</InfoRow>}
        {gpus.length > 0 && (
          <div className="border-t pt-2 text-sm">
            <div className="text-muted-foreground">GPUs</div>
            <ul className="list-inside list-disc">
              {gpus.map((g, i) => (
                <li key={i}>{g}</li>
              ))}
            </ul>
          </div>
        )}
      </CardContent>
    </Card>
  );
}
