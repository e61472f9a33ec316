/*
 * Checks that the held view equals the content's text byte for byte, and that form and size decide
 * whether a mapping is used. The helpers build a text as a rope made in one go, or as a rope
 * edited in step with a plain string, which then serves as the expected value. Loaded bytes are
 * the third form.
 */
#include "core/compare/held_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quibra::core::held_bytes {
namespace {

using content::ContentBytes;
using content::ContentSnapshot;
using content::FileContentReadonly;

// Lines of 0 to 79 equal letters. The loop can overshoot by up to 79 bytes, so the resize cuts to
// the exact size and the last line may lack its break.
std::string lines_of(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < bytes) {
    out.append(rng() % 80, char('a' + rng() % 26));
    out += '\n';
  }
  out.resize(bytes);
  return out;
}

ContentSnapshot edited(std::string_view text) {
  return ContentSnapshot{rope::Rope::from(text), rope::FileContentRevision{2}, true, false};
}

// A rope made by many scattered edits: chunks of uneven sizes, some split.
ContentSnapshot scattered(std::string& text) {
  rope::Rope r = rope::Rope::from(text);
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    // The + 1 lets an insertion fall at the very end.
    const uint64_t at = rng() % (text.size() + 1);
    const std::string ins(rng() % 5000, char('A' + i % 26));
    r.edit({rope::Edit{at, at, ins}});
    // The caller's string gets the same insertion, so it grows along with the rope and remains the
    // text to compare with.
    text.insert(at, ins);
  }
  return ContentSnapshot{std::move(r), rope::FileContentRevision{3}, true, false};
}

TEST(HeldBytes, HoldsEveryByteOfTheContentWhateverItsForm) {
  constexpr size_t kFrom = HeldBytes::kMappedFrom;
  struct Case {
    const char* name;
    size_t bytes;
    bool rope;
    bool scatter;
    bool mapped;
  };
  const Case cases[] = {
      {"empty rope", 0, true, false, false},
      {"small rope", 1000, true, false, false},
      {"rope one byte under the mapping size", kFrom - 1, true, false, false},
      {"rope of exactly the mapping size", kFrom, true, false, true},
      {"large rope", 3 * kFrom + 12345, true, false, true},
      {"large rope of scattered edits", 3 * kFrom, true, true, true},
      {"large loaded bytes", 3 * kFrom, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = lines_of(c.bytes, uint32_t(c.bytes));
    const ContentSnapshot content =
        !c.rope ? ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt))
        : c.scatter ? scattered(text)
                    : edited(text);
    const HeldBytes held(content);
    // A true here also needs huge_alloc to succeed, because the fallback copy reports false.
    EXPECT_EQ(held.mapped(), c.mapped);
    ASSERT_EQ(held.view().size(), text.size());
    EXPECT_TRUE(held.view() == text);
  }
}

TEST(HeldBytes, CopiesOneAfterAnotherDoNotShareBytes) {
  // A larger copy, then a smaller one, then the larger again: none shows
  // another's bytes, and each lives as long as its holder.
  const std::string big = lines_of(3 * HeldBytes::kMappedFrom, 1);
  const std::string small = lines_of(HeldBytes::kMappedFrom + 17, 2);
  const ContentSnapshot a = edited(big), b = edited(small);
  const HeldBytes first(a);
  {
    const HeldBytes second(b);
    EXPECT_TRUE(second.view() == small);
  }
  // Made after second has given its mapping back and while first is still held, so reused memory
  // would show up as wrong bytes in one of them.
  const HeldBytes third(a);
  EXPECT_TRUE(first.view() == big);
  EXPECT_TRUE(third.view() == big);
  EXPECT_NE(first.view().data(), third.view().data());
}

}  // namespace
}  // namespace quibra::core::held_bytes
