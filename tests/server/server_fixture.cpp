/*
 * Helpers for the server tests. StderrCapture points file descriptor 2 at a per-process temporary
 * file while the object lives, text() reads that file back, and the destructor restores the saved
 * descriptor. freePort binds port 0 on loopback to learn which port the kernel would hand out.
 * headerValues gathers every value of a repeated header.
 */
#include "server/server_fixture.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zl::test {

StderrCapture::StderrCapture() {
  path_ = (std::filesystem::temp_directory_path() / ("zl-stderr-" + std::to_string(getpid()) + ".txt")).string();
  // Flushing first keeps stderr text buffered before the capture from landing in the file.
  std::fflush(stderr);
  saved_ = dup(2);
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 2);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  dup2(saved_, 2);
  ::close(saved_);
  std::filesystem::remove(path_);
}

std::string StderrCapture::text() const {
  // Flushing makes sure buffered stderr output is in the file before it is read.
  std::fflush(stderr);
  std::ifstream in(path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

std::vector<std::string> headerValues(const httplib::Result& r, const std::string& name) {
  std::vector<std::string> out;
  // The result is dereferenced, so the caller must already have checked that the request
  // succeeded.
  auto range = r->headers.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

}  // namespace zl::test
