// The viewer in a real browser against the real executable and a log directory written by the
// Python writer package.
import { gzipSync } from "node:zlib";
import { rmSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import {
  launchBrowser,
  postActiveRun,
  screenshotPath,
  startLiveWriter,
  startViewer,
  tempDir,
  writeFixture,
  type Viewer,
} from "./harness";

let logdir: string;
let ids: Record<string, string>;
let viewer: Viewer;
let browser: Awaited<ReturnType<typeof launchBrowser>>;
let context: BrowserContext;

beforeAll(async () => {
  logdir = tempDir("zl-e2e-logs-");
  ids = writeFixture(logdir);
  viewer = await startViewer(logdir);
  console.log(`viewer pages served ${viewer.served === "embedded" ? "by the executable" : "by vite preview"} at ${viewer.base}`);
  browser = await launchBrowser();
  context = browser.context;
});

afterAll(async () => {
  await browser?.close();
  await viewer?.stop();
  if (logdir) rmSync(logdir, { recursive: true, force: true });
});

async function open(path: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(viewer.base + path);
  return page;
}

const chartCurves = (page: Page) => page.locator('[data-testid="metric-chart"] path.recharts-line-curve');

describe("shell", () => {
  it("sends / to /projects by a full page load and shows the frame", async () => {
    const page = await open("/");
    await page.waitForURL(/\/projects$/);
    await expect.poll(() => page.getByRole("heading", { name: "Projects", exact: true }).count()).toBe(1);
    expect(await page.getByText("Local Mode", { exact: true }).count()).toBe(1);
    expect(await page.getByText("v0.1.0", { exact: true }).count()).toBe(1);
    // The log directory is shown, cut off, with the full path as its tooltip.
    expect(await page.getByTitle(logdir, { exact: true }).count()).toBe(1);

    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    await expect.poll(() => page.getByText("Log Directory").count()).toBe(0);
    expect(await page.getByText("Zephyrloom", { exact: true }).count()).toBe(0);
    await page.getByRole("button", { name: "Expand sidebar" }).click();
    await expect.poll(() => page.getByText("Log Directory").count()).toBe(1);
    await page.close();
  });

  it("waits for the configuration, and without one acts as hosted: guarded pages go to /login", async () => {
    const page = await context.newPage();
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    await page.route("**/api/v1/config", async (route) => {
      await held;
      await route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"boom"}' });
    });
    await page.goto(`${viewer.base}/runs/${ids["vision/run-0"]}`, { waitUntil: "domcontentloaded" });
    await page.getByText("Loading...", { exact: true }).waitFor();
    release();
    await page.waitForURL(/\/login$/);
    await page.getByText("Sign-in needs the hosted service.").waitFor();
    // "/" goes to the dashboard in hosted mode, which is guarded as well.
    await page.goto(`${viewer.base}/`);
    await page.waitForURL(/\/login$/);
    await page.close();
  });

  it("shows the hosted-service notice on /login", async () => {
    const page = await open("/login");
    await page.getByText("Sign-in needs the hosted service.").waitFor();
    await page.screenshot({ path: screenshotPath("login") });
    await page.close();
  });
});

describe("projects", () => {
  it("lists the projects with run counts and links to each", async () => {
    const page = await open("/projects");
    const vision = page.locator('a[data-project="vision"]');
    await vision.waitFor();
    expect(await vision.innerText()).toContain("6 runs");
    expect(await page.locator('a[data-project="markup"]').innerText()).toContain("1 run");
    expect(await page.locator("a[data-project]").count()).toBe(6);
    await page.screenshot({ path: screenshotPath("projects"), fullPage: true });

    await vision.click();
    await page.waitForURL(/\/projects\/vision$/);
    await page.getByRole("heading", { name: "vision" }).waitFor();
    await page.close();
  });

  it("keeps a slug with a blank encoded and still finds its runs", async () => {
    const page = await open("/projects");
    await page.locator('a[data-project="my project"]').click();
    await page.waitForURL(/\/projects\/my%20project$/);
    await page.getByRole("heading", { name: "my%20project" }).waitFor();
    await page.getByRole("link", { name: "spaced" }).waitFor();
    expect(await page.getByText("1 run", { exact: true }).count()).toBe(1);
    await page.close();
  });

  it("shows how to start logging when there is no project", async () => {
    const empty = tempDir("zl-e2e-empty-");
    const emptyViewer = await startViewer(empty);
    const page = await context.newPage();
    try {
      await page.goto(emptyViewer.base + "/projects");
      await page.getByText("No projects yet").waitFor();
      const snippet = await page.locator("pre").innerText();
      expect(snippet).toBe(
        'from zephyrloom import Run\n\nwith Run(project="my-project") as run:\n    run.log_metrics({"loss": 0.5}, step=0)',
      );
      await page.screenshot({ path: screenshotPath("projects-empty") });
    } finally {
      await page.close();
      await emptyViewer.stop();
      rmSync(empty, { recursive: true, force: true });
    }
  });
});

