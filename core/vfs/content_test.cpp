/*
 * Tests contents against a reference made from the same bytes in memory. The file tests write
 * bytes to a temporary directory, open or index them from disk, and expect the line starts, bounds
 * and errors that the bytes call for. Links, promotion, slices and identities need no file and are
 * built in place. lined_text makes the bulky inputs, and tests overwrite single bytes of it to put
 * a tab, a character or a fault exactly where block-wise or piece-wise work could go wrong.
 */
#include "core/vfs/content.h"
#include "core/vfs/test_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace quibra::core::content {
namespace {

namespace fs = std::filesystem;
using core::testing::TempDir;
using base::IoErrorKind;

// A text whose line ends fall on and around the 128 KiB block edges.
std::string lined_text(size_t size) {
  // Line ends come every 997 bytes from offset 100. That step does not divide the block size, so
  // they fall at a different place in each block, and no line is longer than 997 bytes.
  std::string text(size, 'x');
  for (size_t i = 100; i < size; i += 997) text[i] = '\n';
  // The last byte of a block becomes an LF when more text follows: with an LF at offset 131071 the
  // next line starts at 131072, the first byte of the second block. Starts counted within a block
  // instead of from the start of the file would show here.
  for (size_t edge = kIndexBlock; edge < size; edge += kIndexBlock) text[edge - 1] = '\n';
  return text;
}

TEST(Content, OpenReadsWholeUpToEightMebibytesAndMapsAbove) {
  TempDir dir;
  struct Case {
    size_t size;
    ContentBytes::Kind kind;
  };
  // The limit itself, 8 * 1024 * 1024 = 8388608 bytes, is still read whole; one byte more is
  // mapped. In that largest case bytes 8388607 and 8388608 are both LF, so the last line is a lone
  // LF.
  for (Case k : {Case{0, ContentBytes::Kind::Empty}, Case{1, ContentBytes::Kind::Buffer},
                 Case{8388608, ContentBytes::Kind::Buffer}, Case{8388609, ContentBytes::Kind::Mapped}}) {
    SCOPED_TRACE(k.size);
    std::string text = lined_text(k.size);
    if (k.size > 0) text.back() = '\n';  // a final LF opens no line
    fs::path p = dir.write("f" + std::to_string(k.size), text);
    auto c = FileContentReadonly::open(p);
    ASSERT_TRUE(c.has_value()) << c.error().message;
    EXPECT_EQ(c->bytes.kind(), k.kind);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, up to 8 MiB each, when
    // they differ.
    EXPECT_TRUE(c->bytes.as_bytes() == text);
    LineIndex want = LineIndex::of_bytes(text);
    EXPECT_TRUE(std::ranges::equal(c->lines.starts(), want.starts()));
    EXPECT_EQ(c->lines.len(), text.size());
    ASSERT_TRUE(c->identity.has_value());
    EXPECT_EQ(c->identity->len, text.size());
    EXPECT_TRUE(c->identity->modified.has_value());
    EXPECT_TRUE(c->identity->changed.has_value());
    EXPECT_FALSE(c->link);
    EXPECT_EQ(c->revision, FileContentRevision{0});

    // The streaming pass must find the same starts for every size, including files that open reads
    // whole.
    auto indexed = LineIndex::of_file(p);
    ASSERT_TRUE(indexed.has_value());
    EXPECT_TRUE(std::ranges::equal(indexed->starts(), want.starts()));
    EXPECT_EQ(indexed->len(), text.size());
  }
}

// The bounds must hold for every way an index is made, or a reader that
// trusts them would skip a line it had to read.
TEST(Content, LineBoundsHoldForEveryIndex) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string text;
    uint64_t longest;
    bool tab;
  };
  // The tab replaces an x and moves no line end, so the longest line stays 997 bytes. The first
  // two blocks hold no tab, which catches a flag taken from an early block only.
  std::string late_tab = lined_text(3 * kIndexBlock);
  late_tab[3 * kIndexBlock - 2] = '\t';  // in the last block only
  // Lengths include the terminator: "ab\nabcd\nc" has lines of 3, 5 and 1 bytes. In the CRLF case
  // the first line has 3 bytes and the unterminated last one 6, so the bound must also take in a
  // line that no LF closes.
  const std::vector<Case> cases = {
      {"empty", "", 0, false},
      {"lf", "ab\nabcd\nc", 5, false},
      {"crlf and last line longest", "a\r\nabcdef", 6, false},
      {"tab", "a\tb\n", 4, true},
      {"late tab", late_tab, 997, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const LineIndex of_bytes = LineIndex::of_bytes(k.text);
    auto of_file = LineIndex::of_file(dir.write(k.name, k.text));
    ASSERT_TRUE(of_file.has_value());
    for (const LineIndex* index : std::array<const LineIndex*, 2>{&of_bytes, &*of_file}) {
      EXPECT_EQ(index->longest_line(), k.longest);
      EXPECT_EQ(index->may_have_tab(), k.tab);
    }
  }
  // Cutting an index keeps the old bounds: still bounds, never too small.
  const LineIndex cut = LineIndex::of_bytes("a\nabcdef\tx\n").truncated(2);
  // The first two bytes are "a\n", one line of 2 bytes. The whole text had a bound of 9 from
  // "abcdef\tx\n", so only a lower limit is checked, and the tab flag stays set although the tab
  // lies past the cut.
  EXPECT_EQ(cut.line_count(), 1u);
  EXPECT_GE(cut.longest_line(), 2u);
  EXPECT_TRUE(cut.may_have_tab());
}

