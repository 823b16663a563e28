// Display helpers shared by every page. Values may arrive as null: the server writes a
// non-finite sample (NaN, ±Inf) as null, and such a value is shown as "-".

/** Short form of a count: 1.5K, 2.0M; numbers below 1000 (and all negative ones) unchanged. */
export function formatCount(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(n);
}

/** A metric value with a precision that suits its magnitude; "-" when there is no finite value. */
export function formatValue(v: number | null | undefined): string {
  if (v === null || v === undefined || !Number.isFinite(v)) return "-";
  const a = Math.abs(v);
  if (a < 0.001) return v.toExponential(2);
  if (a < 1) return v.toFixed(4);
  if (a < 100) return v.toFixed(2);
  return formatCount(Math.round(v));
}

/** A duration in seconds as "45s", "2m 6s" or "1h 2m". */
export function formatDuration(s: number): string {
  if (s < 60) return `${Math.round(s)}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${Math.round(s % 60)}s`;
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

/** How long ago a time was ("just now", "5m ago", ...), or its local date after a week. */
export function formatRelativeTime(t: string, now: number = Date.now()): string {
  const then = Date.parse(t);
  if (Number.isNaN(then)) return "-";
  const seconds = Math.floor((now - then) / 1000);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (seconds < 60) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  if (hours < 24) return `${hours}h ago`;
  if (days < 7) return `${days}d ago`;
  return new Date(then).toLocaleDateString();
}

/** "1 run", "0 runs", "2 runs". */
export function pluralRuns(n: number): string {
  return `${n} run${n === 1 ? "" : "s"}`;
}