describe("project page", () => {
  it("selects at most five runs, compares two and highlights one from the legend", async () => {
    const page = await open("/projects/vision");
    await page.getByRole("link", { name: "run-0" }).waitFor();
    expect(await page.getByText("6 runs", { exact: true }).count()).toBe(1);

    // Tags: three badges and "+2" for the run with five tags; branch after the name.
    const row0 = page.locator(`tr[data-run-id="${ids["vision/run-0"]}"]`);
    expect(await row0.innerText()).toMatch(/a\s+b\s+c\s+\+2/);
    expect(await row0.innerText()).toContain("main");

    const box = (name: string) => page.getByRole("checkbox", { name: `Select ${name}` });
    for (const name of ["run-0", "run-1", "run-2", "run-3", "run-4"]) await box(name).click();
    expect(await page.getByText("5 selected").count()).toBe(1);
    expect(await box("run-5").isDisabled()).toBe(true);
    await box("run-4").click();
    expect(await box("run-5").isDisabled()).toBe(false);

    await page.getByRole("button", { name: "Clear" }).click();
    expect(await page.getByText("selected").count()).toBe(0);

    // One run: the comparison asks for a second.
    await box("run-2").click();
    expect(await page.getByText("1 selected").count()).toBe(1);
    await page.getByRole("button", { name: "Compare" }).click();
    await page.getByText("Select at least 2 runs to compare").waitFor();

    // Ticking run-0 after run-2 still gives run-0 (first in the table) the first colour.
    await box("run-0").click();
    const chart = page.locator('[data-testid="comparison-chart"]');
    await chart.waitFor();
    expect(await page.getByRole("button", { name: "Hide" }).count()).toBe(1);
    // Both runs logged steps 0..199: they share 200 rows.
    expect(await chart.getAttribute("data-rows")).toBe("200");
    const orange = chart.locator('path.recharts-line-curve[stroke="hsl(25, 95%, 53%)"]');
    const green = chart.locator('path.recharts-line-curve[stroke="hsl(142, 71%, 45%)"]');
    await orange.waitFor();
    await green.waitFor();
    const legend = chart.getByRole("list", { name: "Legend" });
    expect(await legend.getByRole("button").allInnerTexts()).toEqual(["run-0", "run-2"]);

    const run2 = legend.getByRole("button", { name: "run-2" });
    await run2.click();
    expect(await run2.getAttribute("aria-pressed")).toBe("true");
    expect(await run2.evaluate((el) => getComputedStyle(el).fontWeight)).toBe("700");
    expect(await green.getAttribute("stroke-width")).toBe("3");
    expect(await orange.getAttribute("stroke-opacity")).toBe("0.4");
    // The highlighted run is drawn last (on top) and listed last.
    const lastDrawn = () => chart.locator("path.recharts-line-curve").last().getAttribute("stroke");
    expect(await lastDrawn()).toBe("hsl(142, 71%, 45%)");
    expect(await legend.getByRole("button").allInnerTexts()).toEqual(["run-0", "run-2"]);
    await legend.getByRole("button", { name: "run-0" }).click();
    expect(await legend.getByRole("button").allInnerTexts()).toEqual(["run-2", "run-0"]);
    expect(await lastDrawn()).toBe("hsl(25, 95%, 53%)");
    expect(await orange.getAttribute("stroke-width")).toBe("3");
    expect(await green.getAttribute("stroke-opacity")).toBe("0.4");
    await page.screenshot({ path: screenshotPath("project-compare"), fullPage: true });
    await legend.getByRole("button", { name: "run-0" }).click();
    expect(await legend.locator('[aria-pressed="true"]').count()).toBe(0);

    // Time mode: one shared origin (run-0 starts 120 s before run-2, both log every 10 s), so
    // the rows are the whole seconds 0, 10, ..., 2110.
    await page.getByRole("tab", { name: "loss" }).click();
    await page.getByRole("group", { name: "X:" }).getByRole("button", { name: "Time" }).click();
    await expect.poll(() => chart.getAttribute("data-rows")).toBe("212");
    await page.close();
  });
});

