// Request context: a deadline and a cancel flag that long-running work (database queries)
// polls, so a request past its time limit stops its queries.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "base/error.hpp"

namespace zl {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never done.
  static Context background();
  // A child that is done at the deadline, when cancelled, or when this one is done.
  Context withDeadline(Clock::time_point deadline) const;
  Context withTimeout(Clock::duration timeout) const { return withDeadline(Clock::now() + timeout); }

  void cancel() const;
  bool done() const;
  // Why the context is done: "context canceled" or "context deadline exceeded".
  std::optional<Error> err() const;
  std::optional<Clock::time_point> deadline() const;

 private:
  struct State {
    std::atomic<bool> canceled{false};
    std::optional<Clock::time_point> deadline;
    std::shared_ptr<const State> parent;
  };
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace zl
