/*
 * Tests the child orders against hand-written results, against a stable sort by the public
 * comparator on random names, and against a budget of allocations. Global operator new and delete
 * are replaced for the whole test program, and the replacements count only while one flag is set.
 * Explorer children come from a small set of tables filled by hand, child pairs from a built
 * session. Orders are mostly checked as one string of names, so a wrong result shows the whole
 * order at once.
 */
#include "view/sort.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "core/compare/test_session.h"

// Counts allocations while `g_count_allocations` is set, to show that the
// comparators never allocate.
namespace {
std::atomic<bool> g_count_allocations{false};
std::atomic<uint64_t> g_allocations{0};

// malloc may return null for a size of zero, which the throwing forms would take for exhaustion,
// so zero asks for one byte. A failed allocation is counted as well, because counting comes first.
void* counted_alloc(size_t n) {
  if (g_count_allocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
// These pass null on instead of throwing. They have to count too, since a standard library may get
// the temporary buffer of a stable sort from the nothrow form.
void* operator new(size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace quibra::view::sort {
namespace {

using core::model::FileStat;
using core::model::FolderStat;
using core::testing::SessionBuilder;

enum class Mode { Plain, Folded, Natural, NaturalFolded };

std::strong_ordering names(Mode m, std::string_view a, std::string_view b) {
  const bool natural = m == Mode::Natural || m == Mode::NaturalFolded;
  const bool fold = m == Mode::Folded || m == Mode::NaturalFolded;
  return SortConfig::compare_names(natural, fold, a, b);
}

const char* word(std::strong_ordering o) { return o < 0 ? "less" : o > 0 ? "greater" : "equal"; }

TEST(SortNames, EachModeOrdersTheEdgeCases) {
  using O = std::strong_ordering;
  // The names are owned strings because some are put together at run time, such as the one of 300
  // nines; a view of such a temporary would dangle before the loop reads it.
  struct Case {
    Mode mode;
    std::string a, b;
    O want;
  };
  const std::string dotted_i = "\xC4\xB0x";  // U+0130 'İ' then 'x'
  const Case cases[] = {
      // Plain: bytes, so every upper-case ASCII letter comes first.
      {Mode::Plain, "Zeta", "alpha", O::less},
      {Mode::Plain, "abc", "abcd", O::less},
      {Mode::Plain, "a10", "a2", O::less},
      {Mode::Plain, "same", "same", O::equal},
      // Case-folded: ASCII folded byte by byte, the rest by full mappings.
      {Mode::Folded, "Zeta", "alpha", O::greater},
      {Mode::Folded, "ABC", "abc", O::equal},
      {Mode::Folded, "abc", "ABCD", O::less},
      {Mode::Folded, "ix", dotted_i, O::less},  // 'İ' maps to 'i' + U+0307
      {Mode::Folded, "\xCE\xA3", "\xCF\x83", O::equal},  // Σ σ
      {Mode::Folded, "\xC3\xA9" "B", "\xC3\xA9" "a", O::greater},  // ASCII after the switch still folds
      {Mode::Folded, "\xFF", "\xEF\xBF\xBD", O::equal},  // a stray byte is U+FFFD
      {Mode::Folded, "\xE2\x82" "a", "\xEF\xBF\xBD\xEF\xBF\xBD" "a", O::equal},  // each byte of a cut sequence
      // Natural.
      {Mode::Natural, "a2", "a10", O::less},
      {Mode::Natural, "a1", "a01", O::less},
      {Mode::Natural, "a01", "a001", O::less},
      {Mode::Natural, "0", "00", O::less},
      {Mode::Natural, "x9y", "x10a", O::less},
      {Mode::Natural, "img12b", "img12a", O::greater},
      {Mode::Natural, "file10", "file10", O::equal},
      {Mode::Natural, "file", "file1", O::less},
      {Mode::Natural, "a1", "aa", O::less},  // a digit meets a letter by ASCII code
      {Mode::Natural, "B", "a", O::less},
      {Mode::Natural, "99999999999999999999999", "100000000000000000000000", O::less},  // beyond 64 bits
      {Mode::Natural, std::string(300, '9'), "1" + std::string(300, '0'), O::less},
      {Mode::Natural, std::string(300, '0') + "1", std::string(254, '0') + "1", O::greater},
      {Mode::Natural, "File2", "file2", O::less},
      {Mode::NaturalFolded, "File2", "file2", O::equal},
      {Mode::NaturalFolded, dotted_i, "ix", O::equal},  // only the first character of 'İ's mapping
      {Mode::NaturalFolded, "Zeta", "alpha", O::greater},
      {Mode::NaturalFolded, "\xC3\x89t\xC3\xA9 2", "\xC3\xA9t\xC3\xA9 10", O::less},  // 'É' folds to 'é'
      {Mode::NaturalFolded, "a\xFF", "a\xEF\xBF\xBD", O::equal},
  };
  // Tries both directions: `0 <=> want` turns less into greater and leaves equal alone, so a
  // comparator that favours its first argument fails the second check even where it passes the
  // first.
  for (const auto& c : cases) {
    EXPECT_EQ(names(c.mode, c.a, c.b), c.want) << int(c.mode) << " '" << c.a << "' vs '" << c.b << "' gave "
                                               << word(names(c.mode, c.a, c.b));
    // Antisymmetric.
    EXPECT_EQ(names(c.mode, c.b, c.a), 0 <=> c.want) << int(c.mode) << " '" << c.b << "' vs '" << c.a << "'";
  }
}

TEST(SortNames, ATurkishProcessLocaleChangesNothing) {
  UErrorCode err = U_ZERO_ERROR;
  const std::string before = uloc_getDefault();
  // ICU functions do nothing when handed an error code that already holds a failure, so the code
  // starts at zero, and the assertion after the call also makes it fit to reuse for the restore.
  uloc_setDefault("tr_TR", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  // In Turkish 'İ' lowers to plain 'i'; the root mapping keeps the dot.
  EXPECT_EQ(names(Mode::Folded, "ix", "\xC4\xB0x"), std::strong_ordering::less);
  // The default locale belongs to the process, so it is put back for whatever test runs next.
  uloc_setDefault(before.c_str(), &err);
}

// One explorer folder's tables, built by hand.
struct Side {
  SessionSide side;
  Side() {
    FolderStat root;
    root.name = "";
    side.folders.push_back(root);
  }
  // Ids are table positions, read before the push: the first folder gets 1, as the root holds 0.
  // Registering the id in the root's list fixes the input order of the sort to the order of these
  // calls.
  FolderId folder(std::string name, std::optional<uint64_t> size = std::nullopt, Timestamp t = {}) {
    FolderStat f;
    f.id = FolderId(uint32_t(side.folders.size()));
    f.parent = FolderId(0);
    f.name = std::move(name);
    f.total_size = size;
    f.modified = t;
    side.folders.push_back(f);
    side.folders.mut(0).folders.push_back(f.id);
    return f.id;
  }
  FileId file(std::string name, std::optional<uint64_t> size = std::nullopt, Timestamp t = {}) {
    FileStat f;
    f.id = FileId(uint32_t(side.files.size()));
    f.parent = FolderId(0);
    f.name = std::move(name);
    f.size = size;
    f.modified = t;
    side.files.push_back(f);
    side.folders.mut(0).files.push_back(f.id);
    return f.id;
  }
  std::string name(FileOrFolderId id) const {
    if (auto* f = std::get_if<FolderId>(&id.value)) return side.folder(*f).name + "/";
    return side.file(std::get<FileId>(id.value)).name;
  }
  // Sorts the root's children and joins the names with single spaces. The comparison count of this
  // one call replaces whatever `count` held.
  std::string sorted(const SortConfig& c, uint64_t* count = nullptr) const {
    uint64_t n = 0;
    const auto& root = side.folders[0];
    std::string out;
    for (auto id : c.sort_children(side, root.folders, root.files, n)) out += (out.empty() ? "" : " ") + name(id);
    if (count) *count = n;
    return out;
  }
};

SortConfig config(SortKey key, SortGrouping g = SortGrouping::FoldersFirst, bool ascending = true,
                  bool natural = true, bool fold = true) {
  return SortConfig{ascending, natural, fold, g, key};
}

TEST(SortChildren, GroupingKeysAndDirection) {
  Side s;
  // The values make ties matter. Three files are 10 bytes long, so names decide among them; three
  // have 3 as the first part of their time, and the second parts 0, 1 and 5 put b.txt before
  // archive.tar.gz before a.txt. README at -1 comes before .bashrc at 0.
  s.folder("src", 50, {5, 0});
  s.folder("docs", std::nullopt, {9, 0});
  s.file("b.txt", 10, {3, 0});
  s.file("README", std::nullopt, {-1, 0});
  s.file("a.txt", 10, {3, 5});
  s.file("archive.tar.gz", 7, {3, 1});
  s.file(".bashrc", 10, {0, 0});
  struct Case {
    SortConfig config;
    const char* want;
  };
  // Descending reverses the key and the name fallback alike, which is why b.txt precedes a.txt
  // under Extension, but leaves the grouping as it is. In the last case names compare as bytes, so
  // README ('R' is 0x52) comes before a.txt ('a' is 0x61).
  const Case cases[] = {
      {config(SortKey::Name), "docs/ src/ .bashrc a.txt archive.tar.gz b.txt README"},
      // Descending: folders still first, each group reversed.
      {config(SortKey::Name, SortGrouping::FoldersFirst, false), "src/ docs/ README b.txt archive.tar.gz a.txt .bashrc"},
      {config(SortKey::Name, SortGrouping::FilesFirst), ".bashrc a.txt archive.tar.gz b.txt README docs/ src/"},
      {config(SortKey::Name, SortGrouping::Interleaved), ".bashrc a.txt archive.tar.gz b.txt docs/ README src/"},
      // Absent sizes count 0; ties fall back to the names.
      {config(SortKey::Size, SortGrouping::Interleaved), "docs/ README archive.tar.gz .bashrc a.txt b.txt src/"},
      {config(SortKey::Modified, SortGrouping::Interleaved), "README .bashrc b.txt archive.tar.gz a.txt src/ docs/"},
      // The empty extension is smallest: folders and README sort with them by name.
      {config(SortKey::Extension, SortGrouping::Interleaved), "docs/ README src/ .bashrc archive.tar.gz a.txt b.txt"},
      {config(SortKey::Extension, SortGrouping::Interleaved, false), "b.txt a.txt archive.tar.gz .bashrc src/ README docs/"},
      {config(SortKey::Name, SortGrouping::FoldersFirst, true, false, false), "docs/ src/ .bashrc README a.txt archive.tar.gz b.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.sorted(c.config), c.want) << int(c.config.key) << int(c.config.grouping);
}

TEST(SortChildren, EqualNamesKeepTheirInputOrderAndShortListsCountNothing) {
  // Under folding the first three names are equal, so only a stable sort returns them in the order
  // added, while file1 moves ahead of all three.
  Side s;
  s.file("file2", 1);
  s.file("File2", 2);
  s.file("FILE2", 3);
  s.file("file1", 4);
  uint64_t n = 0;
  EXPECT_EQ(s.sorted(config(SortKey::Name), &n), "file1 file2 File2 FILE2");
  EXPECT_GT(n, 0u);

  // `n` still holds the positive count from above, so reading 0 shows that a single child was
  // sorted without one comparison.
  Side one;
  one.file("only");
  EXPECT_EQ(one.sorted(config(SortKey::Size), &n), "only");
  EXPECT_EQ(n, 0u);
  Side none;
  EXPECT_EQ(none.sorted(config(SortKey::Size), &n), "");
  EXPECT_EQ(n, 0u);
}

TEST(SortAligns, PairValuesComeFromTheSidesPresent) {
  SessionBuilder b;
  b.file(0, "m-left-only", 5);
  b.file(1, "a-right-only", 1);
  b.file(0, "changed", 3);
  b.file(1, "changed", 40);
  b.file(0, "same", 20);
  b.file(1, "same", 20);
  b.folder(0, "dir/");
  b.folder(1, "dir/");
  b.file(0, "dir/x", 1);
  // Files are numbered per side in the order added: index 1 is "changed" on both sides, while
  // index 0 is a different file on each.
  auto& raw = b.session();
  raw.sides[0].files.mut(1).modified = {100, 0};  // "changed"
  raw.sides[1].files.mut(1).modified = {50, 0};
  raw.sides[0].files.mut(2).modified = {-20, 0};  // "same"
  raw.sides[1].files.mut(2).modified = {-30, 0};
  raw.sides[0].files.mut(0).modified = {-5, 0};  // a lone side's time stands even before the epoch
  const auto s = b.build();

  auto pair_named = [&](std::string_view n) {
    for (const auto& fa : s.file_aligns)
      if (align_name(s, AlignId::file(fa.id)) == n) return fa.id;
    ADD_FAILURE() << n;
    return FileAlignId(0);
  };
  const auto changed = pair_named("changed");
  EXPECT_EQ(align_name(s, AlignId::file(pair_named("a-right-only"))), "a-right-only");
  // The pair's sizes are 3 and 40 and its times 100 and 50, so the larger size and the later time
  // come from opposite sides: neither value may be taken from a fixed side.
  EXPECT_EQ(align_size(s, AlignId::file(changed)), 40u);
  EXPECT_EQ(align_lastmod(s, AlignId::file(changed)), (Timestamp{100, 0}));
  EXPECT_EQ(align_lastmod(s, AlignId::file(pair_named("same"))), (Timestamp{-20, 0}));
  EXPECT_EQ(align_lastmod(s, AlignId::file(pair_named("m-left-only"))), (Timestamp{-5, 0}));
  EXPECT_EQ(align_name(s, AlignId::region(core::model::RegionAlignId(0))), "");

  auto order = [&](SortConfig c) {
    uint64_t n = 0;
    std::string out;
    const auto& root = s.root_align();
    for (auto id : c.sort_align_children(s, root.folders, root.files, n))
      out += (out.empty() ? "" : " ") + std::string(align_name(s, id)) + (id.tag() == 0 ? "/" : "");
    return out;
  };
  EXPECT_EQ(order(config(SortKey::Name)), "dir/ a-right-only changed m-left-only same");
  EXPECT_EQ(order(config(SortKey::Size, SortGrouping::FilesFirst)), "a-right-only m-left-only same changed dir/");
  EXPECT_EQ(order(config(SortKey::Modified, SortGrouping::Interleaved, false)),
            "changed dir/ a-right-only m-left-only same");
  EXPECT_TRUE(config(SortKey::Name).compare_aligns(s, AlignId::file(changed), AlignId::file(changed)) == 0);
}

// The sorts build byte keys for the names; their order must be the
// comparators' in every mode.
TEST(SortChildren, SortsAsTheComparatorOrdersOnRandomNames) {
  std::mt19937 rng(17);
  // Pieces are joined without separators, so digit runs merge, stray and cut UTF-8 bytes meet
  // whatever follows, and the last two give runs of 261 and 256 digits, far past any integer type.
  const std::string pieces[] = {"a", "B", "b", "0", "00", "7", "12", "007", ".", " ", "-", "\xC3\x89", "\xC3\xA9",
                                "\xC4\xB0", "i", "\xC3\x9F", "\xCE\xA3", "\xCF\x83", "\xFF", "\xE2\x82", "z", "~", "/",
                                std::string(260, '0') + "3", std::string(256, '4')};
  for (int round = 0; round < 60; ++round) {
    Side s;
    // Sizes and times are drawn from 0 to 2, so among 120 children the keys tie often and the
    // names decide; names of a single piece repeat, which puts the stability of the sort to the
    // test.
    for (int i = 0; i < 120; ++i) {
      std::string name;
      const size_t n = 1 + rng() % 6;
      for (size_t k = 0; k < n; ++k) name += pieces[rng() % std::size(pieces)];
      if (rng() % 5 == 0)
        s.folder(name, rng() % 3);
      else
        s.file(name, rng() % 3, Timestamp{int64_t(rng() % 3), 0});
    }
    const SortConfig c{bool(rng() % 2), bool(rng() % 2), bool(rng() % 2), SortGrouping(rng() % 3), SortKey(rng() % 4)};
    const auto& root = s.side.folders[0];
    uint64_t n = 0;
    const auto sorted = c.sort_children(s.side, root.folders, root.files, n);
    // The reference list starts as folders, then files, as the sort takes its input. A stable sort
    // keeps equal children in that order, so another start would differ on duplicates.
    std::vector<FileOrFolderId> want;
    for (FolderId f : root.folders) want.push_back(FileOrFolderId{f});
    for (FileId f : root.files) want.push_back(FileOrFolderId{f});
    std::stable_sort(want.begin(), want.end(), [&](auto a, auto b) { return c.compare(s.side, a, b) < 0; });
    ASSERT_EQ(sorted, want) << "round " << round << " key " << int(c.key) << " natural " << c.natural_numbers
                            << " fold " << c.case_insensitive;
  }
}

TEST(SortConfigValue, ComparesAsItsFiveBytes) {
  SortConfig a;
  EXPECT_EQ(a.bytes(), (std::array<uint8_t, 5>{1, 1, 1, 0, 0}));
  SortConfig b = a;
  b.key = SortKey::Extension;
  EXPECT_NE(a, b);
  EXPECT_LT(a, b);
  EXPECT_EQ(SortConfig::plain().bytes(), (std::array<uint8_t, 5>{1, 0, 0, 0, 0}));
}

// Names like "report 12 (copy).txt", one in ten with non-ASCII letters.
std::vector<std::string> generated_names(size_t n) {
  std::mt19937 rng(7);
  const char* stems[] = {"report", "Report", "\xC3\x89t\xC3\xA9", "\xC4\xB0ndex", "summary", "DATA"};
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) {
    const bool wide = rng() % 10 == 0;
    // The wide draw picks index 2 or 3, the two stems with non-ASCII letters; the other gives 4 to
    // 7, which modulo 6 is 4, 5, 0 or 1, the ASCII ones.
    std::string name = wide ? stems[2 + rng() % 2] : stems[(rng() % 4 + 4) % 6];
    name += " " + std::to_string(rng() % 500);
    if (rng() % 3 == 0) name += " (copy)";
    name += "-" + std::to_string(i) + ".txt";
    out.push_back(std::move(name));
  }
  return out;
}

TEST(SortAllocations, ComparatorsAllocateNothing) {
  // The counter sees this program's allocations.
  g_allocations = 0;
  // A check of the counter itself: 100 characters are too long for a string's inline buffer, and
  // the string object is on the heap besides. Were the replaced operators not in use, the limits
  // below would hold without proving anything.
  g_count_allocations = true;
  auto probe = std::make_unique<std::string>(100, 'x');
  g_count_allocations = false;
  ASSERT_GE(g_allocations.load(), 1u);
  probe.reset();

  const auto names = generated_names(10'000);
  Side s;
  SessionBuilder b;
  for (const auto& n : names) {
    s.file(n, n.size());
    b.file(0, n, 1);
    b.file(1, n, 2);
  }
  const auto session = b.build();

  // All generated names end in .txt, so under Extension the keys tie and the comparison goes on to
  // the names, in descending order.
  for (const SortConfig c : {config(SortKey::Name), config(SortKey::Name, SortGrouping::FoldersFirst, true, false, true),
                             config(SortKey::Extension, SortGrouping::Interleaved, false)}) {
    const auto& root = s.side.folders[0];
    const auto& pairs = session.root_align();
    uint64_t n1 = 0, n2 = 0;
    g_allocations = 0;
    g_count_allocations = true;
    auto sorted = c.sort_children(s.side, root.folders, root.files, n1);
    auto sorted_pairs = c.sort_align_children(session, pairs.folders, pairs.files, n2);
    g_count_allocations = false;
    // A few working lists, the keys, the merge buffer and the result of each
    // sort; a comparator that allocated would add one per comparison.
    EXPECT_LE(g_allocations.load(), 16u);
    EXPECT_GT(n1, 10'000u);
    EXPECT_GT(n2, 10'000u);
    EXPECT_EQ(sorted.size(), names.size());
    EXPECT_EQ(sorted_pairs.size(), names.size());
    for (size_t i = 1; i < sorted.size(); ++i) ASSERT_TRUE(c.compare(s.side, sorted[i - 1], sorted[i]) <= 0);
  }

  g_allocations = 0;
  g_count_allocations = true;
  // The sum gives the results a use, so the calls cannot be dropped as dead code, and its being
  // positive shows that some comparisons came out less. Neighbours in generated order are compared
  // in all four modes, 39,996 calls in all.
  int sum = 0;
  for (size_t i = 1; i < names.size(); ++i) {
    for (bool natural : {false, true})
      for (bool fold : {false, true}) sum += (SortConfig::compare_names(natural, fold, names[i - 1], names[i]) < 0);
  }
  g_count_allocations = false;
  EXPECT_EQ(g_allocations.load(), 0u);
  EXPECT_GT(sum, 0);
}

}  // namespace
}  // namespace quibra::view::sort
