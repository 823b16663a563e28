import { useEffect, useRef, useState, type ReactNode } from "react";
import { useRouterState } from "@tanstack/react-router";
import { Activity, ChevronLeft, FolderOpen } from "lucide-react";
import { Button } from "@/components/ui/button";
import { fetchActiveRun } from "@/lib/api";
import { runIdInPath } from "@/lib/paths";
import { useConfigStore } from "@/lib/config";
import { cn } from "@/lib/utils";

const ACTIVE_RUN_POLL_MS = 2000;

/**
 * Follows the run that an outside client marked active: whenever the server reports a new
 * non-empty active run, the browser loads its page (unless it is already there).
 */
function useActiveRunFollower(pathname: string) {
  // Empty at every page load; kept across path changes within one load.
  const lastSeen = useRef("");
  useEffect(() => {
    let stopped = false;
    const poll = async () => {
      let runId: string;
      try {
        runId = await fetchActiveRun();
      } catch {
        return; // try again at the next poll
      }
      if (stopped || !runId || runId === lastSeen.current) return;
      lastSeen.current = runId;
      if (runIdInPath(window.location.pathname) !== runId) {
        window.location.href = `/runs/${runId}`;
      }
    };
    void poll();
    const timer = window.setInterval(() => void poll(), ACTIVE_RUN_POLL_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [pathname]);
}

function goToProjects() {
  window.location.href = "/projects";
}

/** The frame of every local page: side bar, header with mode and version, scrolling content. */
export function LocalLayout({ children }: { children: ReactNode }) {
  const config = useConfigStore((s) => s.config);
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const [collapsed, setCollapsed] = useState(false);
  useActiveRunFollower(pathname);

  const onProjects = pathname.startsWith("/projects");
  return (
    <div className="flex h-screen overflow-hidden bg-background">
      <aside
        className={cn(
          "flex shrink-0 flex-col border-r bg-muted/40 transition-[width] duration-300",
          collapsed ? "w-16" : "w-64",
        )}
        data-collapsed={collapsed}
      >
        <div className="flex h-14 items-center border-b px-3">
          <button
            type="button"
            onClick={goToProjects}
            className="flex cursor-pointer items-center gap-2 overflow-hidden rounded-md p-2 hover:bg-accent"
            aria-label="Zephyrloom home"
          >
            <Activity className="h-6 w-6 shrink-0" />
            {!collapsed && <span className="truncate font-semibold">Zephyrloom</span>}
          </button>
        </div>
        <nav className="flex-1 space-y-1 p-2">
          <Button
            variant={onProjects ? "secondary" : "ghost"}
            className={cn("w-full", collapsed ? "justify-center px-0" : "justify-start")}
            onClick={goToProjects}
            aria-label="Projects"
          >
            <FolderOpen />
            {!collapsed && <span>Projects</span>}
          </Button>
        </nav>
        {!collapsed && config?.logdir && (
          <div className="border-t px-4 py-3">
            <div className="text-xs font-medium text-muted-foreground">Log Directory</div>
            <div className="truncate text-xs" title={config.logdir}>
              {config.logdir}
            </div>
          </div>
        )}
        <div className="flex justify-end border-t p-2">
          <Button
            variant="ghost"
            size="icon"
            onClick={() => setCollapsed((c) => !c)}
            aria-label={collapsed ? "Expand sidebar" : "Collapse sidebar"}
          >
            <ChevronLeft className={cn("transition-transform duration-300", collapsed && "rotate-180")} />
          </Button>
        </div>
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-14 shrink-0 items-center justify-between border-b px-6">
          <span className="rounded-full bg-primary/10 px-2.5 py-0.5 text-xs font-medium text-primary">
            Local Mode
          </span>
          <span className="text-xs text-muted-foreground">v{config?.version || "0.1.0"}</span>
        </header>
        <main className="flex-1 overflow-auto p-6">{children}</main>
      </div>
    </div>
  );
}
