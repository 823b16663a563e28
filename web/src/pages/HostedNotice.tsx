import { Activity } from "lucide-react";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";

/**
 * Sign-in, dashboards and API keys belong to a hosted service that this local viewer does not
 * talk to; its routes show this notice.
 */
export function HostedNotice({ fullScreen = true }: { fullScreen?: boolean }) {
  return (
    <div className={fullScreen ? "flex min-h-screen items-center justify-center bg-muted/40 p-6" : "flex justify-center py-12"}>
      <Card className="w-full max-w-md">
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <Activity className="h-5 w-5" />
            Zephyrloom
          </CardTitle>
        </CardHeader>
        <CardContent className="space-y-3 text-sm">
          <p className="font-medium">Sign-in needs the hosted service.</p>
          <p className="text-muted-foreground">
            This viewer is running without one. To browse a local log directory, start it with{" "}
            <code className="rounded bg-muted px-1.5 py-0.5 font-mono text-xs">zephyrloom serve</code> and open the
            address it prints.
          </p>
        </CardContent>
      </Card>
    </div>
  );
}
