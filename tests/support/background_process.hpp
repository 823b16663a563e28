// A program left running while the test talks to it (the serve command, a writer script): its
// standard error and output are collected as they come, it can be signalled, and it is killed
// if still running at the end. A program name without a "/" is looked up in PATH.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zl::test {

class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Waits until standard error holds the text; false when the time passes or the process
  // ends first.
  bool waitForStderr(const std::string& text, std::chrono::milliseconds timeout);
  std::string stderrText();
  std::string stdoutText();

  void signal(int sig);
  // Exit status once the process has ended (128 + signal when killed), -1 on time-out.
  int wait(std::chrono::milliseconds timeout);

 private:
  void pump(int fd, std::string* into);
  pid_t pid_ = -1;
  int status_ = -1;
  std::mutex mu_;
  std::string out_, err_;
  std::thread outReader_, errReader_;
};

}  // namespace zl::test
