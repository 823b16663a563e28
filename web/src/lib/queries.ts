import { useQuery } from "@tanstack/react-query";
import { fetchContinuations, fetchMetricNames } from "./api";

/**
 * A run's continuation records: empty until they arrive and when they cannot be read (no
 * retry), re-read every 5 s while the run is running. The run page and its metrics panel share
 * this cache entry.
 */
export function useContinuations(runId: string, running: boolean) {
  const { data } = useQuery({
    queryKey: ["continuations", runId],
    queryFn: () => fetchContinuations(runId),
    refetchInterval: running ? 5000 : false,
    retry: false,
  });
  return data ?? [];
}

/** A run's metric names, re-read every 2 s while the run is running. */
export function useMetricNames(runId: string, running: boolean) {
  return useQuery({
    queryKey: ["metrics", "names", runId],
    queryFn: () => fetchMetricNames(runId),
    refetchInterval: running ? 2000 : false,
  });
}
