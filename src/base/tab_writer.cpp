#include "base/tab_writer.hpp"

namespace zl {

size_t codePointCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) n++;
  }
  return n;
}

namespace {

struct Cell {
  std::string text;
  size_t width;
};
using Line = std::vector<Cell>;

// Aligns one block of lines column by column: a column block is a run of consecutive lines
// that all have a cell (other than their last) in that column.
class Formatter {
 public:
  Formatter(const std::vector<Line>& lines, int padding, std::string& out)
      : lines_(lines), padding_(padding), out_(out) {}

  void run() { format(0, lines_.size()); }

 private:
  void format(size_t line0, size_t line1) {
    size_t column = widths_.size();
    for (size_t i = line0; i < line1; i++) {
      if (column + 1 >= lines_[i].size()) continue;
      writeLines(line0, i);
      line0 = i;
      size_t width = 0;
      for (; i < line1; i++) {
        const Line& line = lines_[i];
        if (column + 1 >= line.size()) break;
        width = std::max(width, line[column].width + static_cast<size_t>(padding_));
      }
      widths_.push_back(width);
      format(line0, i);
      widths_.pop_back();
      line0 = i;
      // Line i (if any) has no cell in this column; the loop's increment moves past it and
      // it is written with the lines that follow.
    }
    writeLines(line0, line1);
  }

  void writeLines(size_t line0, size_t line1) {
    for (size_t i = line0; i < line1; i++) {
      const Line& line = lines_[i];
      for (size_t j = 0; j < line.size(); j++) {
        out_ += line[j].text;
        if (j < widths_.size() && j + 1 < line.size()) {
          out_.append(widths_[j] > line[j].width ? widths_[j] - line[j].width : 0, ' ');
        }
      }
      if (i + 1 < lines_.size() || terminated_) out_ += '\n';
    }
  }

 public:
  bool terminated_ = true;

 private:
  const std::vector<Line>& lines_;
  int padding_;
  std::string& out_;
  std::vector<size_t> widths_;
};

Line splitCells(std::string_view line) {
  Line cells;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    std::string_view cell = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    cells.push_back(Cell{std::string(cell), codePointCount(cell)});
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return cells;
}

}  // namespace

std::string TabWriter::format(std::string_view text, int padding) {
  std::string out;
  std::vector<Line> block;
  auto emit = [&](bool terminated) {
    Formatter f(block, padding, out);
    f.terminated_ = terminated;
    f.run();
    block.clear();
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      block.push_back(splitCells(text.substr(start)));
      emit(false);
      return out;
    }
    block.push_back(splitCells(text.substr(start, nl - start)));
    // A line without any tab ends the block: columns do not align across it.
    if (block.back().size() == 1) emit(true);
    start = nl + 1;
  }
  if (!block.empty()) emit(true);
  return out;
}

void TabWriter::flush() {
  std::string text = format(buffer_, padding_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  buffer_.clear();
}

}  // namespace zl
