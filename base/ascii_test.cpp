#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace quibra::base {
namespace {

// Every byte value at every place of texts shorter than a word, of whole
// words and of words with bytes over, among neighbours at both ends of the
// printable range: a borrow between bytes must neither hide a byte nor flag one.
TEST(Ascii, PrintableIsJudgedByteByByte) {
  EXPECT_TRUE(is_printable_ascii(""));
  for (std::string_view fill : {"aaaaaaaaaaaaaaaaaaa", "  ~ ~~ ~~~  ~ ~~  ~", "~~~~~~~~~~~~~~~~~~~"}) {
    for (size_t size : {1, 7, 8, 9, 16, 19}) {
      for (size_t at = 0; at < size; ++at) {
        for (int b = 0; b < 256; ++b) {
          std::string text(fill.substr(0, size));
          text[at] = static_cast<char>(b);
          ASSERT_EQ(is_printable_ascii(text), b >= 0x20 && b < 0x7F) << "byte " << b << " at " << at << " of " << size;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quibra::base
