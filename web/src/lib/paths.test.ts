import { describe, expect, it } from "vitest";
import { projectSlugFromPath, runIdInPath } from "./paths";

describe("runIdInPath", () => {
  it.each([
    ["/runs/abc", "abc"],
    ["/runs/abc/extra", "abc"],
    ["/runs/", ""],
    ["/projects", null],
    ["/projects/demo", null],
  ])("%s -> %s", (path, want) => {
    expect(runIdInPath(path)).toBe(want);
  });
});

describe("projectSlugFromPath", () => {
  it.each([
    ["/projects/demo", "demo"],
    ["/projects/my%20project", "my%20project"], // kept encoded
    ["/projects/demo/", "demo"],
    ["/projects/", ""],
  ])("%s -> %s", (path, want) => {
    expect(projectSlugFromPath(path)).toBe(want);
  });
});
