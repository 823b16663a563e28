/*
 * Builds error chains: wrap prefixes the cause's message and keeps a copy of the cause, and kind
 * follows the chain to its innermost error.
 */
#include "base/error.hpp"

namespace zl {

Error::Error(std::string message, ErrorKind kind) : message_(std::move(message)), kind_(kind) {}

Error Error::wrap(std::string_view context, const Error& cause) {
  Error e(std::string(context) + ": " + cause.message_, cause.kind_);
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

ErrorKind Error::kind() const {
  const Error* e = this;
  while (e->cause_) e = e->cause_.get();
  return e->kind_;
}

}  // namespace zl
