// Environment and user facilities.
#pragma once

#include <optional>
#include <string>

namespace zl::platform {

// The user's home directory, or nullopt when it cannot be found.
std::optional<std::string> homeDir();
// The variable's value; empty when unset.
std::string getEnv(const char* name);
// Where logs live when no directory is given: LOCALAPPDATA/zephyrloom/logs when that variable
// is set and non-empty, else ~/.zephyrloom/logs on this system.
std::string defaultLogDir();
// A leading "~" replaced by the home directory (joined and cleaned); other paths unchanged.
std::string expandPath(const std::string& path);

}  // namespace zl::platform