describe("run page", () => {
  it("shows header, latest values, tabs, toggles and smoothing", async () => {
    const id = ids["vision/run-0"];
    const page = await open(`/runs/${id}`);
    await page.getByRole("heading", { name: "run-0" }).waitFor();
    expect(await page.locator('[data-status="completed"]').innerText()).toBe("Completed");
    // Two metrics, two latest-value cards in name order.
    await expect.poll(() => page.locator('[data-testid="latest-card"]').count()).toBe(2);
    expect(await page.locator('[data-testid="latest-card"] div[data-metric]').evaluateAll((els) => els.map((e) => e.getAttribute("data-metric")))).toEqual(["acc", "loss"]);

    // Metrics tab: the first metric's chart, drawn with one line.
    expect(await page.getByRole("tab", { name: "acc" }).getAttribute("data-state")).toBe("active");
    await chartCurves(page).first().waitFor();
    expect(await chartCurves(page).count()).toBe(1);
    expect(await page.locator('[data-testid="metric-chart"]').getAttribute("data-points")).toBe("200");
    expect(await page.getByTestId("live").count()).toBe(0);

    // Smoothing adds the faint raw line under the smoothed one.
    const slider = page.getByRole("slider", { name: "Smoothing" });
    await slider.focus();
    await page.keyboard.press("End");
    expect(await page.getByTestId("smoothing-value").innerText()).toBe("0.99");
    await expect.poll(() => chartCurves(page).count()).toBe(2);
    expect(await chartCurves(page).first().getAttribute("stroke-opacity")).toBe("0.3");
    await page.keyboard.press("Home");
    await expect.poll(() => chartCurves(page).count()).toBe(1);
    await page.keyboard.press("ArrowRight");
    expect(await page.getByTestId("smoothing-value").innerText()).toBe("0.01");

    // Settings are shared by the metric tabs.
    await page.getByRole("group", { name: "Y:" }).getByRole("button", { name: "Log" }).click();
    await page.getByRole("tab", { name: "loss" }).click();
    expect(await page.getByRole("group", { name: "Y:" }).getByRole("button", { name: "Log" }).getAttribute("aria-pressed")).toBe("true");
    await page.getByRole("group", { name: "X:" }).getByRole("button", { name: "Time" }).click();
    const xLabels = () =>
      page.locator('[data-testid="metric-chart"] .recharts-xAxis-tick-labels text').evaluateAll((els) => els.map((e) => e.textContent));
    // 200 points 10 s apart: the axis runs from 0s to 33.2m.
    await expect.poll(async () => (await xLabels()).at(-1)).toBe("33.2m");
    expect((await xLabels())[0]).toBe("0s");
    await page.screenshot({ path: screenshotPath("run-metrics"), fullPage: true });

    await page.getByRole("tab", { name: "Config" }).click();
    await page.getByText("Hyperparameters").waitFor();
    const config = JSON.parse(await page.locator("pre").innerText());
    expect(config).toEqual({ epochs: 10, lr: 0.1, optimizer: { momentum: 0.9, name: "sgd" } });

    await page.getByRole("tab", { name: "System" }).click();
    await page.getByText("Git Info").waitFor();
    const system = await page.getByRole("tabpanel", { name: "System" }).innerText();
    for (const text of ["main", "0123456", "Yes", "tune the schedule", "trainer-1", "62.7 GB", "GPU 1"]) {
      expect(system).toContain(text);
    }
    expect(system).not.toContain("0123456789");
    await page.screenshot({ path: screenshotPath("run-system"), fullPage: true });
    // No continuations: no such tab.
    expect(await page.getByRole("tab", { name: /Continuations/ }).count()).toBe(0);
    await page.close();
  });

  it("shows Run not found for an unknown run", async () => {
    const page = await open("/runs/00000000-0000-0000-0000-000000000abc");
    await page.getByText("Run not found").waitFor({ timeout: 15_000 });
    await page.close();
  });

  it("shows a non-finite latest value as - and leaves a gap in the chart", async () => {
    const page = await open(`/runs/${ids["diverged/nan-run"]}`);
    await page.getByRole("heading", { name: "nan-run" }).waitFor();
    const loss = page.locator('div[data-metric="loss"]');
    await loss.waitFor();
    expect(await loss.innerText()).toBe("-");
    // acc has a null at step 25: its line is drawn in two pieces.
    await chartCurves(page).first().waitFor();
    expect((await chartCurves(page).first().getAttribute("d"))!.match(/M/g)).toHaveLength(2);

    await page.getByRole("tab", { name: "loss" }).click();
    await expect.poll(() => page.locator('[data-testid="metric-chart"]').getAttribute("data-points")).toBe("51");
    expect((await chartCurves(page).first().getAttribute("d"))!.match(/M/g)).toHaveLength(1);
    // The tooltip of the last point (step 50, the NaN) reads "-".
    const grid = (await page.locator('[data-testid="metric-chart"] .recharts-cartesian-grid').boundingBox())!;
    await page.mouse.move(grid.x + grid.width - 1, grid.y + grid.height / 2, { steps: 5 });
    const tip = page.locator(".recharts-tooltip-wrapper");
    await expect.poll(() => tip.innerText()).toContain("Step 50");
    expect(await tip.innerText()).toContain("Value: -");
    await page.close();
  });
});

