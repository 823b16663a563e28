import { defineConfig } from "vitest/config";

// Browser tests against the real executable: one file at a time, generous time limits
// (the fixture writer, the server and Chromium all start inside the suite).
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
