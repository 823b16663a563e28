// Records of the local API, as the server writes them.

export interface ServerConfig {
  mode: string;
  version: string;
  logdir?: string;
  features: { auth: boolean; teams: boolean; apiKeys: boolean; realtime: boolean };
}

export interface Project {
  slug: string;
  name: string;
  run_count: number;
  last_updated: string;
}

export interface GitInfo {
  commit?: string;
  branch?: string;
  remote?: string;
  dirty?: boolean;
  message?: string;
}

export interface SystemInfo {
  hostname?: string;
  os?: string;
  python_version?: string;
  gpu_info?: string[];
  cpu_count?: number;
  memory_gb?: number;
}

export type ConfigObject = Record<string, unknown>;

export interface Run {
  id: string;
  app_id: string;
  user_id: string;
  name: string;
  status: string;
  description?: string;
  tags?: string[];
  git_info?: GitInfo;
  system_info?: SystemInfo;
  config?: ConfigObject;
  error_message?: string;
  started_at: string;
  ended_at?: string;
  duration_seconds?: number;
  created_at: string;
  latest_metrics?: Record<string, number | null>;
}

/** One sample of a metric series; a non-finite value arrives as null. */
export interface ApiPoint {
  step: number;
  value: number | null;
  time: string;
}

export interface Continuation {
  id: string;
  run_id: string;
  step: number;
  timestamp: string;
  config_before?: ConfigObject;
  config_after?: ConfigObject;
  note?: string;
  git_info?: GitInfo;
  system_info?: SystemInfo;
  created_at: string;
}
