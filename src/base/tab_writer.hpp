// Tab-aligned text: lines are cut at tabs into cells; every cell but the last of a line is
// padded to its column's width (widest cell in the column block plus the padding, counted in
// code points). Nothing is written until flush. Settings fixed to what our tables use:
// minimum width 0, padding 2, padding with spaces.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zl {

class TabWriter {
 public:
  explicit TabWriter(std::FILE* out, int padding = 2) : out_(out), padding_(padding) {}
  void write(std::string_view text) { buffer_ += text; }
  // Formats everything written so far and writes it out.
  void flush();
  // The formatted text, for callers that write it themselves.
  static std::string format(std::string_view text, int padding = 2);

 private:
  std::FILE* out_;
  int padding_;
  std::string buffer_;
};

// Number of code points in UTF-8 text (invalid bytes count one each).
size_t codePointCount(std::string_view s);

}  // namespace zl
