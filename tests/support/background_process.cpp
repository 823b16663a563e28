/*
 * Runs a child program in the background while two reader threads copy its standard output and
 * error into strings, sharing one mutex with the accessors so a test can poll the text while the
 * program runs. The exit status is cached in status_ once wait() reaps the child. signal, wait and
 * waitForStderr check status_ so that a reaped pid is neither signalled nor waited on again. The
 * destructor kills the child if it has not ended, then joins both readers, which stop when their
 * pipe reaches end of file.
 */
#include "support/background_process.hpp"

#include "support/process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace zl::test {

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env) {
  int outFd, errFd;
  pid_ = spawnProcess(program, args, env, &outFd, &errFd);
  // Each reader thread takes ownership of one pipe read end and closes it when reading stops.
  outReader_ = std::thread([this, fd = outFd] { pump(fd, &out_); });
  errReader_ = std::thread([this, fd = errFd] { pump(fd, &err_); });
}

BackgroundProcess::~BackgroundProcess() {
  // A zero time-out only checks whether the child has already ended, without waiting.
  if (wait(std::chrono::milliseconds(0)) < 0) {
    kill(pid_, SIGKILL);
    // The kill is followed by a wait of up to 10 seconds so the child is reaped and its pipe ends
    // close, letting the joins below return.
    wait(std::chrono::milliseconds(10000));
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void BackgroundProcess::pump(int fd, std::string* into) {
  char buf[4096];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    // Zero means end of file, which comes once every holder of the write end has closed it; a
    // negative value is a read error; either one ends this reader.
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    into->append(buf, static_cast<size_t>(n));
  }
  close(fd);
}

bool BackgroundProcess::waitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard lock(mu_);
      if (err_.find(text) != std::string::npos) return true;
    }
    // Gives up early once wait() has recorded an exit, since the text can no longer arrive.
    if (status_ >= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string BackgroundProcess::stderrText() {
  std::lock_guard lock(mu_);
  return err_;
}

std::string BackgroundProcess::stdoutText() {
  std::lock_guard lock(mu_);
  return out_;
}

void BackgroundProcess::signal(int sig) {
  if (status_ < 0) kill(pid_, sig);
}

int BackgroundProcess::wait(std::chrono::milliseconds timeout) {
  if (status_ >= 0) return status_;
  auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A normal exit gives its code; a death by signal gives 128 plus the signal number, so
      // SIGKILL (9) gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace zl::test
