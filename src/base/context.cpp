/*
 * Contexts are chains of shared state. background makes a root, withDeadline makes a child linked
 * to its parent, and err walks that chain for a cancel flag before it checks the context's own
 * deadline.
 */
#include "base/context.hpp"

namespace zl {

Context Context::background() { return Context(std::make_shared<State>()); }

Context Context::withDeadline(Clock::time_point deadline) const {
  auto s = std::make_shared<State>();
  s->deadline = deadline;
  // The child keeps the earlier deadline, so a 5 s timeout under a 2 s parent still ends at 2 s;
  // since each child stores this folded value, err checks only its own.
  if (state_->deadline && *state_->deadline < deadline) s->deadline = state_->deadline;
  s->parent = state_;
  return Context(s);
}

void Context::cancel() const { state_->canceled.store(true, std::memory_order_relaxed); }

std::optional<Error> Context::err() const {
  for (const State* s = state_.get(); s; s = s->parent.get()) {
    if (s->canceled.load(std::memory_order_relaxed)) return Error("context canceled", ErrorKind::Canceled);
  }
  if (state_->deadline && Clock::now() >= *state_->deadline) {
    return Error("context deadline exceeded", ErrorKind::DeadlineExceeded);
  }
  return std::nullopt;
}

bool Context::done() const { return err().has_value(); }

std::optional<Context::Clock::time_point> Context::deadline() const { return state_->deadline; }

}  // namespace zl