TEST(Content, OpenFailures) {
  TempDir dir;
  auto missing = FileContentReadonly::open(dir.path() / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
  EXPECT_NE(missing.error().message.find("nope"), std::string::npos);

  auto folder = FileContentReadonly::open(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, IoErrorKind::InvalidInput);

  fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pipe = FileContentReadonly::open(fifo);  // must not wait for a writer
  ASSERT_FALSE(pipe.has_value());
  // A pipe without a writer can read as empty, so the refusal has to come from the file's type and
  // not from its bytes.
  EXPECT_EQ(pipe.error().message, fifo.string() + " is not a regular file");
  EXPECT_FALSE(LineIndex::of_file(dir.path() / "nope").has_value());
}

TEST(Content, ShellWord) {
  struct Case {
    std::string in, out;
  };
  // A single quote cannot stand inside single quotes, so "it's" closes the quotes, adds an escaped
  // quote and opens them again. The empty word needs its quotes, or the argument would vanish from
  // the command.
  for (const Case& k : std::vector<Case>{{"/usr/bin", "/usr/bin"},
                                         {"a-b_c.d+e:f=g@h%i,j", "a-b_c.d+e:f=g@h%i,j"},
                                         {"a b", "'a b'"},
                                         {"\xC3\xA9", "'\xC3\xA9'"},
                                         {"", "''"},
                                         {"it's", "'it'\\''s'"},
                                         {"$HOME", "'$HOME'"}})
    EXPECT_EQ(shell_word(k.in), k.out) << k.in;
}

TEST(Content, LinkContent) {
  DiskIdentity id{12, std::nullopt};
  // ln takes the target first and the name second, the reverse of the parameters here. Only the
  // name has a space, so only it is quoted.
  FileContentReadonly c = FileContentReadonly::of_link("my link", "../target", id);
  EXPECT_EQ(c.bytes.as_bytes(),
            "# A symbolic link. It could have been created with:\nln -s ../target 'my link'\n");
  EXPECT_EQ(c.bytes.kind(), ContentBytes::Kind::Buffer);
  EXPECT_TRUE(c.link);
  EXPECT_EQ(c.identity, id);
  EXPECT_EQ(c.lines.line_count(), 2u);
  EXPECT_EQ(c.promotion_refusal(), PromoteError::Link);
  // Invalid UTF-8 in a target is replaced before quoting.
  EXPECT_EQ(link_body("l", "a\xff"), "# A symbolic link. It could have been created with:\nln -s 'a\xEF\xBF\xBD' l\n");
}

TEST(Content, PromotionChecks) {
  struct Case {
    std::string bytes;
    bool link;
    std::optional<PromoteError> refusal;
  };
  // The length 3 is given because a string made from the bare literal would end at the zero byte.
  std::vector<Case> cases = {
      {std::string("a\0b", 3), true, PromoteError::Link},  // a link is refused before anything else
      {std::string("a\0b", 3), false, PromoteError::Binary},
      {"ok \xff", false, PromoteError::NotUtf8},
      {"caf\xC3\xA9\n", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& k : cases) {
    FileContentReadonly c = FileContentReadonly::of_bytes(ContentBytes::buffer(k.bytes), std::nullopt);
    // of_bytes takes no link flag, so it is set afterwards; both calls below must honour it.
    c.link = k.link;
    EXPECT_EQ(c.promotion_refusal(), k.refusal);
    auto rope = c.promote();
    EXPECT_EQ(rope.has_value(), !k.refusal.has_value());
    if (rope) {
      EXPECT_EQ(rope->to_string(), k.bytes);
    }
  }
  EXPECT_EQ(message(PromoteError::Binary), "content is binary; editing is refused");
  EXPECT_EQ(message(PromoteError::NotUtf8), "content is not valid UTF-8; editing is refused");
  EXPECT_EQ(message(PromoteError::Link),
            "a symbolic link is shown as the command that would create it; editing is refused");
}

// Large contents are promoted in pieces: characters and faults that straddle
// the pieces' edges must come out as they would from the whole.
TEST(Content, PromotionOfLargeContentsMatchesTheWhole) {
  constexpr size_t kMiB = 1024 * 1024;
  const std::string accent = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80";
  const auto text = [&](const std::vector<std::pair<size_t, std::string>>& at) {
    std::string t = lined_text(21 * kMiB + 5);
    // Each edit replaces as many bytes as it brings, so the size and all later offsets stay put.
    // It may overwrite an LF on an edge, which joins two lines.
    for (const auto& [offset, bytes] : at) t.replace(offset, bytes.size(), bytes);
    return t;
  };
  std::vector<std::pair<size_t, std::string>> straddling;
  // The edges are the multiples of 4 MiB below 21 MiB, five in all. Odd ones get a two-byte
  // character with one byte on each side, even ones a four-byte character split two and two.
  for (size_t k = 1; k * 4 * kMiB < 21 * kMiB; ++k) {
    if (k % 2)
      straddling.emplace_back(k * 4 * kMiB - 1, accent);
    else
      straddling.emplace_back(k * 4 * kMiB - 2, emoji);
  }
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<PromoteError> refusal;
  };
  // The 0xC3 at 8 MiB - 1 is followed by an x, so no piece may wait for a continuation that never
  // comes. The 0xFF at 21 MiB is among the last five bytes. The zero at 20 MiB must win over the
  // 0xFF at offset 10, so invalid bytes found early settle nothing until the rest has been
  // searched for a zero.
  const std::vector<Case> cases = {
      {"characters across every edge", text(straddling), std::nullopt},
      {"a lone continuation byte on an edge", text({{4 * kMiB, "\x80"}}), PromoteError::NotUtf8},
      {"a lead byte cut off by an edge", text({{8 * kMiB - 1, "\xC3"}}), PromoteError::NotUtf8},
      {"invalid only in the last piece", text({{21 * kMiB, "\xff"}}), PromoteError::NotUtf8},
      {"a zero late outranks invalid bytes early", text({{10, "\xff"}, {20 * kMiB, std::string(1, '\0')}}),
       PromoteError::Binary},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FileContentReadonly c = FileContentReadonly::of_bytes(ContentBytes::buffer(k.bytes), std::nullopt);
    EXPECT_EQ(c.promotion_refusal(), k.refusal);
    auto rope = c.promote();
    // Fatal on a mismatch, because the branch below reads k.refusal, which has a value only when a
    // refusal was expected.
    ASSERT_EQ(rope.has_value(), !k.refusal.has_value());
    if (!rope) {
      EXPECT_EQ(rope.error(), *k.refusal);
      continue;
    }
    EXPECT_TRUE(rope->to_string() == k.bytes);
    // Joining pieces must add up to the same totals as building the rope from the whole text at
    // once.
    EXPECT_EQ(rope->summary(), Rope::from(k.bytes).summary());
    EXPECT_EQ(rope->line_count(), c.lines.line_count());
    // Every chunk within its limit and whole characters, as the builder cuts them.
    uint64_t offset = 0;
    EXPECT_TRUE(rope->chunks().well_formed());
    for (const rope::Chunk& piece : rope->chunks()) {
      const std::string_view chunk = piece.text();
      EXPECT_LE(chunk.size(), rope::Chunk::kMaxBytes);
      // Continuation bytes have the form 10xxxxxx: a chunk that began with the second byte of an
      // accent, 0xA9, would give 0x80 under this mask.
      EXPECT_NE(static_cast<unsigned char>(chunk.front()) & 0xC0, 0x80) << "chunk at " << offset;
      offset += chunk.size();
    }
    EXPECT_EQ(offset, k.bytes.size());
  }
}

TEST(Content, SlicesShareTheirBase) {
  ContentBytes base = ContentBytes::buffer("0123456789");
  EXPECT_FALSE(SliceBytes::make(base, 5, 4).has_value());
  EXPECT_FALSE(SliceBytes::make(base, 0, 11).has_value());
  auto whole = SliceBytes::make(base, 0, 10);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->as_bytes(), "0123456789");

  // outer is "2345678", bytes 2 to 9 of the base; inner takes 1 to 4 of outer, not of the base,
  // which gives "345".
  ContentBytes outer = ContentBytes::slice(*SliceBytes::make(base, 2, 9));
  ContentBytes inner = ContentBytes::slice(*SliceBytes::make(outer, 1, 4));
  base = ContentBytes();  // the slices keep the buffer alive
  EXPECT_EQ(inner.kind(), ContentBytes::Kind::Slice);
  EXPECT_EQ(inner.as_bytes(), "345");
  EXPECT_EQ(inner.as_bytes().data(), outer.as_bytes().data() + 1);
  ContentBytes copy = inner;
  EXPECT_EQ(copy.as_bytes().data(), inner.as_bytes().data());
  ASSERT_NE(inner.as_slice(), nullptr);
  // The start counts from the slice's direct base, so it is 1 although the window begins at byte 3
  // of the buffer.
  EXPECT_EQ(inner.as_slice()->start(), 1u);
}

TEST(Content, DiskIdentityEquality) {
  // The odd nanoseconds matter: a comparison rounded to microseconds would call the pair that
  // differs by one nanosecond equal.
  auto t = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  struct Case {
    DiskIdentity a, b;
    bool equal;
  };
  // A modification time on one side only makes the two unequal, while a change stamp on one side
  // only is ignored.
  for (const Case& k : std::vector<Case>{{{5, t}, {5, t}, true},
                                         {{5, std::nullopt}, {5, std::nullopt}, true},
                                         {{5, t}, {5, std::nullopt}, false},
                                         {{5, t}, {5, t + std::chrono::nanoseconds(1)}, false},
                                         {{5, t}, {6, t}, false},
                                         // The change stamp counts only where both sides have one.
                                         {{5, t, t}, {5, t, t}, true},
                                         {{5, t, t}, {5, t, std::nullopt}, true},
                                         {{5, t, t}, {5, t, t + std::chrono::seconds(1)}, false}})
    EXPECT_EQ(k.a == k.b, k.equal);
}

}  // namespace
}  // namespace quibra::core::content
