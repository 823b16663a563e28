import { Button } from "@/components/ui/button";
import type { XMode, YScale } from "@/lib/chart";

function Toggle<T extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  options: readonly (readonly [T, string])[];
  onChange: (v: T) => void;
}) {
  return (
    <div className="flex items-center gap-1" role="group" aria-label={label}>
      <span className="text-xs text-muted-foreground">{label}</span>
      {options.map(([v, text]) => (
        <Button
          key={v}
          size="sm"
          variant={value === v ? "secondary" : "ghost"}
          aria-pressed={value === v}
          onClick={() => onChange(v)}
        >
          {text}
        </Button>
      ))}
    </div>
  );
}

/** The "X:" Step/Time and "Y:" Linear/Log button pairs shared by the metric and comparison cards. */
export function ModeToggles({
  xMode,
  yScale,
  onXMode,
  onYScale,
}: {
  xMode: XMode;
  yScale: YScale;
  onXMode: (m: XMode) => void;
  onYScale: (s: YScale) => void;
}) {
  return (
    <>
      <Toggle
        label="X:"
        value={xMode}
        onChange={onXMode}
        options={[
          ["step", "Step"],
          ["relativeTime", "Time"],
        ]}
      />
      <Toggle
        label="Y:"
        value={yScale}
        onChange={onYScale}
        options={[
          ["linear", "Linear"],
          ["log", "Log"],
        ]}
      />
    </>
  );
}
