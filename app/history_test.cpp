/*
 * Exercises the history store against real files in temporary folders: what loading accepts, how
 * each change reorders or trims the list, and when the disk is touched. Several tests write a file
 * as text, load it, make changes, and then look at memory or load the path again to see what was
 * saved. Whether a write happened is read from the file's modification time. The last two tests
 * work without the fixture: one imports links from a settings file, the other forks processes that
 * share one history.
 */
#include "app/history.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/state_file.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::app::history {
namespace {

namespace fs = std::filesystem;
using core::testing::slurp;
using core::testing::TempDir;
using stage_restore::RestoredLayout;

// The link is pasted in unescaped, so it must hold no quotes or backslashes. No stages are
// written, so the loaded entry has none.
std::string entry_json(std::string_view uri, std::uint64_t ms, std::uint32_t opens = 1) {
  return "{\"uri\": \"" + std::string(uri) + "\", \"last_opened_unix_ms\": " + std::to_string(ms) +
         ", \"opens\": " + std::to_string(opens) + "}";
}

// The entries must already be JSON text. Another version than 1 makes a well-formed file that
// load() refuses.
std::string file_json(const std::vector<std::string>& entries, int version = 1) {
  std::string out = "{\"version\": " + std::to_string(version) + ", \"entries\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? ", " : "") + entries[i];
  return out + "]}";
}

// Keeps the list order, so comparing the result checks the order as well as the links.
std::vector<std::string> uris(const SessionHistoryStore& s) {
  std::vector<std::string> out;
  for (const auto& e : s.entries()) out.push_back(e.uri);
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, and callers index into the result.
  std::sort(out.begin(), out.end());
  return out;
}

// A file stamped with a modification time long past keeps it until written:
// a write, or a rename over it, brings the present time. (An inode may be
// reused by the file that replaces it, and two writes may share a tick.)
constexpr time_t kStamp = 1'000'000'000;
void stamp(const fs::path& p) {
  const timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
  // A failed ASSERT in a helper ends only the helper; the calling test runs on, though it is
  // marked as failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}
bool untouched(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mtim.tv_sec == kStamp && st.st_mtim.tv_nsec == 0;
}

// List is the default here so that stage("") equals what {"layout": "list"} loads as.
StageRestore stage(std::string root, RestoredLayout layout = RestoredLayout::List) {
  StageRestore s;
  s.root_rel_path = std::move(root);
  s.layout = layout;
  return s;
}

// Each test gets a new fixture and so its own folder. The profile folder does not exist until
// write() or a save creates it. dir must stay declared before path, which is built from it.
struct History : ::testing::Test {
  TempDir dir;
  fs::path path = dir / "profile/history.json";
  void write(std::string_view text) { dir.write("profile/history.json", text); }
};

TEST_F(History, NoFileIsEmptyAndNothingAppearsUntilAChange) {
  auto s = SessionHistoryStore::load(path);
  EXPECT_TRUE(s.entries().empty());
  // Checks the folder, not just the file: loading must not create it either.
  EXPECT_FALSE(fs::exists(dir / "profile"));
  ASSERT_TRUE(s.record("quibc://a", {}).has_value());
  EXPECT_TRUE(fs::exists(path));
  struct stat st {};
  ::stat((dir / "profile").c_str(), &st);
  // The mask strips the file type bits. The folder made by the save is open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(History, LoadingTable) {
  std::vector<std::string> hundred_fifty;
  // Times fall as the index rises, so the list is already newest first.
  for (int i = 0; i < 150; ++i) hundred_fifty.push_back(entry_json("quibc://" + std::to_string(i), 1000 - i));
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  // One bad entry empties the whole history; it is not skipped while the others stay. In the array
  // case the members are read by position: version and entries, then uri, time, stages and opens.
  const std::vector<Case> cases = {
      {"a link listed three times keeps its first entry",
       file_json({entry_json("A", 3, 7), entry_json("B", 2), entry_json("A", 1), entry_json("A", 0)}), {"A", "B"}},
      {"150 entries keep the first 100", file_json(hundred_fifty), {}},
      {"a missing uri empties the whole history",
       file_json({entry_json("A", 3), "{\"last_opened_unix_ms\": 1}"}), {}},
      {"a missing time empties it too", file_json({"{\"uri\": \"A\"}"}), {}},
      {"a bad stage empties it", file_json({"{\"uri\": \"A\", \"last_opened_unix_ms\": 1, \"stages\": [{\"layout\": \"grid\"}]}"}), {}},
      {"a duplicate key empties it", "{\"version\": 1, \"version\": 1, \"entries\": []}", {}},
      {"the root and the entries as arrays", "[1, [[\"A\", 5], [\"B\", 4, [], 3]]]", {"A", "B"}},
      {"not JSON", "{", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    auto s = SessionHistoryStore::load(path);
    // This case has no wanted list; the size and the last link show that 0 to 99 were kept.
    if (std::string(c.name).starts_with("150")) {
      ASSERT_EQ(s.entries().size(), kMaxEntries);
      EXPECT_EQ(s.entries().back().uri, "quibc://99");
    } else {
      EXPECT_EQ(uris(s), c.want);
    }
  }
  write(file_json({"{\"uri\": \"A\", \"last_opened_unix_ms\": 9}"}));
  auto s = SessionHistoryStore::load(path);
  ASSERT_EQ(s.entries().size(), 1u);
  EXPECT_EQ(s.entries()[0].opens, 1u);  // a missing count reads as one opening
  EXPECT_TRUE(s.entries()[0].stages.empty());
}

TEST_F(History, AVersionThisBuildDoesNotReadIsKeptAsideAtTheFirstChange) {
  // Well formed apart from its version of 2, so the version alone must cause the refusal.
  std::string old = file_json({entry_json("1", 5), entry_json("2", 4), entry_json("3", 3), entry_json("4", 2),
                               entry_json("5", 1)},
                              2);
  write(old);
  auto s = SessionHistoryStore::load(path);
  EXPECT_TRUE(s.entries().empty());
  EXPECT_EQ(slurp(path), old);  // loading writes nothing
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(s.record("quibc://new", {}).has_value());
  // The capture began after loading, so the warning must come from the first change.
  std::string said = ::testing::internal::GetCapturedStderr();
  auto names = names_in(dir / "profile");
  ASSERT_EQ(names.size(), 2u);
  // A name sorts before a longer one that begins with it, so names[0] is history.json and names[1]
  // the copy kept aside.
  EXPECT_TRUE(names[1].starts_with("history.json.invalid-")) << names[1];
  EXPECT_EQ(slurp(dir / "profile" / names[1]), old);
  EXPECT_NE(said.find("warning: the state file " + path.string() + " could not be used"), std::string::npos);
  auto again = SessionHistoryStore::load(path);
  EXPECT_EQ(uris(again), std::vector<std::string>{"quibc://new"});
}

TEST_F(History, RecordingMovesToTheTopCountsAndReplacesStages) {
  // C starts last with a count of 4, so one recording shows both the move to the top and the step
  // to 5.
  write(file_json({entry_json("A", 30), entry_json("B", 20), entry_json("C", 10, 4)}));
  auto s = SessionHistoryStore::load(path);
  // The exact time cannot be known, so two clock readings bracket the call.
  std::uint64_t before = now_unix_ms();
  ASSERT_TRUE(s.record("C", {stage("x")}).has_value());
  std::uint64_t after = now_unix_ms();
  EXPECT_EQ(uris(s), (std::vector<std::string>{"C", "A", "B"}));
  const auto* c = s.entry("C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->opens, 5u);
  EXPECT_GE(c->last_opened_unix_ms, before);
  EXPECT_LE(c->last_opened_unix_ms, after);
  EXPECT_EQ(c->stages, std::vector<StageRestore>{stage("x")});
  // An empty list of stages replaces the old one; it does not mean "leave as is". The call also
  // rebuilds the list, so c must not be used after it.
  ASSERT_TRUE(s.record("C", {}).has_value());
  EXPECT_TRUE(s.entry("C")->stages.empty());
  EXPECT_EQ(uris(SessionHistoryStore::load(path)), (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(History, AFullListDropsItsLastAndACountStopsAtItsMaximum) {
  std::vector<std::string> full;
  // The count is the largest 32-bit value; one more would wrap to 0.
  for (int i = 0; i < 100; ++i) full.push_back(entry_json("quibc://" + std::to_string(i), 1000 - i, 4294967295u));
  write(file_json(full));
  auto s = SessionHistoryStore::load(path);
  ASSERT_TRUE(s.record("quibc://new", {}).has_value());
  ASSERT_EQ(s.entries().size(), 100u);
  EXPECT_EQ(s.entries().front().uri, "quibc://new");
  // The new link and 0 to 98 fill the 100 places, so 99 is dropped.
  EXPECT_EQ(s.entries().back().uri, "quibc://98");
  ASSERT_TRUE(s.record("quibc://5", {}).has_value());
  EXPECT_EQ(s.entry("quibc://5")->opens, 4294967295u);
}

TEST_F(History, ChangesThatChangeNothingWriteNothing) {
  write(file_json({"{\"uri\": \"A\", \"last_opened_unix_ms\": 1, \"stages\": [{\"layout\": \"list\"}]}"}));
  auto s = SessionHistoryStore::load(path);
  // Stamped after loading, so a write by the calls below would show.
  stamp(path);
  EXPECT_EQ(s.refresh_stages("unknown", {stage("")}).value(), false);
  EXPECT_EQ(s.refresh_stages("A", {stage("")}).value(), false);  // equal to the stored one
  EXPECT_TRUE(s.remove("unknown").has_value());
  EXPECT_TRUE(untouched(path));
  // Only the layout differs, and that is enough to save. The check after it also proves that
  // untouched() notices a write.
  EXPECT_EQ(s.refresh_stages("A", {stage("", RestoredLayout::Tree)}).value(), true);
  EXPECT_FALSE(untouched(path));
}

TEST_F(History, ClearingAnEmptyHistoryWritesAnEmptyFile) {
  auto s = SessionHistoryStore::load(path);
  // There was no file before, so this also shows that clear() saves without having removed
  // anything.
  ASSERT_TRUE(s.clear().has_value());
  EXPECT_EQ(slurp(path), "{\n  \"version\": 1,\n  \"entries\": []\n}");
}

TEST_F(History, AReadOnlyStoreChangesMemoryOnly) {
  write(file_json({entry_json("A", 1)}));
  auto s = SessionHistoryStore::load(path);
  // load() always returns a writable store, so the mode has to be set afterwards.
  s.set_read_only(true);
  stamp(path);
  ASSERT_TRUE(s.record("B", {}).has_value());
  ASSERT_TRUE(s.clear().has_value());
  ASSERT_TRUE(s.record("C", {}).has_value());
  // A and B were cleared from memory, which shows that changes took effect there while the file
  // kept its stamp.
  EXPECT_EQ(uris(s), std::vector<std::string>{"C"});
  EXPECT_TRUE(untouched(path));
}

TEST_F(History, TheWrittenFileIsExact) {
  auto s = SessionHistoryStore::load(path);
  // Members left unset here show their defaults in the expected text: view_mode "aligned", layout
  // "tree" and values null.
  StageRestore st;
  st.root_rel_path = "sub/ä";
  // One side of each pair is empty to show that it is written as null in its place. 0.25 is exact
  // in binary, so no rounding digits appear.
  st.anchor = stage_restore::StageAnchor{{std::string("a.txt"), std::nullopt}, {12u, std::nullopt}, 0.25f};
  st.profile = 3;
  ASSERT_TRUE(s.record("quibc://compare?left=/a&right=/b", {st}).has_value());
  // The time comes from the clock, so it is taken from memory and spliced into the expected text.
  std::string ms = std::to_string(s.entries()[0].last_opened_unix_ms);
  const std::string want = R"({
  "version": 1,
  "entries": [
    {
      "uri": "quibc://compare?left=/a&right=/b",
      "last_opened_unix_ms": )" + ms + R"(,
      "stages": [
        {
          "root_rel_path": "sub/ä",
          "view_mode": "aligned",
          "layout": "tree",
          "anchor": {
            "file_rel_path": [
              "a.txt",
              null
            ],
            "line": [
              12,
              null
            ],
            "fraction": 0.25
          },
          "values": null,
          "profile": 3
        }
      ],
      "opens": 1
    }
  ]
})";
  EXPECT_EQ(slurp(path), want);
  // Exact text alone would not show that it can be read back; the round trip must give equal
  // entries.
  auto back = SessionHistoryStore::load(path);
  EXPECT_EQ(back.entries(), s.entries());
}

TEST(LegacyUris, AreTakenOverOnceBehindTheEntries) {
  TempDir dir;
  // The 5 is skipped because it is no string. The second "A" is still returned by the reader and
  // only dropped by the import.
  dir.write("settings.json", R"({"theme": {}, "recent_sessions": {"uris": ["A", 5, "B", "A"]}})");
  auto legacy = legacy_recent_session_uris(dir / "settings.json");
  EXPECT_EQ(legacy, (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_TRUE(legacy_recent_session_uris(dir / "missing.json").empty());

  auto s = SessionHistoryStore::load(dir / "history.json");
  std::uint64_t before = now_unix_ms();
  ASSERT_EQ(s.import_legacy_uris(legacy).value(), true);
  std::uint64_t after = now_unix_ms();
  ASSERT_EQ(uris(s), (std::vector<std::string>{"A", "B"}));
  // The import reads the clock once, between before and after. A is first and gets that time less
  // 1, B gets it less 2, hence the difference of 1 below.
  EXPECT_GE(s.entries()[0].last_opened_unix_ms, before - 1);
  EXPECT_LE(s.entries()[0].last_opened_unix_ms, after - 1);
  EXPECT_EQ(s.entries()[0].last_opened_unix_ms - s.entries()[1].last_opened_unix_ms, 1u);
  EXPECT_EQ(s.entries()[1].opens, 1u);
  EXPECT_EQ(uris(SessionHistoryStore::load(dir / "history.json")), (std::vector<std::string>{"A", "B"}));

  TempDir other;
  auto holding_b = SessionHistoryStore::load(other / "history.json");
  // B is already stored, so it keeps its place in front and only A is added behind it, although A
  // comes first in the old list.
  ASSERT_TRUE(holding_b.record("B", {}).has_value());
  ASSERT_EQ(holding_b.import_legacy_uris(legacy).value(), true);
  EXPECT_EQ(uris(holding_b), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(holding_b.import_legacy_uris(legacy).value(), false);  // nothing new
}

// Two processes record into one history while a third reads it: every read
// sees one whole file, never a half-written one.
TEST(HistoryProcesses, ConcurrentWritersNeverShowAPartialFile) {
  TempDir dir;
  fs::path path = dir / "history.json";
  // Writes an empty history before the fork, so the reader finds a file from its first read on.
  ASSERT_TRUE(SessionHistoryStore::load(path).clear().has_value());
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs on into the parent's checks nor runs
    // destructors that belong to the parent.
    if (child == 0) {
      // Each writer changes its own copy of the list and replaces the whole file, so the test does
      // not check which links end up in it.
      auto s = SessionHistoryStore::load(path);
      for (int i = 0; i < 200; ++i)
        if (!s.record("quibc://writer" + std::to_string(w) + "/" + std::to_string(i), {stage("x")})) ::_exit(1);
      ::_exit(0);
    }
    writers.push_back(child);
  }
  int reads = 0, bad = 0;
  std::vector<int> statuses;
  // WNOHANG returns at once while a child is running, so each pass also reads the file, until both
  // writers have been collected.
  while (statuses.size() < writers.size()) {
    for (pid_t& p : writers) {
      int status = 0;
      if (p > 0 && ::waitpid(p, &status, WNOHANG) == p) {
        statuses.push_back(status);
        // Marks the child as collected. The p > 0 test matters because waitpid takes -1 to mean
        // any child.
        p = -1;
      }
    }
    auto bytes = base::state_file::read_bytes(path);
    ++reads;
    // A file that is missing for a moment counts as bad just like one cut short.
    if (!bytes || !base::json::parse(*bytes)) ++bad;
  }
  // WIFEXITED is false for a child killed by a signal; exit code 1 means that a record() failed.
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  // After 400 recordings no helper file may be left beside the history.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"history.json"});
}

}  // namespace
}  // namespace quibra::app::history
