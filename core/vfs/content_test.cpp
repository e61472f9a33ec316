#include "core/vfs/content.h"
#include "core/vfs/test_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quibra::core::content {
namespace {

namespace fs = std::filesystem;
using core::testing::TempDir;
using base::IoErrorKind;


// Both representations of one text: loaded bytes and an editable rope.
std::vector<ContentSnapshot> both(const std::string& text) {
  ContentSnapshot bytes = FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt).snapshot();
  ContentSnapshot rope{Rope::from(text), FileContentRevision{1}, true, false};
  return {bytes, rope};
}

std::vector<std::string> line_texts(const ContentSnapshot& s) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < s.line_count(); ++i) out.push_back(s.line_text(i));
  return out;
}

TEST(Content, LineModel) {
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

TEST(Content, LineAtOffset) {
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

TEST(Content, BytesInRangeClamps) {
  for (const ContentSnapshot& s : both("hello\nworld")) {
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

// A text whose line ends fall on and around the 128 KiB block edges.
std::string lined_text(size_t size) {
  std::string text(size, 'x');
  for (size_t i = 100; i < size; i += 997) text[i] = '\n';
  for (size_t edge = kIndexBlock; edge < size; edge += kIndexBlock) text[edge - 1] = '\n';
  return text;
}

TEST(Content, OpenReadsWholeUpToEightMebibytesAndMapsAbove) {
  TempDir dir;
  struct Case {
    size_t size;
    ContentBytes::Kind kind;
  };
  for (Case k : {Case{0, ContentBytes::Kind::Empty}, Case{1, ContentBytes::Kind::Buffer},
                 Case{8388608, ContentBytes::Kind::Buffer}, Case{8388609, ContentBytes::Kind::Mapped}}) {
    SCOPED_TRACE(k.size);
    std::string text = lined_text(k.size);
    if (k.size > 0) text.back() = '\n';  // a final LF opens no line
    fs::path p = dir.write("f" + std::to_string(k.size), text);
    auto c = FileContentReadonly::open(p);
    ASSERT_TRUE(c.has_value()) << c.error().message;
    EXPECT_EQ(c->bytes.kind(), k.kind);
    EXPECT_TRUE(c->bytes.as_bytes() == text);
    LineIndex want = LineIndex::of_bytes(text);
    EXPECT_TRUE(std::ranges::equal(c->lines.starts(), want.starts()));
    EXPECT_EQ(c->lines.len(), text.size());
    ASSERT_TRUE(c->identity.has_value());
    EXPECT_EQ(c->identity->len, text.size());
    EXPECT_TRUE(c->identity->modified.has_value());
    EXPECT_FALSE(c->link);
    EXPECT_EQ(c->revision, FileContentRevision{0});

    auto indexed = LineIndex::of_file(p);
    ASSERT_TRUE(indexed.has_value());
    EXPECT_TRUE(std::ranges::equal(indexed->starts(), want.starts()));
    EXPECT_EQ(indexed->len(), text.size());
  }
}

TEST(Content, MappedBytesSurviveReplacementByRename) {
  TempDir dir;
  std::string old_text = lined_text(kReadWholeLimit + 100);
  fs::path p = dir.write("big", old_text);
  auto c = FileContentReadonly::open(p);
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->bytes.kind(), ContentBytes::Kind::Mapped);
  ContentSnapshot snap = c->snapshot();
  c = FileContentReadonly{};  // the snapshot alone keeps the map
  fs::rename(dir.write("next", "new"), p);
  EXPECT_TRUE(snap.contiguous_bytes().view() == old_text);
  EXPECT_EQ(snap.line_text(0), old_text.substr(0, 100));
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
  EXPECT_EQ(pipe.error().message, fifo.string() + " is not a regular file");
  EXPECT_FALSE(LineIndex::of_file(dir.path() / "nope").has_value());
}

TEST(Content, ShellWord) {
  struct Case {
    std::string in, out;
  };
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
  FileContentReadonly c = FileContentReadonly::of_link("my link", "../target", id);
  EXPECT_EQ(c.bytes.as_bytes(),
            "# A symbolic link. It could have been created with:\nln -s ../target 'my link'\n");
  EXPECT_EQ(c.bytes.kind(), ContentBytes::Kind::Buffer);
  EXPECT_TRUE(c.link);
  EXPECT_EQ(c.identity, id);
  EXPECT_EQ(c.lines.line_count(), 2u);
  EXPECT_EQ(c.promotion_refusal(), PromoteError::Link);
  EXPECT_TRUE(c.snapshot().link);
  // Invalid UTF-8 in a target is replaced before quoting.
  EXPECT_EQ(link_body("l", "a\xff"), "# A symbolic link. It could have been created with:\nln -s 'a\xEF\xBF\xBD' l\n");
}

TEST(Content, PromotionChecks) {
  struct Case {
    std::string bytes;
    bool link;
    std::optional<PromoteError> refusal;
  };
  std::vector<Case> cases = {
      {std::string("a\0b", 3), true, PromoteError::Link},  // a link is refused before anything else
      {std::string("a\0b", 3), false, PromoteError::Binary},
      {"ok \xff", false, PromoteError::NotUtf8},
      {"caf\xC3\xA9\n", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& k : cases) {
    FileContentReadonly c = FileContentReadonly::of_bytes(ContentBytes::buffer(k.bytes), std::nullopt);
    c.link = k.link;
    EXPECT_EQ(c.promotion_refusal(), k.refusal);
    EXPECT_EQ(c.snapshot().promotion_refusal(), k.refusal);
    auto rope = c.promote();
    EXPECT_EQ(rope.has_value(), !k.refusal.has_value());
    if (rope) {
      EXPECT_EQ(rope->to_string(), k.bytes);
      ContentSnapshot edited{*rope, {}, false, false};
      EXPECT_FALSE(edited.promotion_refusal().has_value());
    }
  }
  EXPECT_EQ(message(PromoteError::Binary), "content is binary; editing is refused");
  EXPECT_EQ(message(PromoteError::NotUtf8), "content is not valid UTF-8; editing is refused");
  EXPECT_EQ(message(PromoteError::Link),
            "a symbolic link is shown as the command that would create it; editing is refused");
}

TEST(Content, SlicesShareTheirBase) {
  ContentBytes base = ContentBytes::buffer("0123456789");
  EXPECT_FALSE(SliceBytes::make(base, 5, 4).has_value());
  EXPECT_FALSE(SliceBytes::make(base, 0, 11).has_value());
  auto whole = SliceBytes::make(base, 0, 10);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->as_bytes(), "0123456789");

  ContentBytes outer = ContentBytes::slice(*SliceBytes::make(base, 2, 9));
  ContentBytes inner = ContentBytes::slice(*SliceBytes::make(outer, 1, 4));
  base = ContentBytes();  // the slices keep the buffer alive
  EXPECT_EQ(inner.kind(), ContentBytes::Kind::Slice);
  EXPECT_EQ(inner.as_bytes(), "345");
  EXPECT_EQ(inner.as_bytes().data(), outer.as_bytes().data() + 1);
  ContentBytes copy = inner;
  EXPECT_EQ(copy.as_bytes().data(), inner.as_bytes().data());
  ASSERT_NE(inner.as_slice(), nullptr);
  EXPECT_EQ(inner.as_slice()->start(), 1u);
}

TEST(Content, DiskIdentityEquality) {
  auto t = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  struct Case {
    DiskIdentity a, b;
    bool equal;
  };
  for (const Case& k : std::vector<Case>{{{5, t}, {5, t}, true},
                                         {{5, std::nullopt}, {5, std::nullopt}, true},
                                         {{5, t}, {5, std::nullopt}, false},
                                         {{5, t}, {5, t + std::chrono::nanoseconds(1)}, false},
                                         {{5, t}, {6, t}, false}})
    EXPECT_EQ(k.a == k.b, k.equal);
}

}  // namespace
}  // namespace quibra::core::content
