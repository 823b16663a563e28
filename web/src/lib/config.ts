import { create } from "zustand";
import type { ServerConfig } from "./types";

/** Used whenever the server's configuration cannot be read: the viewer then acts as a hosted front end. */
export const defaultConfig: ServerConfig = {
  mode: "hosted",
  version: "0.1.0",
  features: { auth: true, teams: true, apiKeys: true, realtime: true },
};

interface ConfigState {
  config: ServerConfig | null;
  isLoading: boolean;
  error: string | null;
  fetchConfig: () => Promise<void>;
  isLocalMode: () => boolean;
}

export const useConfigStore = create<ConfigState>()((set, get) => ({
  config: null,
  isLoading: true,
  error: null,
  fetchConfig: async () => {
    set({ isLoading: true });
    let config: ServerConfig = defaultConfig;
    try {
      // Straight from the page's origin, not through apiClient: no token, no 401 handling.
      const res = await fetch("/api/v1/config");
      if (res.ok) config = (await res.json()) as ServerConfig;
    } catch {
      // Unreachable server or a body that is not JSON: keep the default.
    }
    set({ config, isLoading: false });
  },
  isLocalMode: () => get().config?.mode === "local",
}));
