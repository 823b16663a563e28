// Running the built executable as a user would, capturing its output and exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zl::test {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Starts the program with standard output and error on pipes (their read ends returned in
// *outFd and *errFd) and no signals blocked; a name without "/" is looked up in PATH. `env`
// entries override (or with an empty value remove) variables of the current environment.
int spawnProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, int* outFd, int* errFd);

// Runs the program with the arguments; `env` entries override (or with an empty value
// remove) variables of the current environment.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {});

}  // namespace zl::test
