// Process-level facilities: opening a URL in the user's browser and waiting for a stop signal.
#pragma once

#include <string>

namespace zl::platform {

// Starts the platform's URL opener detached, never waits for it; failures are ignored.
void openURL(const std::string& url);

// Blocks SIGINT and SIGTERM for the calling thread (call before starting other threads, so
// they inherit the mask), to be collected by waitForStopSignal.
void blockStopSignals();
// Waits until SIGINT or SIGTERM arrives; returns the signal number.
int waitForStopSignal();

}  // namespace zl::platform
