/*
 * Checks that TabWriter::format turns tab-separated lines into columns padded with spaces, each as
 * wide as its widest cell plus two.
 */
#include <gtest/gtest.h>

#include "base/tab_writer.hpp"

namespace zl {
namespace {

TEST(TabWriter, AlignsColumnsByCodePointsAndLeavesTheLastCellUnpadded) {
  std::string text =
      "PROJECT\tRUNS\tLAST UPDATED\n"
      "-------\t----\t------------\n"
      "ünï\t3\t2024-03-05 14:07\n"
      "a-much-longer-name\t100\t-\n";
  // The longest first cell, a-much-longer-name, has 18 code points, so every first cell pads to
  // 20; ünï counts as 3 even though it takes more bytes.
  EXPECT_EQ(TabWriter::format(text),
            "PROJECT             RUNS  LAST UPDATED\n"
            "-------             ----  ------------\n"
            "ünï                 3     2024-03-05 14:07\n"
            "a-much-longer-name  100   -\n");
}

TEST(TabWriter, ALineWithoutTabsEndsTheColumnBlock) {
  // The tab-free heading line splits the blocks, so a pads to 3 and longer pads to 8 on their own.
  EXPECT_EQ(TabWriter::format("a\tb\nheading\nlonger\tc\n"), "a  b\nheading\nlonger  c\n");
}

TEST(TabWriter, RowsWithFewerCellsKeepTheColumnsTheyHave) {
  EXPECT_EQ(TabWriter::format("  k:\tv\n  longer_key:\t1\n"), "  k:           v\n  longer_key:  1\n");
  // The second column's width comes only from b, giving 3, and y gets no padding as its row's last
  // cell.
  EXPECT_EQ(TabWriter::format("a\tb\tc\nxx\ty\n"), "a   b  c\nxx  y\n");
  EXPECT_EQ(TabWriter::format("no newline\tat end"), "no newline  at end");
}

}  // namespace
}  // namespace zl
