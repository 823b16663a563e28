// Commands whose subsystems are not part of this build yet.
#include <cstdio>

#include "cli/commands.hpp"

namespace zl::cli {

int tuiCmd(const Args&) {
  std::fputs("Error: the terminal interface is not available in this build\n", stderr);
  return 1;
}

}  // namespace zl::cli
