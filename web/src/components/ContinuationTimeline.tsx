import { GitBranch, RotateCcw } from "lucide-react";
import { ConfigDiffRow } from "@/components/ConfigDiffRow";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { diffConfigs } from "@/lib/diff";
import { formatRelativeTime } from "@/lib/format";
import type { Continuation } from "@/lib/types";

/** The continuations of a run, in file order, each with its note, config changes and commit. */
export function ContinuationTimeline({ continuations }: { continuations: Continuation[] }) {
  if (continuations.length === 0) {
    return (
      <Card>
        <CardContent className="py-8 text-center text-muted-foreground">
          No continuations - this run has not been resumed
        </CardContent>
      </Card>
    );
  }
  return (
    <div className="space-y-4">
      {continuations.map((c, i) => {
        const changes = diffConfigs(c.config_before, c.config_after);
        return (
          <Card key={c.id || i} data-testid="continuation">
            <CardHeader className="flex flex-row items-center justify-between space-y-0 pb-3">
              <CardTitle className="flex items-center gap-2 text-base">
                <RotateCcw className="h-4 w-4" />
                Continuation {i + 1}
              </CardTitle>
              <span className="text-sm text-muted-foreground">
                Step {c.step} • {formatRelativeTime(c.timestamp)}
              </span>
            </CardHeader>
            <CardContent className="space-y-3">
              {c.note && (
                <div className="rounded-md bg-muted/50 p-3 text-sm">
                  <span className="font-medium">Note:</span> {c.note}
                </div>
              )}
              {changes.length > 0 ? (
                <div className="space-y-2">
                  <h4 className="text-sm font-medium">Config Changes</h4>
                  {changes.map((ch) => (
                    <ConfigDiffRow key={ch.key} change={ch} />
                  ))}
                </div>
              ) : (
                <p className="text-sm text-muted-foreground">No config changes</p>
              )}
              {c.git_info?.commit && (
                <div className="flex items-center gap-2 text-sm text-muted-foreground">
                  <GitBranch className="h-4 w-4" />
                  <span>{c.git_info.branch}</span>
                  <span className="font-mono">{c.git_info.commit.slice(0, 7)}</span>
                </div>
              )}
            </CardContent>
          </Card>
        );
      })}
    </div>
  );
}
