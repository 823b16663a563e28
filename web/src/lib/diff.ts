// Configuration changes between before and after a continuation, top-level keys only.
import type { ConfigObject } from "./types";

export type ConfigChangeType = "added" | "removed" | "modified";

export interface ConfigChange {
  key: string;
  type: ConfigChangeType;
  before?: unknown;
  after?: unknown;
}

/**
 * Lists the top-level keys whose values differ, compared by compact JSON text (the server
 * writes object members sorted, so equal content gives equal text), sorted by key with the
 * locale-aware comparison.
 */
export function diffConfigs(before?: ConfigObject | null, after?: ConfigObject | null): ConfigChange[] {
  const oldCfg = before ?? {};
  const newCfg = after ?? {};
  const changes: ConfigChange[] = [];
  for (const key of Object.keys(oldCfg)) {
    if (Object.prototype.hasOwnProperty.call(newCfg, key)) {
      if (JSON.stringify(oldCfg[key]) !== JSON.stringify(newCfg[key])) {
        changes.push({ key, type: "modified", before: oldCfg[key], after: newCfg[key] });
      }
    } else {
      changes.push({ key, type: "removed", before: oldCfg[key] });
    }
  }
  for (const key of Object.keys(newCfg)) {
    if (!Object.prototype.hasOwnProperty.call(oldCfg, key)) {
      changes.push({ key, type: "added", after: newCfg[key] });
    }
  }
  return changes.sort((a, b) => a.key.localeCompare(b.key));
}

/** Text of a configuration value: "null" when absent, compact JSON for objects and lists. */
export function formatDiffValue(value: unknown): string {
  if (value === undefined || value === null) return "null";
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}
