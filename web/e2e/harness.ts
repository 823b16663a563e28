// Shared set-up of the browser tests: fixture log directories written by the Python writer,
// the real `zephyrloom serve` on a free port, and Debian's Chromium driven by playwright-core.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext } from "playwright-core";
import { preview, type PreviewServer } from "vite";

export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const REPO_DIR = path.resolve(WEB_DIR, "..");
export const BIN = process.env.ZEPHYRLOOM_BIN
  ? path.resolve(WEB_DIR, process.env.ZEPHYRLOOM_BIN)
  : path.resolve(WEB_DIR, "../build/zephyrloom");
export const SCREENSHOT_DIR = path.resolve(REPO_DIR, "build/e2e-screenshots");
const CHROMIUM = process.env.CHROMIUM_BIN ?? "/usr/bin/chromium";
const FIXTURE = path.join(WEB_DIR, "e2e/fixture.py");
const PYTHON_ENV = { ...process.env, PYTHONPATH: path.join(REPO_DIR, "python") };

export function tempDir(prefix: string): string {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

/** Writes the fixed fixture runs into `logdir`; returns their identifiers by "project/name". */
export function writeFixture(logdir: string): Record<string, string> {
  const r = spawnSync("python3", [FIXTURE, logdir], { env: PYTHON_ENV, encoding: "utf8" });
  if (r.status !== 0) throw new Error(`fixture writer failed: ${r.stderr}`);
  return JSON.parse(r.stdout) as Record<string, string>;
}

/** Starts a writer that keeps logging to a running run; resolves with the run id once it exists. */
export function startLiveWriter(logdir: string): Promise<{ id: string; proc: ChildProcess; done: Promise<void> }> {
  const proc = spawn("python3", [FIXTURE, logdir, "--live"], { env: PYTHON_ENV });
  let out = "";
  let err = "";
  proc.stderr!.on("data", (d: Buffer) => (err += d.toString()));
  const done = new Promise<void>((resolve, reject) =>
    proc.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`live writer exited ${code}: ${err}`)))),
  );
  return new Promise((resolve, reject) => {
    proc.stdout!.on("data", (d: Buffer) => {
      out += d.toString();
      const m = /started (\S+)/.exec(out);
      if (m) resolve({ id: m[1], proc, done });
    });
    done.catch(reject);
  });
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const addr = srv.address();
      srv.close(() => (typeof addr === "object" && addr ? resolve(addr.port) : reject(new Error("no port"))));
    });
  });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface Viewer {
  /** Address of the pages (the executable itself, or a preview server in front of it). */
  base: string;
  /** Address of the executable's API. */
  api: string;
  /** How the pages are served: "embedded" by the executable, or "preview" of web/dist. */
  served: "embedded" | "preview";
  stop: () => Promise<void>;
}

/**
 * Runs `zephyrloom serve` on `logdir`. When the executable was built without the viewer (it then
 * answers "/" with its status page), or E2E_WEB=dist asks for it, web/dist is served by a Vite
 * preview server that forwards the API to it, so the pages still talk to the real server.
 */
export async function startViewer(logdir: string): Promise<Viewer> {
  if (!existsSync(BIN)) throw new Error(`zephyrloom executable not found at ${BIN} (set ZEPHYRLOOM_BIN)`);
  const port = await freePort();
  const proc = spawn(BIN, ["serve", "--open=false", "--port", String(port), "--logdir", logdir], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  proc.stderr!.on("data", (d: Buffer) => (log += d.toString()));
  const api = `http://localhost:${port}`;
  const stopServer = async () => {
    if (proc.exitCode === null) {
      proc.kill("SIGTERM");
      await Promise.race([new Promise((r) => proc.once("exit", r)), sleep(6000)]);
      if (proc.exitCode === null) proc.kill("SIGKILL");
    }
  };

  const deadline = Date.now() + 15_000;
  for (;;) {
    try {
      const res = await fetch(`${api}/api/v1/config`);
      if (res.ok) break;
    } catch {
      // not listening yet
    }
    if (proc.exitCode !== null || Date.now() > deadline) {
      await stopServer();
      throw new Error(`zephyrloom serve did not answer /api/v1/config:\n${log}`);
    }
    await sleep(100);
  }

  // E2E_WEB=dist serves the current web/dist in front of the executable even when it embeds a
  // viewer, to try viewer changes without rebuilding the executable.
  const shell = await (await fetch(`${api}/`)).text();
  if (shell.includes('<div id="root"></div>') && process.env.E2E_WEB !== "dist") {
    return { base: api, api, served: "embedded", stop: stopServer };
  }
  let server: PreviewServer;
  try {
    server = await preview({
      root: WEB_DIR,
      configFile: path.join(WEB_DIR, "vite.config.ts"),
      logLevel: "silent",
      preview: {
        port: await freePort(),
        strictPort: true,
        host: "localhost",
        proxy: { "/api": { target: api }, "/health": { target: api } },
      },
    });
  } catch (e) {
    await stopServer();
    throw e;
  }
  const base = server.resolvedUrls!.local[0].replace(/\/$/, "");
  return {
    base,
    api,
    served: "preview",
    stop: async () => {
      await server.close();
      await stopServer();
    },
  };
}

/** Debian's Chromium, headless, with a fresh profile; never a downloaded browser. */
export async function launchBrowser(): Promise<{ context: BrowserContext; close: () => Promise<void> }> {
  const profile = tempDir("zl-chromium-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1400, height: 900 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function screenshotPath(name: string): string {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  return path.join(SCREENSHOT_DIR, `${name}.png`);
}

export async function postActiveRun(api: string, runId: string): Promise<void> {
  const res = await fetch(`${api}/api/v1/active-run`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ run_id: runId }),
  });
  if (!res.ok) throw new Error(`POST /active-run answered ${res.status}`);
}
