import { useEffect } from "react";
import { createRootRoute, createRoute, createRouter, Outlet, redirect } from "@tanstack/react-router";
import { LocalLayout } from "@/components/LocalLayout";
import { useAuthStore } from "@/lib/auth";
import { useConfigStore } from "@/lib/config";
import { HostedNotice } from "@/pages/HostedNotice";
import { ProjectPage } from "@/pages/ProjectPage";
import { ProjectsPage } from "@/pages/ProjectsPage";
import { RunPage } from "@/pages/RunPage";

const isLocal = () => useConfigStore.getState().isLocalMode();

const rootRoute = createRootRoute({ component: Outlet });

/** "/" goes to the projects list by a full page load. */
function RootRedirect() {
  useEffect(() => {
    window.location.replace("/projects");
  }, []);
  return null;
}

const indexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  beforeLoad: () => {
    if (!isLocal()) throw redirect({ to: "/dashboard" });
  },
  component: RootRedirect,
});

const loginRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/login",
  component: HostedNotice,
});

/** Local pages are drawn inside the local frame; without a local server there is nothing to list. */
function LocalFrame() {
  if (!isLocal()) return <HostedNotice />;
  return (
    <LocalLayout>
      <Outlet />
    </LocalLayout>
  );
}

const localRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: "local",
  component: LocalFrame,
});

// The run page and the hosted pages: open in local mode, sign-in required otherwise.
const guardedRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: "guarded",
  beforeLoad: () => {
    if (isLocal()) return;
    if (!useAuthStore.getState().isAuthenticated) throw redirect({ to: "/login" });
  },
  component: LocalFrame,
});

const projectsRoute = createRoute({ getParentRoute: () => localRoute, path: "/projects", component: ProjectsPage });
const projectRoute = createRoute({
  getParentRoute: () => localRoute,
  path: "/projects/$projectSlug",
  component: ProjectPage,
});
const runRoute = createRoute({ getParentRoute: () => guardedRoute, path: "/runs/$runId", component: RunPage });

// Hosted-mode pages: they need the hosted service, so they only show the notice.
// Reached only in local mode (otherwise the frame shows the notice itself), inside the local frame.
const FramedNotice = () => <HostedNotice fullScreen={false} />;
const hostedPage = <P extends string>(path: P) =>
  createRoute({ getParentRoute: () => guardedRoute, path, component: FramedNotice });
const hostedRoutes = [
  hostedPage("/dashboard"),
  hostedPage("/$teamSlug"),
  hostedPage("/$teamSlug/$appSlug"),
  hostedPage("/$teamSlug/$appSlug/settings"),
  hostedPage("/settings/api-keys"),
] as const;

const routeTree = rootRoute.addChildren([
  indexRoute,
  loginRoute,
  localRoute.addChildren([projectsRoute, projectRoute]),
  guardedRoute.addChildren([runRoute, ...hostedRoutes]),
]);

export const router = createRouter({ routeTree });

declare module "@tanstack/react-router" {
  interface Register {
    router: typeof router;
  }
}
