import { Ban, CircleCheck, CircleStop, CircleX, LoaderCircle, type LucideIcon } from "lucide-react";
import { Badge, type BadgeProps } from "@/components/ui/badge";
import { cn } from "@/lib/utils";

const statuses: Record<string, { label: string; variant: BadgeProps["variant"]; className?: string; icon: LucideIcon; spin?: boolean }> = {
  running: { label: "Running", variant: "default", icon: LoaderCircle, spin: true },
  completed: {
    label: "Completed",
    variant: "outline",
    className: "border-transparent bg-green-100 text-green-800",
    icon: CircleCheck,
  },
  failed: { label: "Failed", variant: "destructive", icon: CircleX },
  aborted: {
    label: "Aborted",
    variant: "outline",
    className: "border-transparent bg-yellow-100 text-yellow-800",
    icon: CircleStop,
  },
  canceled: { label: "Canceled", variant: "secondary", icon: Ban },
};

/** The status of a run as a small badge; a status the viewer does not know is shown as it is. */
export function RunStatusBadge({ status }: { status: string }) {
  const known = Object.prototype.hasOwnProperty.call(statuses, status) ? statuses[status] : undefined;
  if (!known) {
    return (
      <Badge variant="outline" className="text-muted-foreground" data-status={status}>
        {status || "unknown"}
      </Badge>
    );
  }
  const Icon = known.icon;
  return (
    <Badge variant={known.variant} className={cn("gap-1", known.className)} data-status={status}>
      <Icon className={cn("h-3 w-3", known.spin && "animate-spin")} />
      {known.label}
    </Badge>
  );
}
