import { describe, expect, it } from "vitest";
import { diffConfigs, formatDiffValue } from "./diff";

describe("diffConfigs", () => {
  it("lists added, removed and modified keys sorted by key", () => {
    expect(diffConfigs({ lr: 0.1, epochs: 10 }, { lr: 0.01, batch: 32 })).toEqual([
      { key: "batch", type: "added", after: 32 },
      { key: "epochs", type: "removed", before: 10 },
      { key: "lr", type: "modified", before: 0.1, after: 0.01 },
    ]);
  });

  it.each([
    ["both absent", undefined, undefined],
    ["null and empty", null, {}],
    ["equal objects", { a: 1, b: "x", c: [1, 2] }, { a: 1, b: "x", c: [1, 2] }],
  ])("finds no change: %s", (_name, before, after) => {
    expect(diffConfigs(before, after)).toEqual([]);
  });

  it("treats an absent side as empty", () => {
    expect(diffConfigs(undefined, { a: 1 })).toEqual([{ key: "a", type: "added", after: 1 }]);
    expect(diffConfigs({ a: 1 }, undefined)).toEqual([{ key: "a", type: "removed", before: 1 }]);
  });

  it("reports a nested change as the whole top-level value", () => {
    const before = { opt: { a: 1, b: 2 }, seed: 1 };
    expect(diffConfigs(before, { opt: { a: 1, b: 2 }, seed: 1 })).toEqual([]);
    expect(diffConfigs(before, { opt: { a: 1, b: 3 }, seed: 1 })).toEqual([
      { key: "opt", type: "modified", before: { a: 1, b: 2 }, after: { a: 1, b: 3 } },
    ]);
  });

  it("sees a value that becomes null or changes kind", () => {
    expect(diffConfigs({ a: 1, b: "1" }, { a: null, b: 1 })).toEqual([
      { key: "a", type: "modified", before: 1, after: null },
      { key: "b", type: "modified", before: "1", after: 1 },
    ]);
  });

  it("sorts with the locale-aware comparison, not by code unit", () => {
    const keys = diffConfigs({}, { Zeta: 1, alpha: 2, beta: 3, Alpha: 4 }).map((c) => c.key);
    // Byte order would give Alpha, Zeta, alpha, beta.
    expect(keys).toEqual(["alpha", "Alpha", "beta", "Zeta"]);
  });
});

describe("formatDiffValue", () => {
  it.each([
    [undefined, "null"],
    [null, "null"],
    [true, "true"],
    [0.001, "0.001"],
    [32, "32"],
    ["adam", "adam"],
    [{ a: 1, b: [2, 3] }, '{"a":1,"b":[2,3]}'],
    [[1, "x"], '[1,"x"]'],
  ])("%j -> %s", (v, want) => {
    expect(formatDiffValue(v)).toBe(want);
  });
});
