// The sub-commands of the executable. Each takes the arguments after the command word and
// returns the process exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/flags.hpp"

namespace zl::cli {

using Args = std::vector<std::string>;

int listCmd(const Args& args);
int showCmd(const Args& args);
int serveCmd(const Args& args);
int tuiCmd(const Args& args);

// The general usage text (21 lines and a line feed).
extern const char* const kUsage;
extern const char* const kVersionLine;

// Parses options; on help or an error prints what the command line prints and gives the
// exit status (0 for help, 2 for an error).
std::optional<int> parseOptions(FlagSet& flags, const Args& args);

// The log directory to use: the option's value, else the default, with "~" expanded.
std::string resolveLogDir(const std::string& option);

}  // namespace zl::cli
