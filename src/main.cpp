// Entry point: dispatch on the first argument.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.hpp"

// Each command receives only the arguments after its own name, and the process exits with that
// command's result. No arguments prints usage and exits 1; help and version exit 0.
int main(int argc, char** argv) {
  using zl::cli::Args;
  if (argc < 2) {
    std::fputs(zl::cli::kUsage, stdout);
    return 1;
  }
  const std::string command = argv[1];
  Args rest(argv + 2, argv + argc);
  if (command == "ls" || command == "list") return zl::cli::listCmd(rest);
  if (command == "show") return zl::cli::showCmd(rest);
  if (command == "tui") return zl::cli::tuiCmd(rest);
  if (command == "serve" || command == "server") return zl::cli::serveCmd(rest);
  if (command == "help" || command == "-h" || command == "--help") {
    std::fputs(zl::cli::kUsage, stdout);
    return 0;
  }
  if (command == "version" || command == "-v" || command == "--version") {
    std::fputs(zl::cli::kVersionLine, stdout);
    return 0;
  }
  // A leading flag with no command runs serve. The list starts at argv[1], so that first flag is
  // passed on too. "-h" and "-v" are matched above and never reach this line.
  if (!command.empty() && command[0] == '-') return zl::cli::serveCmd(Args(argv + 1, argv + argc));
  // The message goes to stderr and the usage to stdout.
  std::fprintf(stderr, "Unknown command: %s\n\n", command.c_str());
  std::fputs(zl::cli::kUsage, stdout);
  return 1;
}
