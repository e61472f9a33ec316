/*
 * Tests how a zip file system finds and reports changes to its archive. Archives are written by a
 * generated Python script, then read again, and the difference between two readings comes out as
 * removed, created and modified paths. The earlier tests call reload() directly; the later ones
 * hold a watch guard and read events from a channel while the archive is replaced underneath. The
 * archive may be a host file, a member of another archive or a file in a git revision. A running
 * theme is that a failed reading leaves the previous one in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/vfs/fsreload.h"
#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/test_watch_channel.h"
#include "core/vfs/zip_fs.h"

namespace quibra::core::vfs::zip {
namespace {

using base::IoErrorKind;
using testing::EventChannel;
using testing::run_in;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// An upper bound for waits on the reload queue. The waits return whether they succeeded and the
// tests assert it, so running out of time is a failure.
constexpr int kPatienceMs = 20'000;

// Two layers are tested: the result must hold no error, and the optional inside must be empty. A
// failed reload therefore does not pass as unchanged.
bool unchanged(const base::IoResult<std::optional<ZipDiff>>& r) { return r.has_value() && !r->has_value(); }

// The change lists of a reload that found a change.
std::vector<std::string> told(const base::IoResult<std::optional<ZipDiff>>& r) {
  // An error becomes a line of text, so a failed comparison prints the message and the result is
  // not dereferenced.
  if (!r) return {"error: " + r.error().message};
  if (!*r) return {"unchanged"};
  std::vector<std::string> out;
  // The order is fixed as removed, created, modified, and the expected lists below depend on it: a
  // file that became a folder reads "removed /m", then "created /m".
  for (const auto& p : (*r)->removed) out.push_back("removed " + p);
  for (const auto& p : (*r)->created) out.push_back("created " + p);
  for (const auto& p : (*r)->modified) out.push_back("modified " + p);
  return out;
}

// Writes an archive with Python's zipfile into a temporary sibling and renames
// it over `name`, with its modification time set to `stamp` seconds, so each
// version differs from the last however close together they are written.
// Members are "name=data"; a name ending in "/" is a folder, "@name=target" a
// link; "!name=data" is stored inside a nested archive written first as
// `inner`. Data "@inner" stands for that nested archive's bytes.
// A Python string literal of plain text.
std::string py(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Backslash and quote would end or alter the literal, so it's becomes 'it\'s'. Line breaks are
    // not escaped and would break the script.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// The nested archive is built in memory and closed before the outer one, because a member with
// data "@inner" takes its finished bytes. The rename at the end means that a watcher sees the old
// archive or the new one, not a half-written file.
void write_zip(const fs::path& dir, const std::string& name, const std::vector<std::string>& members, int stamp,
               const std::vector<std::string>& inner = {}) {
  // Python's zipfile warns about duplicate names, which some tests write on purpose.
  std::string script = "import zipfile, io, os, warnings\nwarnings.simplefilter('ignore')\ninner = io.BytesIO()\n";
  auto add = [&](const std::string& var, const std::string& m) {
    // Splits at the first "=", so "a=b=c" is the member "a" with data "b=c". Without "=", as in
    // "m/", the whole text is the name and the data is empty.
    auto eq = m.find('=');
    std::string key = m.substr(0, eq), data = eq == std::string::npos ? "" : m.substr(eq + 1);
    std::string payload = data == "@inner" ? "inner.getvalue()" : py(data) + ".encode()";
    if (key.starts_with("@")) {
      // The upper half of external_attr holds the Unix mode; 0o120777 marks a symbolic link, whose
      // data is its target. The date is the same in both branches, so member times do not differ
      // between versions.
      script += fmt::format(
          "i = zipfile.ZipInfo({}, (2000, 1, 1, 0, 0, 0)); i.external_attr = 0o120777 << 16; "
          "{}.writestr(i, {})\n",
          py(key.substr(1)), var, payload);
    } else {
      script += fmt::format("{}.writestr(zipfile.ZipInfo({}, (2000, 1, 1, 0, 0, 0)), {})\n", var, py(key), payload);
    }
  };
  script += "with zipfile.ZipFile(inner, 'w') as z:\n";
  // Keeps the block valid Python when no members follow.
  script += "  pass\n";
  // Each add() emits one script line, a link's statements being joined by semicolons, so a single
  // indent puts the member inside the block.
  for (const auto& m : inner) {
    script += "  ";
    add("z", m);
  }
  script += fmt::format("with zipfile.ZipFile({}, 'w') as z:\n  pass\n", py(name + ".part"));
  for (const auto& m : members) {
    script += "  ";
    add("z", m);
  }
  // The time is set before the rename, so the archive appears under its final name with its stamp
  // already in place. Stamp 2 gives 1600000002.
  script += fmt::format("os.utime({}, (1600000000 + {}, 1600000000 + {}))\nos.replace({}, {})\n",
                        py(name + ".part"), stamp, stamp, py(name + ".part"), py(name));
  fs::path file = dir / "write_zip.py";
  {
    // The unnamed stream closes at the end of this statement, which puts the whole script on disk
    // before Python starts.
    std::ofstream(file) << script;
  }
  run_in(dir, "python3 '" + file.string() + "' && rm '" + file.string() + "'");
}

// Fills only the entry table and leaves the other tables at their defaults, which is what the
// comparison cases need. A key given twice keeps the later values.
ZipState state_of(std::initializer_list<std::tuple<std::string, EntryKind, uint64_t, uint32_t>> items) {
  ZipState st;
  for (const auto& [key, kind, size, crc] : items) st.entries[key] = ZipEntry{.size = size, .crc32 = crc, .kind = kind};
  return st;
}

// Keys carry no leading slash while the reported paths do: key "m" comes out as "/m".
TEST(ZipDiff, BetweenTwoReadings) {
  using K = EntryKind;
  struct Case {
    const char* what;
    ZipState old_state, new_state;
    std::vector<std::string> removed, created, modified;
  };
  // A change of kind is a removal plus a creation, not a modification, so a file "m" turned folder
  // is listed in both. The deep creation gives its entries out of order and expects parents before
  // children.
  Case cases[] = {
      {"same size and CRC", state_of({{"m", K::File, 3, 7}}), state_of({{"m", K::File, 3, 7}}), {}, {}, {}},
      {"new size", state_of({{"m", K::File, 3, 7}}), state_of({{"m", K::File, 4, 7}}), {}, {}, {"/m"}},
      {"new CRC", state_of({{"m", K::File, 3, 7}}), state_of({{"m", K::File, 3, 8}}), {}, {}, {"/m"}},
      {"link target", state_of({{"l", K::Link, 3, 7}}), state_of({{"l", K::Link, 3, 9}}), {}, {}, {"/l"}},
      {"folders never differ", state_of({{"d", K::Folder, 0, 0}}), state_of({{"d", K::Folder, 0, 1}}), {}, {}, {}},
      {"file to folder",
       state_of({{"m", K::File, 3, 7}}),
       state_of({{"m", K::Folder, 0, 0}, {"m/x", K::File, 1, 1}}),
       {"/m"},
       {"/m", "/m/x"},
       {}},
      {"deep creation",
       state_of({}),
       state_of({{"a/b/c.txt", K::File, 1, 1}, {"a", K::Folder, 0, 0}, {"a/b", K::Folder, 0, 0}}),
       {},
       {"/a", "/a/b", "/a/b/c.txt"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipDiff d = ZipDiff::between(c.old_state, c.new_state);
    EXPECT_EQ(d.removed, c.removed);
    EXPECT_EQ(d.created, c.created);
    EXPECT_EQ(d.modified, c.modified);
  }
}

class ZipWatch : public ::testing::Test {
 protected:
  void SetUp() override { testing::isolate_git(); }
  // A failure to open is recorded without stopping the test and gives null, so a caller has to
  // check the pointer before using it.
  std::shared_ptr<ZipFs> open(const fs::path& p) {
    auto z = ZipFs::open_file(p);
    EXPECT_TRUE(z.has_value()) << (z ? "" : z.error().message);
    return z ? *z : nullptr;
  }
  TempDir tmp;
};

// One file system lives through all the steps. Each step gives the full member list, but its
// events are relative to the step before, so the steps cannot be reordered alone.
TEST_F(ZipWatch, ReloadOfAHostArchive) {
  write_zip(tmp.path(), "a.zip", {"m=abc", "keep=k", "b/x=1"}, 1);
  auto z = open(tmp / "a.zip");
  ASSERT_TRUE(z);
  // A new file in the same folder must not count as a change to the archive.
  tmp.write("neighbour.txt", "n");
  EXPECT_TRUE(unchanged(z->reload()));
  EXPECT_EQ(z->reload_counts().resolves, 0u);  // the identity decided

  struct Step {
    std::vector<std::string> members;
    std::vector<std::string> events;
  };
  // An empty event list means a diff with three empty lists; told() would print "unchanged" for an
  // absent diff. Adding "a/b/c.txt" also creates /a and /a/b, although no folder members are
  // written for them.
  const Step steps[] = {
      {{"m=abc", "keep=k", "b/x=1"}, {}},  // rewritten, same size and CRC
      {{"m=abcd", "keep=k", "b/x=1"}, {"modified /m"}},
      {{"m/", "m/x=x", "keep=k", "b/x=1"}, {"removed /m", "created /m", "created /m/x"}},
      {{"m/", "m/x=x", "keep=k", "b/x=1", "a/b/c.txt=c"}, {"created /a", "created /a/b", "created /a/b/c.txt"}},
      {{"m/", "m/x=x", "@keep=k2", "b/x=1", "a/b/c.txt=c"}, {"removed /keep", "created /keep"}},
      {{"m/", "m/x=x", "@keep=k3", "b/x=1", "a/b/c.txt=c"}, {"modified /keep"}},  // a link's new target
  };
  // The first archive used stamp 1, so the steps use 2 to 7 and no two versions share a time.
  int stamp = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.events.empty() ? "same" : s.events.front());
    write_zip(tmp.path(), "a.zip", s.members, ++stamp);
    auto before = z->reload_counts().resolves;
    EXPECT_EQ(told(z->reload()), s.events);
    // Even the rewrite without events costs one resolve: the new file has to be read before its
    // members can be found equal.
    EXPECT_EQ(z->reload_counts().resolves, before + 1);
  }
  EXPECT_EQ(std::string(z->open_content("/m/x")->bytes.as_bytes()), "x");
}

// A reading's tables, members and messages as lines, entries and folders in
// key order, so that two readings of the same bytes compare equal.
std::vector<std::string> reading_text(const ZipState& st) {
  std::vector<std::string> out;
  // A missing index or time prints as -1, so its absence takes part in the comparison.
  for (const auto& [key, e] : st.entries)
    out.push_back(fmt::format("entry {} #{} {} {} {:x} {} {} {}", key, e.index ? int64_t{*e.index} : -1, e.size,
                              e.method, e.crc32, e.encrypted, static_cast<int>(e.kind),
                              e.modified ? e.modified->time_since_epoch().count() : -1));
  for (const auto& [key, names] : st.children) out.push_back(fmt::format("folder {}: {}", key, fmt::join(names, "|")));
  // Sorting stops here on purpose of the comparison: member and dropped lines are appended
  // afterwards in stored order, so two readings that differ in that order compare unequal.
  std::sort(out.begin(), out.end());
  for (const ZipMember& m : st.members)
    out.push_back(fmt::format("member {} {} {} {} {:x} {}", m.raw_name, m.header_offset, m.data_start, m.compressed,
                              m.crc32, m.size));
  for (const std::string& d : st.dropped) out.push_back("dropped " + d);
  return out;
}

// After each step the reloaded state must equal that of a newly opened file system, and the
// reported diff must equal a comparison of the two full states. This catches a reload that reports
// the right paths but keeps stale offsets or indexes.
TEST_F(ZipWatch, AReloadThatKeepsTheNamesEqualsAFreshReading) {
  // Duplicate names and a file above other members give hidden members whose
  // change must stay unseen; a rename or a new mode reads the archive whole.
  write_zip(tmp.path(), "a.zip", {"a/m=abc", "a/n=1", "a/n=2", "x=f", "x/y=under", "@l=t1", "b/k=last"}, 1);
  auto z = open(tmp / "a.zip");
  ASSERT_TRUE(z);
  struct Step {
    const char* what;
    std::vector<std::string> members;
    std::vector<std::string> events;
  };
  // The later of two same names is the one shown: "a/n=1" becoming "a/n=11" is silent, while
  // "a/n=2" becoming "a/n=22" reports /a/n. Silent here is a diff with empty lists, as the archive
  // itself did change.
  const Step steps[] = {
      {"a member grows, moving every later one",
       {"a/m=abcdef", "a/n=1", "a/n=2", "x=f", "x/y=under", "@l=t1", "b/k=last"},
       {"modified /a/m"}},
      {"same size, new CRC",
       {"a/m=abcdeg", "a/n=1", "a/n=2", "x=f", "x/y=under", "@l=t1", "b/k=last"},
       {"modified /a/m"}},
      {"the hidden one of two same names",
       {"a/m=abcdeg", "a/n=11", "a/n=2", "x=f", "x/y=under", "@l=t1", "b/k=last"},
       {}},
      {"the shown one of two same names",
       {"a/m=abcdeg", "a/n=11", "a/n=22", "x=f", "x/y=under", "@l=t1", "b/k=last"},
       {"modified /a/n"}},
      {"a member under a file (not listed, still a key)",
       {"a/m=abcdeg", "a/n=11", "a/n=22", "x=f", "x/y=moved", "@l=t1", "b/k=last"},
       {"modified /x/y"}},
      {"a link's target and the last member",
       {"a/m=abcdeg", "a/n=11", "a/n=22", "x=f", "x/y=moved", "@l=t22", "b/k=final"},
       {"modified /b/k", "modified /l"}},
      {"a file becomes a link",
       {"a/m=abcdeg", "a/n=11", "a/n=22", "@x=f", "x/y=moved", "@l=t22", "b/k=final"},
       {"removed /x", "created /x"}},
      {"a rename",
       {"a/m=abcdeg", "a/n=11", "a/n=22", "@x=f", "x/y=moved", "@l=t22", "b/j=final"},
       {"removed /b/k", "created /b/j"}},
  };
  int stamp = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    write_zip(tmp.path(), "a.zip", s.members, ++stamp);
    // Taken before the reload, since it is the old side of the comparison below.
    auto before = z->state();
    auto r = z->reload();
    EXPECT_EQ(told(r), s.events);
    auto fresh = open(tmp / "a.zip");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(reading_text(*z->state()), reading_text(*fresh->state()));
    EXPECT_EQ(told(r), told(std::optional<ZipDiff>(ZipDiff::between(*before, *fresh->state()))));
    // Content comes from the new offsets.
    std::string last = s.members.back().substr(s.members.back().find('=') + 1);
    // For "b/k=final" this gives "/b/k" and the data "final". The last member is used because
    // growth of an earlier one moves it; it has no link or folder mark, so its name serves as the
    // path.
    std::string last_key = "/" + s.members.back().substr(0, s.members.back().find('='));
    EXPECT_EQ(std::string(z->open_content(last_key)->bytes.as_bytes()), last);
  }
}

// Damage is applied in place to one open archive, and the same reading must survive each case and
// the removal of the file.
TEST_F(ZipWatch, BrokenArchivesKeepTheLastGoodReading) {
  // Members are stored uncompressed, so the long one makes up nearly the whole file. Cutting the
  // file in half then ends inside its data and loses the central directory, which a zip keeps at
  // its end.
  write_zip(tmp.path(), "a.zip", {"m=abc", "n=" + std::string(5000, 'n')}, 1);
  auto z = open(tmp / "a.zip");
  ASSERT_TRUE(z);
  auto good = z->state();
  std::string whole = testing::slurp(tmp / "a.zip");
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The damaged case keeps the original length, so the size alone does not give it away.
  const Case cases[] = {
      {"truncated mid-write", whole.substr(0, whole.size() / 2)},
      {"damaged", std::string(whole.size(), 'x')},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmp.write("a.zip", c.bytes);
    auto r = z->reload();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData) << r.error().message;
    EXPECT_THAT(r.error().message, ::testing::StartsWith((tmp / "a.zip").string()));
    EXPECT_EQ(z->state(), good);
    EventChannel ch;
    // A watcher that was last told the good reading must hear nothing while the archive is
    // unreadable.
    auto told_last = good;
    z->refresh("/", SideId{0}, ch.sender, told_last);
    EXPECT_THAT(ch.drain(), IsEmpty());
  }
  fs::remove(tmp / "a.zip");
  EXPECT_EQ(z->reload().error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(z->state(), good);
  // The comparison is with the reading from before the damage: "abc" to "abcd" is one
  // modification, and the unchanged long member is not reported.
  write_zip(tmp.path(), "a.zip", {"m=abcd", "n=" + std::string(5000, 'n')}, 2);
  EXPECT_THAT(told(z->reload()), ElementsAre("modified /m"));
}

TEST_F(ZipWatch, WatchedArchiveReportsBelowItsRoot) {
  write_zip(tmp.path(), "a.zip", {"a/x=1", "b/y=1"}, 1);
  auto z = open(tmp / "a.zip");
  ASSERT_TRUE(z);
  EventChannel ch;
  // The watch covers /a only, so later changes to /b/y must stay silent. A null guard would mean
  // the watch was not set up.
  auto guard = z->watch("/a", SideId{1}, ch.sender);
  ASSERT_NE(guard, nullptr);
  // Nothing below /a, a neighbour, an unchanged member, a damaged archive:
  // none of them sends; the first event is the next change below /a.
  write_zip(tmp.path(), "a.zip", {"a/x=1", "b/y=22"}, 2);
  tmp.write("neighbour.txt", "n");
  write_zip(tmp.path(), "a.zip", {"a/x=1", "b/y=22"}, 3);
  // Written beside the archive and renamed over it, so the broken file arrives in one step like
  // the good ones.
  tmp.write("a.zip.tmp", "not an archive");
  fs::rename(tmp / "a.zip.tmp", tmp / "a.zip");
  write_zip(tmp.path(), "a.zip", {"a/x=12", "b/y=22"}, 4);
  EXPECT_THAT(ch.take(1), ElementsAre("modified /a/x"));
  // The same in an archive of the `zip` program, rewritten through a temporary.
  tmp.write("src/a/b/c.txt", "c");
  // The program adds a member to the existing archive. /a is already there through a/x, so the
  // creations start at /a/b.
  run_in(tmp / "src", "zip -q -X " + (tmp / "a.zip").string() + " a/b/c.txt");
  EXPECT_THAT(ch.take(2), ElementsAre("created /a/b", "created /a/b/c.txt"));
  EXPECT_THAT(ch.drain(), IsEmpty());
}

// One rewrite of the outer file concerns two watchers whose reloads are queued separately. Both
// must hear of it whichever reload runs first.
TEST_F(ZipWatch, NestedArchivesBothWatchedBothHearInEitherOrder) {
  for (bool nested_first : {true, false}) {
    SCOPED_TRACE(nested_first ? "nested first" : "outer first");
    TempDir dir;
    write_zip(dir.path(), "outer.zip", {"inner.zip=@inner", "o=1"}, 1, {"i=1", "same=s"});
    auto outer = open(dir / "outer.zip");
    ASSERT_TRUE(outer);
    auto nested = ZipFs::open_entry(outer, "/inner.zip");
    ASSERT_TRUE(nested.has_value()) << nested.error().message;
    auto inner = *nested;
    // The nested archive has no host file of its own, so it relies on the same folders as the
    // outer one.
    EXPECT_EQ(inner->watch_targets()->folders, outer->watch_targets()->folders);
    EXPECT_TRUE(inner->caps().watchable);
    EventChannel outer_ch, inner_ch;
    auto g1 = outer->watch("/", SideId{0}, outer_ch.sender);
    auto g2 = inner->watch("/", SideId{1}, inner_ch.sender);
    ASSERT_TRUE(g1 && g2);

    // Holding the queue lets both reloads gather before either runs; otherwise the first might
    // finish early and the order could not be chosen.
    fsreload::testing::hold(true);
    // A failing ASSERT returns from the test at once, and without this the queue would stay held
    // for the tests after it. On the normal path it repeats the release below.
    struct Release {
      ~Release() { fsreload::testing::hold(false); }
    } release;
    write_zip(dir.path(), "outer.zip", {"inner.zip=@inner", "o=22"}, 2, {"i=333", "same=s"});
    ASSERT_TRUE(fsreload::testing::wait_queued(2, kPatienceMs));
    ASSERT_TRUE(fsreload::testing::move_to_front(nested_first ? inner->display() : outer->display()));
    fsreload::testing::hold(false);

    // The inner member counts as modified because its bytes contain the new "i=333".
    auto outer_got = outer_ch.take(2);
    EXPECT_THAT(outer_got, ::testing::UnorderedElementsAre("modified /inner.zip", "modified /o"));
    EXPECT_THAT(inner_ch.take(1), ElementsAre("modified /i"));
    EXPECT_EQ(std::string(inner->open_content("/i")->bytes.as_bytes()), "333");

    // The outer archive rewritten with the inner member as it was: only the
    // outer watcher hears, though the nested one re-reads on the way.
    write_zip(dir.path(), "outer.zip", {"inner.zip=@inner", "o=4444"}, 3, {"i=333", "same=s"});
    EXPECT_THAT(outer_ch.take(1), ElementsAre("modified /o"));
    write_zip(dir.path(), "outer.zip", {"inner.zip=@inner", "o=4444"}, 4, {"i=55555", "same=s"});
    EXPECT_THAT(inner_ch.take(1), ElementsAre("modified /i"));
    EXPECT_THAT(outer_ch.take(1), ElementsAre("modified /inner.zip"));
  }
}

// A nested reload cannot rely on its parent reporting a change, because another caller may have
// reloaded the parent already.
TEST_F(ZipWatch, ANestedReadingFollowsItsParentWhoeverReloadedIt) {
  write_zip(tmp.path(), "outer.zip", {"inner.zip=@inner"}, 1, {"i=1"});
  auto outer = open(tmp / "outer.zip");
  auto inner = ZipFs::open_entry(outer, "/inner.zip").value();
  write_zip(tmp.path(), "outer.zip", {"inner.zip=@inner"}, 2, {"i=22"});
  // The parent swapped first, by someone else: the nested reload still re-reads.
  EXPECT_THAT(told(outer->reload()), ElementsAre("modified /inner.zip"));
  EXPECT_THAT(told(inner->reload()), ElementsAre("modified /i"));
  EXPECT_TRUE(unchanged(inner->reload()));
  // The second nested reload found nothing new, so the count stays at the single resolve of the
  // first.
  EXPECT_EQ(inner->reload_counts().resolves, 1u);
  // A parent that cannot be read: the nested archive keeps its reading.
  tmp.write("outer.zip", "broken");
  auto kept = inner->state();
  EXPECT_FALSE(inner->reload().has_value());
  EXPECT_EQ(inner->state(), kept);
}

// An archive in a revision changes when the revision does. Opened through the branch it can be
// watched, on the branch's own folders; opened through the tag it has no watch targets.
TEST_F(ZipWatch, AnArchiveInsideARevisionFollowsTheRevision) {
  auto repo = testing::git_init(tmp);
  write_zip(repo, "pack.zip", {"p=1", "q=1"}, 1);
  run_in(repo, "git add pack.zip && git commit -q -m one && git tag v1");
  auto head = git::GitFs::open(repo, "main").value();
  auto z = ZipFs::open_revision_entry(head, "/pack.zip").value();
  EXPECT_TRUE(z->caps().watchable);
  EXPECT_EQ(z->watch_targets()->folders, head->watch_targets()->folders);
  auto fixed = ZipFs::open_revision_entry(git::GitFs::open(repo, "v1").value(), "/pack.zip").value();
  EXPECT_FALSE(fixed->caps().watchable);
  EXPECT_FALSE(fixed->watch_targets());
  EventChannel zip_ch, git_ch;
  auto zg = z->watch("/", SideId{0}, zip_ch.sender);
  auto gg = head->watch("/", SideId{1}, git_ch.sender);
  ASSERT_TRUE(zg && gg);
  write_zip(repo, "pack.zip", {"p=22", "q=1", "r=1"}, 2);
  // Writing the archive changes just the working tree; the commit is what moves the branch and
  // brings the new bytes into the revision.
  run_in(repo, "git add pack.zip && git commit -q -m two");
  // One commit is told at two levels: the archive's watcher hears of its members, the repository's
  // watcher of the pack as a single file.
  EXPECT_THAT(zip_ch.take(2), ElementsAre("created /r", "modified /p"));
  EXPECT_THAT(git_ch.take(1), ElementsAre("modified /pack.zip"));
}

TEST_F(ZipWatch, FolderWatchAndDroppedProviders) {
  write_zip(tmp.path(), "a.zip", {"d/x=1"}, 1);
  auto z = open(tmp / "a.zip");
  EventChannel folder_ch, watch_ch;
  // A folder watch names the folder itself, so the change of d/x arrives as "modified /d".
  auto sub = z->watch_folder("/d", SideId{0}, folder_ch.sender);
  ASSERT_NE(sub, nullptr);
  write_zip(tmp.path(), "a.zip", {"d/x=12"}, 2);
  EXPECT_THAT(folder_ch.take(1), ElementsAre("modified /d"));
  EXPECT_EQ(z->reload_counts().quick_tests, 0u);  // the hub only tells

  auto guard = z->watch("/", SideId{0}, watch_ch.sender);
  ASSERT_NE(guard, nullptr);
  // The guard and the subscription are still held here, so expiry after the reset shows that
  // neither keeps the file system alive.
  std::weak_ptr<const ZipFs> weak = z;
  z.reset();
  ASSERT_TRUE(weak.expired());
  // Read before the rewrite, so that the wait below covers work caused by it. Checking the channel
  // before that work has finished would prove nothing.
  uint64_t seen = fsreload::testing::finished();
  write_zip(tmp.path(), "a.zip", {"d/x=123"}, 3);
  ASSERT_TRUE(fsreload::testing::wait_finished(seen + 1, kPatienceMs));
  EXPECT_THAT(watch_ch.drain(), IsEmpty());
}

// The folder disappears between opening and watching. The caller gets a null guard and one failure
// event, which names both the watched path and the archive.
TEST_F(ZipWatch, AFolderThatCannotBeWatchedSaysSo) {
  tmp.mkdir("gone");
  write_zip(tmp.path(), "gone/a.zip", {"m=1"}, 1);
  auto z = open(tmp / "gone" / "a.zip");
  ASSERT_TRUE(z);
  fs::remove_all(tmp / "gone");
  EventChannel ch;
  EXPECT_EQ(z->watch("/m", SideId{1}, ch.sender), nullptr);
  auto got = ch.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0], ::testing::StartsWith("failure /m cannot watch " + (tmp / "gone" / "a.zip").string() + ": "));
}

}  // namespace
}  // namespace quibra::core::vfs::zip
