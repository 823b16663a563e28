// Decoding of the git and host records shared by meta.json and continuations.json.
#pragma once

#include "base/json_decode.hpp"
#include "domain/run.hpp"

namespace zl::storage {

Result<domain::GitInfo> decodeGitInfo(const OrderedJson& v);
Result<domain::SystemInfo> decodeSystemInfo(const OrderedJson& v);

}  // namespace zl::storage
