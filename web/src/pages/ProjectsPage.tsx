import { useQuery } from "@tanstack/react-query";
import { Activity, FolderOpen } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Skeleton } from "@/components/ui/skeleton";
import { fetchProjects } from "@/lib/api";
import { formatRelativeTime, pluralRuns } from "@/lib/format";

const QUICKSTART = `from zephyrloom import Run

with Run(project="my-project") as run:
    run.log_metrics({"loss": 0.5}, step=0)`;

export function ProjectsPage() {
  const { data: projects, isLoading } = useQuery({
    queryKey: ["projects"],
    queryFn: fetchProjects,
    refetchInterval: 5000,
  });

  if (isLoading) {
    return (
      <div className="space-y-6">
        <Skeleton className="h-10 w-48" />
        <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-3">
          {[0, 1, 2].map((i) => (
            <Skeleton key={i} className="h-32" />
          ))}
        </div>
      </div>
    );
  }

  const list = projects ?? [];
  return (
    <div className="space-y-6">
      <div>
        <h1 className="text-3xl font-bold">Projects</h1>
        <p className="text-muted-foreground">View and monitor your ML experiments</p>
      </div>
      {list.length === 0 ? (
        <Card>
          <CardContent className="flex flex-col items-center py-12 text-center">
            <FolderOpen className="mb-4 h-12 w-12 text-muted-foreground" />
            <h3 className="mb-2 text-lg font-semibold">No projects yet</h3>
            <p className="mb-4 max-w-md text-muted-foreground">
              Start logging metrics from your Python code to see them here.
            </p>
            <pre className="max-w-full overflow-x-auto rounded-md bg-muted p-4 text-left text-sm">{QUICKSTART}</pre>
          </CardContent>
        </Card>
      ) : (
        <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-3">
          {list.map((p) => (
            <a key={p.slug} href={`/projects/${encodeURIComponent(p.slug)}`} className="block" data-project={p.slug}>
              <Card className="cursor-pointer transition-colors hover:bg-muted/50">
                <CardHeader>
                  <CardTitle className="flex items-center gap-2">
                    <Activity className="h-5 w-5 shrink-0" />
                    <span className="truncate">{p.name}</span>
                  </CardTitle>
                </CardHeader>
                <CardContent>
                  <div className="flex items-center justify-between text-sm">
                    <Badge variant="secondary">{pluralRuns(p.run_count)}</Badge>
                    <span className="text-muted-foreground">{formatRelativeTime(p.last_updated)}</span>
                  </div>
                </CardContent>
              </Card>
            </a>
          ))}
        </div>
      )}
    </div>
  );
}