describe("continuations", () => {
  it("marks the continuation on the chart and lists the config changes", async () => {
    const page = await open(`/runs/${ids["resumed/long-job"]}`);
    const tab = page.getByRole("tab", { name: "Continuations (1)" });
    await tab.waitFor();
    await chartCurves(page).first().waitFor();
    expect(await page.locator('[data-testid="metric-chart"]').getAttribute("data-markers")).toBe("1");
    expect(await page.locator('[data-testid="metric-chart"] .recharts-reference-line').count()).toBe(1);
    await page.screenshot({ path: screenshotPath("run-continuation-marker"), fullPage: true });

    await tab.click();
    const card = page.getByTestId("continuation");
    await card.waitFor();
    const text = await card.innerText();
    expect(text).toContain("Continuation 1");
    expect(text).toContain("Step 100");
    expect(text).toContain("Note: lowered the learning rate");
    expect(text).toContain("fedcba9");
    expect(text).not.toContain("fedcba98");
    const changes = card.locator("[data-change]");
    expect(await changes.evaluateAll((els) => els.map((e) => `${e.getAttribute("data-change")}:${(e as HTMLElement).innerText.replace(/\s+/g, " ").trim()}`))).toEqual([
      "added:batch = 32",
      "removed:epochs 10",
      "modified:lr 0.1 → 0.01",
    ]);
    await page.screenshot({ path: screenshotPath("run-continuations"), fullPage: true });
    await page.close();
  });
});

describe("logged text", () => {
  it("shows a run name with markup as text, never as HTML", async () => {
    const evil = '<img src=x onerror="window.__xss=1"><b>bold</b>';
    const page = await open(`/runs/${ids["markup/evil"]}`);
    const heading = page.getByRole("heading", { level: 1 });
    await heading.waitFor();
    expect(await heading.innerText()).toBe(evil);
    expect(await page.locator("main img, main b").count()).toBe(0);
    await page.getByRole("tab", { name: "Config" }).click();
    expect(await page.locator("pre").innerText()).toContain('"note": "<img src=x');
    await page.screenshot({ path: screenshotPath("run-markup"), fullPage: true });

    await page.goto(`${viewer.base}/projects/markup`);
    await page.getByRole("link", { name: evil }).waitFor();
    expect(await page.locator("main img, main b").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __xss?: number }).__xss)).toBeUndefined();
    await page.close();
  });
});

