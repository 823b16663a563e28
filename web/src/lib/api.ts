import axios from "axios";
import { useAuthStore } from "./auth";
import type { ApiPoint, Continuation, Project, Run } from "./types";

/** Every API request of the viewer goes through this client, to "/api/v1" of the page's origin. */
export const apiClient = axios.create({
  baseURL: "/api/v1",
  headers: { "Content-Type": "application/json" },
});

apiClient.interceptors.request.use((request) => {
  const token = useAuthStore.getState().accessToken;
  if (token) request.headers.set("Authorization", `Bearer ${token}`);
  return request;
});

apiClient.interceptors.response.use(
  (response) => response,
  (error: unknown) => {
    if (axios.isAxiosError(error) && error.response?.status === 401) {
      useAuthStore.getState().clearAuth();
      window.location.href = "/login";
    }
    return Promise.reject(error);
  },
);

// Reads of the local API. The server answers null where it found no list; that counts as empty.

export async function fetchProjects(): Promise<Project[]> {
  const { data } = await apiClient.get<{ projects: Project[] | null }>("/projects");
  return data?.projects ?? [];
}

/** `slug` is used exactly as it stands in the address (still percent-encoded). */
export async function fetchProjectRuns(slug: string): Promise<Run[]> {
  const { data } = await apiClient.get<Run[] | null>(`/projects/${slug}/runs`);
  return data ?? [];
}

export async function fetchRun(id: string): Promise<Run> {
  const { data } = await apiClient.get<Run>(`/runs/${id}`);
  return data;
}

export async function fetchLatestMetrics(id: string): Promise<Record<string, number | null>> {
  const { data } = await apiClient.get<Record<string, number | null> | null>(`/runs/${id}/metrics/latest`);
  return data ?? {};
}

export async function fetchMetricNames(id: string): Promise<string[]> {
  const { data } = await apiClient.get<{ metrics: string[] | null }>(`/runs/${id}/metrics`);
  return data?.metrics ?? [];
}

export async function fetchMetricSeries(id: string, name: string): Promise<ApiPoint[]> {
  const { data } = await apiClient.get<{ points: ApiPoint[] | null }>(
    `/runs/${id}/metrics/${encodeURIComponent(name)}`,
    { params: { max_points: 1000 } },
  );
  return data?.points ?? [];
}

export async function fetchContinuations(id: string): Promise<Continuation[]> {
  const { data } = await apiClient.get<{ continuations: Continuation[] | null }>(`/runs/${id}/continuations`);
  return data?.continuations ?? [];
}

export async function fetchActiveRun(): Promise<string> {
  const { data } = await apiClient.get<{ run_id?: string }>("/active-run");
  return data?.run_id ?? "";
}
