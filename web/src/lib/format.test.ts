import { describe, expect, it } from "vitest";
import { formatCount, formatDuration, formatRelativeTime, formatValue, pluralRuns } from "./format";

describe("formatCount", () => {
  it.each([
    [1500, "1.5K"],
    [1_000_000, "1.0M"],
    [999_999, "1000.0K"],
    [1000, "1.0K"],
    [999, "999"],
    [2.5, "2.5"],
    [0, "0"],
    [-5000, "-5000"],
  ])("%d -> %s", (n, want) => {
    expect(formatCount(n)).toBe(want);
  });
});

describe("formatValue", () => {
  it.each([
    [0, "0.00e+0"],
    [0.00012345, "1.23e-4"],
    [-0.0005, "-5.00e-4"],
    [0.12345, "0.1235"],
    [-0.5, "-0.5000"],
    [12.3456, "12.35"],
    [99.999, "100.00"],
    [1234.5, "1.2K"],
    [-1234.5, "-1234"],
    [2_500_000, "2.5M"],
  ])("%d -> %s", (v, want) => {
    expect(formatValue(v)).toBe(want);
  });

  it.each([null, undefined, NaN, Infinity, -Infinity])("non-finite %s -> -", (v) => {
    expect(formatValue(v)).toBe("-");
  });
});

describe("formatDuration", () => {
  it.each([
    [45, "45s"],
    [59.6, "60s"],
    [0, "0s"],
    [125.6, "2m 6s"],
    [3599.6, "59m 60s"],
    [3725, "1h 2m"],
    [90000, "25h 0m"],
  ])("%d s -> %s", (s, want) => {
    expect(formatDuration(s)).toBe(want);
  });
});

describe("formatRelativeTime", () => {
  const now = Date.parse("2024-03-20T12:00:00Z");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();

  it.each([
    [0, "just now"],
    [59.9, "just now"],
    [-3600, "just now"], // a time in the future
    [60, "1m ago"],
    [90, "1m ago"],
    [3599, "59m ago"],
    [3600, "1h ago"],
    [86399, "23h ago"],
    [86400, "1d ago"],
    [6 * 86400 + 86399, "6d ago"],
  ])("%d s ago -> %s", (seconds, want) => {
    expect(formatRelativeTime(ago(seconds), now)).toBe(want);
  });

  it("shows the local date after a week", () => {
    const t = ago(7 * 86400);
    expect(formatRelativeTime(t, now)).toBe(new Date(t).toLocaleDateString());
  });

  it("accepts offsets other than Z", () => {
    expect(formatRelativeTime("2024-03-20T13:55:00+02:00", now)).toBe("5m ago");
  });

  it("gives - for a time that does not parse", () => {
    expect(formatRelativeTime("not a time", now)).toBe("-");
  });
});

describe("pluralRuns", () => {
  it.each([
    [0, "0 runs"],
    [1, "1 run"],
    [2, "2 runs"],
  ])("%d -> %s", (n, want) => {
    expect(pluralRuns(n)).toBe(want);
  });
});
