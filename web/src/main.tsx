import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { useConfigStore } from "@/lib/config";
import { router } from "@/router";
import "./index.css";

const queryClient = new QueryClient({
  defaultOptions: {
    queries: { staleTime: 60_000, retry: 1 },
  },
});

// Read once per page load; the router starts only when the mode is known.
void useConfigStore.getState().fetchConfig();

function App() {
  const isLoading = useConfigStore((s) => s.isLoading);
  if (isLoading) {
    return (
      <div className="flex h-screen items-center justify-center text-muted-foreground">Loading...</div>
    );
  }
  return <RouterProvider router={router} />;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <App />
    </QueryClientProvider>
  </StrictMode>,
);
