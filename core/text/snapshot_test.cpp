/*
 * Checks that a snapshot answers the same whether it holds loaded bytes or an editable rope. Most
 * tests are tables of small texts: both() builds the two snapshots from one string, and each
 * expectation runs on the pair, so a disagreement over lines, offsets or ranges fails for one of
 * them. A larger randomized test compares the line ranges of a much-edited rope with those of the
 * same text loaded as bytes. The last tests cover a mapped file that is replaced on disk, and
 * which contents refuse promotion.
 */
#include "core/text/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/vfs/test_temp_dir.h"

namespace quibra::core::content {
namespace {

namespace fs = std::filesystem;
using core::testing::TempDir;

// Both representations of one text: loaded bytes and an editable rope.
std::vector<ContentSnapshot> both(const std::string& text) {
  ContentSnapshot bytes = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
  ContentSnapshot rope{Rope::from(text), FileContentRevision{1}, true, false};
  return {bytes, rope};
}

// Walks exactly line_count() lines, so a wrong count shows up as a missing or extra element and
// not only as wrong text.
std::vector<std::string> line_texts(const ContentSnapshot& s) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < s.line_count(); ++i) out.push_back(s.line_text(i));
  return out;
}

TEST(Snapshot, LineModel) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"x\r\ny", {"x", "y"}},
      {"z\r", {"z"}},
      {"a\rb\n", {"a\rb"}},  // a lone CR does not end a line
      {"\xff\n", {"\xEF\xBF\xBD"}},
  };
  for (const Case& k : cases) {
    for (const ContentSnapshot& s : both(k.text)) {
      SCOPED_TRACE(::testing::PrintToString(k.text) + (s.repr.index() ? " rope" : " bytes"));
      // Lengths count raw bytes, not decoded text: "\xff\n" has length 2, although its line text
      // is the three-byte replacement character.
      EXPECT_EQ(s.len_bytes(), k.text.size());
      EXPECT_EQ(line_texts(s), k.lines);
      EXPECT_EQ(s.contiguous_bytes().view(), k.text);
      // Spans cover the content exactly, terminators included.
      std::string joined;
      for (uint32_t i = 0; i < s.line_count(); ++i) joined += s.line_bytes(i).to_string();
      EXPECT_EQ(joined, k.text);
    }
  }
  for (const ContentSnapshot& s : both("x\r\ny")) EXPECT_EQ(s.line_bytes(0).view(), "x\r\n");
}

