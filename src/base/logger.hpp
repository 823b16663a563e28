// The process logger: one line per message on standard error, prefixed with the local date
// and time ("2024/03/05 14:07:09 "). Its output can be discarded (the terminal interface
// does, so server messages never reach the screen).
#pragma once

#include <string_view>

namespace zl::logger {

void print(std::string_view message);
void setDiscard(bool discard);

}  // namespace zl::logger
