/*
 * Launches a URL opener detached from this process and lets the server wait for SIGINT or SIGTERM.
 * The stop-signal pair must be used in order. First blockStopSignals keeps the signals pending
 * instead of letting them end the process. Then waitForStopSignal collects one of them with
 * sigwait.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zl::platform {

void openURL(const std::string& url) {
#if defined(__APPLE__)
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  // Double fork so the opener is re-parented and never left as a zombie of ours.
  pid_t pid = fork();
  // If fork fails, the call returns quietly and nothing is opened.
  if (pid < 0) return;
  if (pid == 0) {
    if (fork() == 0) {
      setsid();
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      sigset_t none;
      sigemptyset(&none);
      // A signal mask inherited from the caller, which may block SIGINT and SIGTERM, is cleared so
      // the opener gets the default signal behaviour.
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execlp(opener, opener, url.c_str(), static_cast<char*>(nullptr));
      // 127 is the exit code when exec fails, for example when no opener is installed.
      _exit(127);
    }
    _exit(0);
  }
  int status;
  waitpid(pid, &status, 0);
}

namespace {
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void blockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForStopSignal() {
  sigset_t set = stopSignals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  return sig;
}

}  // namespace zl::platform