TEST(Snapshot, RopeLineRangesMatchTheLoadedBytesWhereverChunksEnd) {
  // Lines ending in the chunk they start in, in a later one, exactly at a
  // chunk's end, or spanning whole chunks; the last line without an LF.
  std::mt19937 rng(11);
  std::string text;
  while (text.size() < 400'000) {
    const size_t len = rng() % 8 == 0 ? rng() % 5000 : rng() % 60;
    text.append(len, char('a' + rng() % 26));
    text += '\n';
  }
  // Three chunks' worth of bytes without an LF, so at least one whole chunk lies inside a single
  // line wherever the boundaries fall. The loop above guarantees that offset 150,000 exists.
  text.insert(150'000, std::string(3 * rope::Chunk::kMaxBytes, 'w'));
  text += "tail";
  Rope r = Rope::from(text);
  // Scattered edits leave chunks of uneven sizes behind.
  for (int i = 0; i < 200; ++i) {
    // The offset stays below text.size(), so nothing is inserted after the last byte and the text
    // still ends without an LF.
    const uint64_t at = rng() % text.size();
    const std::string ins = rng() % 2 ? "\n" : std::string(rng() % 300, 'e') + "\n";
    // An empty range makes the edit a pure insertion. The string must take the same insertion at
    // once, since the next offset is drawn from its size and used on both.
    r.edit({rope::Edit{at, at, ins}});
    text.insert(at, ins);
  }
  const ContentSnapshot bytes =
      ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
  const ContentSnapshot edited{std::move(r), FileContentRevision{2}, true, false};
  // A fatal check, because the loop below indexes the rope's lines by the count of the loaded
  // bytes.
  ASSERT_EQ(edited.line_count(), bytes.line_count());
  for (uint32_t l = 0; l < bytes.line_count(); ++l) ASSERT_EQ(edited.line_range(l), bytes.line_range(l)) << "line " << l;
}

TEST(Snapshot, LineAtOffset) {
  struct Case {
    std::string text;
    uint64_t offset;
    uint32_t line;
  };
  std::vector<Case> cases = {
      {"", 0, 0},       {"", 7, 0},        {"a\n", 2, 0},  // the end of "a\n" is still line 0
      {"a\nb", 1, 0},   {"a\nb", 2, 1},    {"a\nb", 3, 1},  {"a\nb", 99, 1},
      {"a\n\n", 2, 1},  {"a\n\n", 3, 1},   {"\xC3\xA9\nx", 1, 0},
  };
  for (const Case& k : cases)
    for (const ContentSnapshot& s : both(k.text))
      EXPECT_EQ(s.line_at_offset(k.offset), k.line) << ::testing::PrintToString(k.text) << " @" << k.offset;
}

TEST(Snapshot, BytesInRangeClamps) {
  for (const ContentSnapshot& s : both("hello\nworld")) {
    // An end before the start gives an empty view, as does a start past the end; an end past the
    // content is cut to its length, 11 here.
    EXPECT_EQ(s.bytes_in_range(6, 3).view(), "");
    EXPECT_EQ(s.bytes_in_range(6, 1000).view(), "world");
    EXPECT_EQ(s.bytes_in_range(50, 60).view(), "");
    EXPECT_EQ(s.line_range(1), (std::pair<uint64_t, uint64_t>{6, 11}));
  }
  ContentSnapshot e = ContentSnapshot::empty();
  EXPECT_EQ(e.line_count(), 0u);
  EXPECT_EQ(e.len_bytes(), 0u);
  EXPECT_EQ(e.line_at_offset(3), 0u);
}

TEST(Snapshot, MappedBytesSurviveReplacementByRename) {
  TempDir dir;
  // This is 101 bytes more than kReadWholeLimit, enough for open() to map the file, which the kind
  // check below confirms.
  std::string old_text = std::string(100, 'x') + "\n" + std::string(kReadWholeLimit, 'y');
  fs::path p = dir.write("big", old_text);
  auto c = FileContentReadonly::open(p);
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->bytes.kind(), ContentBytes::Kind::Mapped);
  ContentSnapshot snap = ContentSnapshot::of_loaded(*c);
  c = FileContentReadonly{};  // the snapshot alone keeps the map
  // The rename only points the name at another file; the old one lives on while it is mapped.
  fs::rename(dir.write("next", "new"), p);
  EXPECT_TRUE(snap.contiguous_bytes().view() == old_text);
  EXPECT_EQ(snap.line_text(0), old_text.substr(0, 100));
}

TEST(Snapshot, LoadedAndEditedContents) {
  struct Case {
    std::string bytes;
    bool link;
    std::optional<PromoteError> refusal;
  };
  // The first two cases differ only in the link flag, which shows that Link is reported ahead of
  // Binary. The explicit length 3 keeps the NUL, where a plain literal would end at "a".
  std::vector<Case> cases = {
      {std::string("a\0b", 3), true, PromoteError::Link},
      {std::string("a\0b", 3), false, PromoteError::Binary},
      {"ok \xff", false, PromoteError::NotUtf8},
      {"caf\xC3\xA9\n", false, std::nullopt},
  };
  for (const Case& k : cases) {
    FileContentReadonly c = FileContentReadonly::of_bytes(ContentBytes::buffer(k.bytes), std::nullopt);
    c.link = k.link;
    c.revision = FileContentRevision{4};
    ContentSnapshot s = ContentSnapshot::of_loaded(c);
    EXPECT_EQ(s.promotion_refusal(), k.refusal);
    EXPECT_EQ(s.link, k.link);
    EXPECT_EQ(s.revision, FileContentRevision{4});
    EXPECT_FALSE(s.dirty);
    EXPECT_FALSE(s.syntax_language.has_value());
  }
  // A rope is already editable.
  ContentSnapshot edited{Rope::from("x"), {}, true, false, highlight::Language::C};
  EXPECT_FALSE(edited.promotion_refusal().has_value());
  EXPECT_FALSE(ContentSnapshot::empty().syntax_language.has_value());
}

}  // namespace
}  // namespace quibra::core::content
