import { Minus, Pencil, Plus } from "lucide-react";
import { formatDiffValue, type ConfigChange } from "@/lib/diff";

const GREEN = { color: "rgb(22, 163, 74)", backgroundColor: "#22c55e1a", borderColor: "#22c55e4d" };
const RED = { color: "rgb(220, 38, 38)", backgroundColor: "#ef44441a", borderColor: "#ef44444d" };
const YELLOW = { color: "rgb(202, 138, 4)", backgroundColor: "#eab3081a", borderColor: "#eab3084d" };

const badge = "inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs font-semibold";
const code = "rounded px-1.5 py-0.5 font-mono text-xs";

/** One configuration change: added in green, removed in red, modified in yellow with old → new. */
export function ConfigDiffRow({ change }: { change: ConfigChange }) {
  switch (change.type) {
    case "added":
      return (
        <div className="flex items-center gap-2 text-sm" data-change="added">
          <span className={badge} style={GREEN}>
            <Plus className="h-3 w-3" />
            {change.key}
          </span>
          <span className="text-muted-foreground">=</span>
          <code className={code} style={{ color: GREEN.color, backgroundColor: GREEN.backgroundColor }}>
            {formatDiffValue(change.after)}
          </code>
        </div>
      );
    case "removed":
      return (
        <div className="flex items-center gap-2 text-sm" data-change="removed">
          <span className={badge} style={RED}>
            <Minus className="h-3 w-3" />
            {change.key}
          </span>
          <span className="text-muted-foreground line-through">{formatDiffValue(change.before)}</span>
        </div>
      );
    case "modified":
      return (
        <div className="flex flex-wrap items-center gap-2 text-sm" data-change="modified">
          <span className={badge} style={YELLOW}>
            <Pencil className="h-3 w-3" />
            {change.key}
          </span>
          <code className={`${code} line-through`} style={{ color: RED.color, backgroundColor: RED.backgroundColor }}>
            {formatDiffValue(change.before)}
          </code>
          <span className="text-muted-foreground">→</span>
          <code className={code} style={{ color: GREEN.color, backgroundColor: GREEN.backgroundColor }}>
            {formatDiffValue(change.after)}
          </code>
        </div>
      );
  }
}