describe("live run", () => {
  it("gains points while the writer appends and stops polling once the run ends", async () => {
    const live = await startLiveWriter(logdir);
    const page = await open(`/runs/${live.id}`);
    try {
      await page.getByTestId("live").waitFor();
      expect(await page.locator('[data-status="running"]').innerText()).toBe("Running");
      const chart = page.locator('[data-testid="metric-chart"]');
      await chart.waitFor();
      const first = Number(await chart.getAttribute("data-points"));
      await expect.poll(async () => Number(await chart.getAttribute("data-points")), { timeout: 12_000 }).toBeGreaterThan(first);
      await page.screenshot({ path: screenshotPath("run-live") });

      await live.done;
      await page.locator('[data-status="completed"]').waitFor({ timeout: 10_000 });
      expect(await page.getByTestId("live").count()).toBe(0);
      // After the poll that reported "completed" the page asks for nothing more about the run
      // (the active-run poll of the frame goes on).
      const requests: string[] = [];
      page.on("request", (r) => {
        if (r.url().includes(`/runs/${live.id}`)) requests.push(r.url());
      });
      await page.waitForTimeout(6500);
      expect(requests).toEqual([]);
    } finally {
      live.proc.kill();
      await page.close();
    }
  });
});

describe("active run", () => {
  it("opens the run that is set active, and the next one, and ignores clearing", async () => {
    const page = await open("/projects");
    await page.getByRole("heading", { name: "Projects", exact: true }).waitFor();
    const first = ids["vision/run-1"];
    const second = ids["vision/run-2"];
    try {
      await postActiveRun(viewer.api, first);
      await page.waitForURL(new RegExp(`/runs/${first}$`), { timeout: 5000 });
      await page.getByRole("heading", { name: "run-1" }).waitFor();

      await postActiveRun(viewer.api, second);
      await page.waitForURL(new RegExp(`/runs/${second}$`), { timeout: 5000 });
      await page.getByRole("heading", { name: "run-2" }).waitFor();

      // Going back to the projects list returns to the active run at the first poll.
      await page.getByRole("button", { name: "Projects" }).click();
      await page.waitForURL(/\/projects$/);
      await page.waitForURL(new RegExp(`/runs/${second}$`), { timeout: 5000 });

      await postActiveRun(viewer.api, "");
      await page.goto(`${viewer.base}/projects`);
      await page.waitForTimeout(4500);
      expect(new URL(page.url()).pathname).toBe("/projects");
    } finally {
      await postActiveRun(viewer.api, "");
      await page.close();
    }
  });
});

describe("figures (printed, not asserted)", () => {
  it("prints the bundle sizes and the time to the first chart of a 20 x 1000 run", async () => {
    const shell = await (await fetch(`${viewer.base}/`)).text();
    const assets = [...shell.matchAll(/"(\/assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
    expect(assets.length).toBe(2);
    for (const a of assets) {
      const body = Buffer.from(await (await fetch(viewer.base + a)).arrayBuffer());
      console.log(`bundle ${a}: ${(body.length / 1024).toFixed(1)} KiB, gzip ${(gzipSync(body).length / 1024).toFixed(1)} KiB`);
    }

    const page = await context.newPage();
    // Records when the first chart line is drawn, on the page's own clock (0 = navigation start).
    await page.addInitScript(() => {
      const w = window as unknown as { __firstChartMs?: number };
      const check = () => {
        const path = document.querySelector('[data-testid="metric-chart"] path.recharts-line-curve');
        if (path && path.getAttribute("d")) {
          w.__firstChartMs = performance.now();
          return true;
        }
        return false;
      };
      new MutationObserver((_m, obs) => {
        if (check()) obs.disconnect();
      }).observe(document, { childList: true, subtree: true, attributes: true });
    });
    const times: number[] = [];
    for (let i = 0; i < 3; i++) {
      await page.goto(`${viewer.base}/runs/${ids["perf/wide"]}`);
      await page.waitForFunction(() => (window as unknown as { __firstChartMs?: number }).__firstChartMs !== undefined);
      times.push(await page.evaluate(() => (window as unknown as { __firstChartMs: number }).__firstChartMs));
    }
    expect(await page.getByRole("tab").filter({ hasText: /^m\d\d$/ }).count()).toBe(20);
    expect(await page.locator('[data-testid="metric-chart"]').getAttribute("data-points")).toBe("1000");
    await page.screenshot({ path: screenshotPath("run-20x1000"), fullPage: true });
    console.log(
      `first chart of a 20 x 1000 run: ${times.map((t) => `${Math.round(t)} ms`).join(", ")} ` +
        `(target 1000 ms; the first load has a cold cache; load average ${loadavg()[0].toFixed(2)} on ${cpus().length} cores)`,
    );
    await page.close();
  });
});
