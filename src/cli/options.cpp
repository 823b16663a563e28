/*
 * Holds the usage and version text and the option helpers every sub-command shares. parseOptions
 * maps a FlagSet outcome to an exit status, and resolveLogDir picks the log directory and expands
 * it.
 */
#include <cstdio>

#include "cli/commands.hpp"
#include "platform/env.hpp"

namespace zl::cli {

const char* const kVersionLine = "zephyrloom v0.1.0\n";

const char* const kUsage =
    "zephyrloom - ML experiment tracking\n"
    "\n"
    "Usage:\n"
    "  zephyrloom <command> [options]\n"
    "\n"
    "Commands:\n"
    "  tui     Interactive terminal UI with charts\n"
    "  ls      List projects and runs\n"
    "  show    Show metrics for a run\n"
    "  serve   Start the web viewer\n"
    "\n"
    "Examples:\n"
    "  zephyrloom tui --logdir ./logs\n"
    "  zephyrloom ls --logdir ./logs\n"
    "  zephyrloom ls --logdir ./logs --project demo-project\n"
    "  zephyrloom show <run-id> --logdir ./logs\n"
    "  zephyrloom serve --logdir ./logs\n"
    "\n"
    "Options:\n"
    "  --logdir    Directory containing logs (default: ~/.zephyrloom/logs)\n"
    "  --help      Show this help message\n";

std::optional<int> parseOptions(FlagSet& flags, const Args& args) {
  switch (flags.parse(args)) {
    case FlagSet::Outcome::Ok: return std::nullopt;
    // Help prints the usage to stderr and exits 0. An error prints the message, then the usage,
    // and exits 2.
    case FlagSet::Outcome::Help: std::fputs(flags.usage().c_str(), stderr); return 0;
    case FlagSet::Outcome::Error:
      std::fprintf(stderr, "%s\n%s", flags.message().c_str(), flags.usage().c_str());
      return 2;
  }
  // Reached only for a value outside the three outcomes.
  return 2;
}

std::string resolveLogDir(const std::string& option) {
  // An empty option means the default directory is used; whichever value is chosen then has "~"
  // expanded.
  return platform::expandPath(option.empty() ? platform::defaultLogDir() : option);
}

}  // namespace zl::cli
