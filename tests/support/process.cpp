/*
 * Starts child programs with their standard output and error on pipes, and runs them to
 * completion. spawnProcess forks, points the child's descriptors 1 and 2 at the pipes' write ends,
 * clears the signal mask, applies the environment changes and calls exec, while the parent keeps
 * only the read ends. runProcess drains both pipes with poll until each reaches end of file, then
 * reaps the child and turns its wait status into a single number.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace zl::test {

int spawnProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, int* outFd, int* errFd) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    // Only descriptors 1 and 2 keep the write ends open, so each pipe reaches end of file once the
    // program (and anything it passes them to) closes them.
    close(errPipe[1]);
    // The test runner may block signals; the program must see them as a user's would.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const auto& [k, v] : env) {
      // An empty value removes the variable rather than setting it to an empty string.
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    // This is reached only when execvp fails, for example when the program is not found; the exit
    // status 127 then reports that failure.
    _exit(127);
  }
  // The parent closes its own copies of the write ends; while they stay open, the reads would
  // never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  *outFd = outPipe[0];
  *errFd = errPipe[0];
  return pid;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  int outFd, errFd;
  pid_t pid = spawnProcess(program, args, env, &outFd, &errFd);
  ProcessResult r;
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buf[65536];
  // Both pipes are read in the same loop, so a child that fills one pipe while the test reads the
  // other cannot stall.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open--;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its code; a signal gives 128 plus the signal number.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace zl::test
