/*
 * Checks folder watching at two levels: translate and root_aliases are called directly with
 * hand-made input, while the Watching fixture changes real files under a temporary folder and
 * reads what comes out of the channel. The real-tree tests go through LocalFs, which returns a
 * guard, or null on failure, and sends events to the given sender. Since one inotify instance
 * serves the process, descriptor counts are compared with a count taken at the start of the test.
 * The calls that pause the reader, inject a failure or count descriptors are declared only without
 * NDEBUG, so this file needs such a build.
 */
#include "core/vfs/fswatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core {
// GoogleTest finds this by argument-dependent lookup, so it stands in quibra::core and not in the
// unnamed namespace below. The side is not printed: two events that differ in the side alone look
// the same here.
void PrintTo(const FsEvent& e, std::ostream* os) {
  *os << static_cast<int>(e.kind) << " " << e.path;
  if (e.from) *os << " from " << *e.from;
  if (!e.message.empty()) *os << " \"" << e.message << "\"";
  if (e.cookie) *os << " cookie " << *e.cookie;
}
}  // namespace quibra::core

namespace quibra::core::fswatch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::testing::TempDir;

// An upper bound for a single wait. A wait ends as soon as its event arrives, so a large value
// costs time only when a test fails.
constexpr auto kPatience = 60s;  // generous: the machine is shared

// Builds an expected event for side 1, the side most tests pass to their watch. Message and cookie
// keep their defaults; a case that needs them sets them itself.
FsEvent ev(FsEventKind kind, Path path, std::optional<Path> from = std::nullopt) {
  return FsEvent{.kind = kind, .path = std::move(path), .from = std::move(from), .side = SideId{1}};
}

std::string kind_name(FsEventKind k) {
  switch (k) {
    case FsEventKind::Modified: return "modified";
    case FsEventKind::Created: return "created";
    case FsEventKind::Removed: return "removed";
    case FsEventKind::Renamed: return "renamed";
    case FsEventKind::RenameFrom: return "rename-from";
    case FsEventKind::RenameTo: return "rename-to";
    case FsEventKind::RenameUnpaired: return "rename-unpaired";
    case FsEventKind::WatchFailure: return "failure";
    case FsEventKind::RescanNeeded: return "rescan";
  }
  // Reached only for a value outside the enumerators. The switch has no default label, so
  // compilers that warn about unhandled enumerators can point out a new kind missing above.
  return "?";
}

// One line per event, used as the text of failed expectations. Cookie and side are left out.
std::string show(const std::vector<FsEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    out += kind_name(e.kind) + " " + e.path.string();
    if (e.from) out += " from " + e.from->string();
    if (!e.message.empty()) out += " \"" + e.message + "\"";
    out += "\n";
  }
  return out;
}

// ---- translate and root_aliases (no facility) ----

struct TranslateCase {
  const char* name;
  WatchResult result;
  std::vector<FsEvent> want;
};

// The root and the aliases are plain names that need not exist. Only a rename without a known
// direction depends on the disk, which is why `here` is really created and `gone` is not. Both lie
// outside the root and the aliases, so they are expected back unchanged.
TEST(Translate, TableOfNotifications) {
  TempDir t;
  const Path root = "/r";
  const std::vector<Path> aliases = {"/real/r", "/alias"};
  t.write("here", "");
  const Path here = t / "here", gone = t / "gone";
  auto n = [](NotifyKind kind, std::vector<Path> paths, ModifyKind m = ModifyKind::Any,
              RenameMode r = RenameMode::Any) {
    return Notification{.kind = kind, .modify = m, .rename = r, .paths = std::move(paths)};
  };
  auto with_cookie = [](FsEvent e, uint32_t c) {
    e.cookie = c;
    return e;
  };
  Notification from = n(NotifyKind::Modify, {"/r/a"}, ModifyKind::Name, RenameMode::From);
  from.cookie = 7;
  // An access alone yields no events and there are two paths, so the expected single event at the
  // root shows that the flag is looked at before kind and paths.
  Notification rescan = n(NotifyKind::Access, {"/r/a", "/r/b"});
  rescan.need_rescan = true;

  // Re-rooting replaces whole leading components: with alias /real/r, /real/r/x/y becomes /r/x/y,
  // while /aliased/x merely begins with the letters of /alias and stays as it is. For an error
  // that names a folder, the re-rooted path must appear in the message as well as in the event.
  const std::vector<TranslateCase> cases = {
      {"error", std::unexpected(WatchError{"queue broke"}),
       {FsEvent{.kind = FsEventKind::WatchFailure, .path = root, .message = "watch error: queue broke", .side = SideId{1}}}},
      {"error naming a folder", std::unexpected(WatchError{"no room", {"/real/r/sub"}}),
       {FsEvent{.kind = FsEventKind::WatchFailure,
                .path = "/r/sub",
                .message = "cannot watch /r/sub: no room",
                .side = SideId{1}}}},
      {"rescan flag wins over kind and paths", rescan, {ev(FsEventKind::RescanNeeded, root)}},
      {"access", n(NotifyKind::Access, {"/r/a"}), {}},
      {"no paths", n(NotifyKind::Create, {}), {}},
      {"create", n(NotifyKind::Create, {"/r/a", "/r/b"}),
       {ev(FsEventKind::Created, "/r/a"), ev(FsEventKind::Created, "/r/b")}},
      {"remove", n(NotifyKind::Remove, {"/r/a"}), {ev(FsEventKind::Removed, "/r/a")}},
      {"modify data", n(NotifyKind::Modify, {"/r/a"}, ModifyKind::Data), {ev(FsEventKind::Modified, "/r/a")}},
      {"modify metadata", n(NotifyKind::Modify, {"/r/a"}, ModifyKind::Metadata), {ev(FsEventKind::Modified, "/r/a")}},
      {"any kind", n(NotifyKind::Any, {"/r/a"}), {ev(FsEventKind::Modified, "/r/a")}},
      {"other kind", n(NotifyKind::Other, {"/r/a"}), {ev(FsEventKind::Modified, "/r/a")}},
      {"rename with both ends", n(NotifyKind::Modify, {"/r/a", "/r/b"}, ModifyKind::Name, RenameMode::Both),
       {ev(FsEventKind::Renamed, "/r/b", Path("/r/a"))}},
      {"both ends but three paths",
       n(NotifyKind::Modify, {"/r/a", "/r/b", "/r/c"}, ModifyKind::Name, RenameMode::Both),
       {ev(FsEventKind::RenameUnpaired, "/r/a"), ev(FsEventKind::RenameUnpaired, "/r/b"),
        ev(FsEventKind::RenameUnpaired, "/r/c")}},
      {"old end, cookie kept", from, {with_cookie(ev(FsEventKind::RenameFrom, "/r/a"), 7)}},
      {"new end", n(NotifyKind::Modify, {gone}, ModifyKind::Name, RenameMode::To), {ev(FsEventKind::RenameTo, gone)}},
      {"no mode, path exists", n(NotifyKind::Modify, {here}, ModifyKind::Name), {ev(FsEventKind::RenameTo, here)}},
      {"no mode, path gone", n(NotifyKind::Modify, {gone}, ModifyKind::Name), {ev(FsEventKind::RenameFrom, gone)}},
      {"other mode, path exists", n(NotifyKind::Modify, {here}, ModifyKind::Name, RenameMode::Other),
       {ev(FsEventKind::RenameTo, here)}},
      {"under the first alias", n(NotifyKind::Create, {"/real/r/x/y"}), {ev(FsEventKind::Created, "/r/x/y")}},
      {"the alias itself", n(NotifyKind::Modify, {"/alias"}), {ev(FsEventKind::Modified, root)}},
      {"alias prefix is not a component", n(NotifyKind::Create, {"/aliased/x"}), {ev(FsEventKind::Created, "/aliased/x")}},
      {"outside root and aliases", n(NotifyKind::Create, {"/elsewhere/x"}), {ev(FsEventKind::Created, "/elsewhere/x")}},
      {"renamed ends re-rooted", n(NotifyKind::Modify, {"/alias/a", "/real/r/b"}, ModifyKind::Name, RenameMode::Both),
       {ev(FsEventKind::Renamed, "/r/b", Path("/r/a"))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = translate(SideId{1}, root, aliases, c.result);
    // Compares the complete list, so a surplus event or a different order fails too.
    EXPECT_EQ(got, c.want) << show(got);
  }
}

TEST(RootAliases, OtherNamesButNeverTheRootItself) {
  TempDir t;
  t.mkdir("real/sub");
  fs::create_directory_symlink(t / "real", t / "link");

  // Already canonical: no other name.
  EXPECT_TRUE(root_aliases(t / "real/sub").empty());
  // Under a linked parent: the canonical form.
  EXPECT_EQ(root_aliases(t / "link/sub"), std::vector<Path>{t / "real/sub"});
  // Missing and absolute: nothing can be made.
  EXPECT_TRUE(root_aliases(t / "missing").empty());

  // Relative: its absolute form (here also the canonical one; both are kept).
  Path before = fs::current_path();
  // The current folder is state of the whole process. Both relative calls must run before it is
  // put back, as they resolve against it.
  fs::current_path(t.path());
  auto rel = root_aliases("real/sub");
  auto linked = root_aliases("link/sub");
  fs::current_path(before);
  EXPECT_EQ(rel, (std::vector<Path>{t / "real/sub", t / "real/sub"}));
  // Here the two names differ, which fixes their order: the canonical form first, then the root
  // under the current folder with its link left in place.
  EXPECT_EQ(linked, (std::vector<Path>{t / "real/sub", t / "link/sub"}));
}

// ---- watching real trees ----

void create_file(const Path& p) {
  // Opens and closes without writing, so a new file brings a creation but no change of data; tests
  // that compare exact event lists rely on this.
  int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  // A fatal assertion returns from this helper only; the calling test goes on.
  ASSERT_GE(fd, 0) << p;
  ::close(fd);
}

// The file must exist already, as O_CREAT is not given. The bytes go out in one write, so the
// kernel has one modification to report.
void append(const Path& p, std::string_view bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << p;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Owns the channel and the temporary tree. Guards are locals of the test bodies, so they are
// dropped before these members; `t` is declared first and therefore destroyed last. The base class
// needs the leading colons because `testing` alone finds the namespace of the test seams here.
class Watching : public ::testing::Test {
 protected:
  Watching() {
    auto [tx, rx] = base::unbounded<FsEvent>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }

  // Receives until an event satisfies `done` (which is kept), or fails.
  template <class Pred>
  std::vector<FsEvent> until(Pred done) {
    std::vector<FsEvent> got;
    // One deadline covers the whole call; unrelated events that keep arriving do not extend it.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (auto e = receiver.recv_until(deadline)) {
      got.push_back(std::move(*e));
      // `done` sees each event once and in order, so it may collect state between calls, as
      // several tests do with a set. Later events stay in the channel for the next wait.
      if (done(got.back())) return got;
    }
    // Not fatal, since GoogleTest's fatal assertions cannot be used in a function that returns a
    // value. The caller continues with whatever was received.
    ADD_FAILURE() << "the awaited event did not come; got:\n" << show(got);
    return got;
  }
  std::vector<FsEvent> until_event(FsEventKind kind, const Path& path) {
    return until([&](const FsEvent& e) { return e.kind == kind && e.path == path; });
  }
  // Everything received up to a marker file created in `folder` now.
  std::vector<FsEvent> until_marker(const Path& folder) {
    // Lets a test prove that something was not reported without sleeping: events come in order, so
    // whatever earlier changes caused arrives before the marker. `folder` must itself be watched.
    // The counter gives each marker a new name, so an earlier one cannot end the wait.
    Path marker = folder / ("marker-" + std::to_string(++markers));
    create_file(marker);
    auto got = until_event(FsEventKind::Created, marker);
    // Drops the marker itself; pop_back on an empty vector would be undefined.
    if (!got.empty()) got.pop_back();
    return got;
  }

  TempDir t;
  vfs::LocalFs local;
  base::Sender<FsEvent> sender;
  base::Receiver<FsEvent> receiver;
  int markers = 0;
};

TEST_F(Watching, FileChangesThreeLevelsDownArriveInOrderWithTheSide) {
  // Made before the watch starts, so these folders do not appear among the expected events.
  t.mkdir("a/b/c");
  auto guard = local.watch(t.path(), SideId{1}, sender);
  ASSERT_NE(guard, nullptr);
  Path f = t / "a/b/c/f", g = t / "a/b/c/g";
  create_file(f);
  append(f, "more");
  fs::rename(f, g);
  fs::remove(g);
  auto got = until_event(FsEventKind::Removed, g);
  EXPECT_EQ(got, (std::vector<FsEvent>{ev(FsEventKind::Created, f), ev(FsEventKind::Modified, f),
                                       ev(FsEventKind::Renamed, g, f), ev(FsEventKind::Removed, g)}))
      << show(got);
}

TEST_F(Watching, FoldersMadeAtOnceReportEverythingInThem) {
  auto guard = local.watch(t.path(), SideId{1}, sender);
  ASSERT_NE(guard, nullptr);
  // The shell can make the inner folders before the reader has put a watch on the outer one. Their
  // entries then have to be found by looking into the new folder, not through notifications.
  ASSERT_EQ(std::system(("cd '" + t.path().string() + "' && mkdir -p a/b/c && touch a/b/c/f").c_str()), 0);
  // A set counts distinct paths, so an entry reported twice does not end the wait early.
  std::set<Path> created;
  until([&](const FsEvent& e) {
    if (e.kind == FsEventKind::Created) created.insert(e.path);
    return created.size() == 4;
  });
  EXPECT_EQ(created, (std::set<Path>{t / "a", t / "a/b", t / "a/b/c", t / "a/b/c/f"}));
  // The innermost folder is watched too.
  create_file(t / "a/b/c/later");
  until_event(FsEventKind::Created, t / "a/b/c/later");
}

TEST_F(Watching, AFolderMovedWithinTheTreeIsOneRenameAndKeepsReporting) {
  t.mkdir("d/sub");
  t.mkdir("other");
  auto guard = local.watch(t.path(), SideId{1}, sender);
  ASSERT_NE(guard, nullptr);
  fs::rename(t / "d", t / "other/e");
  // An inotify watch follows the folder, not its name. The event must carry the new path although
  // `sub` was first watched as d/sub, so the stored paths below a moved folder have to change with
  // it.
  create_file(t / "other/e/sub/x");
  auto got = until_event(FsEventKind::Created, t / "other/e/sub/x");
  EXPECT_EQ(got, (std::vector<FsEvent>{ev(FsEventKind::Renamed, t / "other/e", t / "d"),
                                       ev(FsEventKind::Created, t / "other/e/sub/x")}))
      << show(got);
}

TEST_F(Watching, AFolderMovedOutStopsReporting) {
  t.mkdir("root/d/inner");
  t.mkdir("outside");
  std::size_t before = testing::watched_folder_count();
  auto guard = local.watch(t / "root", SideId{1}, sender);
  ASSERT_NE(guard, nullptr);
  // Three folders: root, d and inner.
  EXPECT_EQ(testing::watched_folder_count(), before + 3);
  fs::rename(t / "root/d", t / "outside/d");
  // The new end lies outside the watched tree, so the move shows up as an old end alone. Waiting
  // for it ensures the move has been handled before the files below are made.
  until_event(FsEventKind::RenameFrom, t / "root/d");
  create_file(t / "outside/d/y");
  create_file(t / "outside/d/inner/z");
  auto got = until_marker(t / "root");
  EXPECT_TRUE(got.empty()) << show(got);
  // `d` and `inner` must both have lost their descriptors, 3 - 2 = 1, or the folders would go on
  // reporting from their new place.
  EXPECT_EQ(testing::watched_folder_count(), before + 1);
  guard.reset();
  EXPECT_EQ(testing::watched_folder_count(), before);
}

TEST_F(Watching, AFolderMovedInIsWatchedWithItsEntries) {
  t.mkdir("root");
  t.mkdir("outside/d/inner");
  t.write("outside/d/inner/old", "x");
  auto guard = local.watch(t / "root", SideId{1}, sender);
  ASSERT_NE(guard, nullptr);
  fs::rename(t / "outside/d", t / "root/d");
  std::set<Path> seen;
  // Accepts either order and any kind of event; what counts is that the moved folder and the file
  // it already held are both named.
  until([&](const FsEvent& e) {
    seen.insert(e.path);
    return seen.contains(t / "root/d/inner/old") && seen.contains(t / "root/d");
  });
  create_file(t / "root/d/inner/new");
  until_event(FsEventKind::Created, t / "root/d/inner/new");
}

TEST_F(Watching, WatchFolderSeesItsEntriesOnly) {
  t.mkdir("a/b");
  auto guard = local.watch_folder(t.path(), SideId{1}, sender);
  ASSERT_NE(guard, nullptr);
  // The first two files lie one or two levels below the watched folder's entries and must stay
  // silent.
  create_file(t / "a/b/deep");
  create_file(t / "a/shallow");
  create_file(t / "top");
  auto got = until_marker(t.path());
  EXPECT_EQ(got, std::vector<FsEvent>{ev(FsEventKind::Created, t / "top")}) << show(got);
}

TEST_F(Watching, AFileRootIsWatchedItself) {
  Path f = t.write("file", "a");
  auto guard = local.watch(f, SideId{1}, sender);
  ASSERT_NE(guard, nullptr);
  append(f, "b");
  until_event(FsEventKind::Modified, f);
  fs::remove(f);
  until_event(FsEventKind::Removed, f);
}

TEST_F(Watching, AMissingFolderIsReportedAndNotWatched) {
  std::size_t before = testing::watched_folder_count();
  EXPECT_EQ(local.watch_folder(t / "missing", SideId{1}, sender), nullptr);
  EXPECT_EQ(local.watch(t / "missing", SideId{1}, sender), nullptr);
  // No waiting here: the failure events must be in the channel by the time the watch calls return.
  std::vector<FsEvent> got;
  while (auto e = receiver.try_recv()) got.push_back(std::move(*e));
  FsEvent want{.kind = FsEventKind::WatchFailure,
               .path = t / "missing",
               .message = "cannot watch " + (t / "missing").string() + ": no such file or directory",
               .side = SideId{1}};
  EXPECT_EQ(got, (std::vector<FsEvent>{want, want})) << show(got);
  EXPECT_EQ(testing::watched_folder_count(), before);
}

TEST_F(Watching, AWatchWhoseReceiverIsGoneRunsOnQuietly) {
  // Moving lost_rx into a local of an inner block destroys the receiver at that block's end, while
  // the watch keeps its sender.
  auto [lost_tx, lost_rx] = base::unbounded<FsEvent>();
  auto orphan = local.watch(t.path(), SideId{2}, lost_tx);
  ASSERT_NE(orphan, nullptr);
  { auto gone = std::move(lost_rx); }
  // A second watch on the same tree shows that the shared reader thread still serves others while
  // events for the orphan have nowhere to go.
  auto guard = local.watch(t.path(), SideId{1}, sender);
  for (int i = 0; i < 50; ++i) create_file(t / ("f" + std::to_string(i)));
  until_event(FsEventKind::Created, t / "f49");
  orphan.reset();
  create_file(t / "after");
  until_event(FsEventKind::Created, t / "after");
}

TEST_F(Watching, TwoWatchesOfOneTreeShareItsWatchDescriptors) {
  t.mkdir("a/b");
  std::size_t before = testing::watched_folder_count();
  auto first = local.watch(t.path(), SideId{1}, sender);
  auto second = local.watch(t.path(), SideId{2}, sender);
  auto inner = local.watch_folder(t / "a", SideId{3}, sender);
  // Inotify gives one descriptor per folder and instance, so three watches over the tree, a and
  // a/b add 3, not 3 + 3 + 1.
  EXPECT_EQ(testing::watched_folder_count(), before + 3);
  create_file(t / "a/x");
  std::set<uint32_t> sides;
  until([&](const FsEvent& e) {
    if (e.path == t / "a/x") sides.insert(e.side.value);
    return sides.size() == 3;
  });
  first.reset();
  second.reset();
  // Only the non-recursive watch is left, and it needs `a` alone.
  EXPECT_EQ(testing::watched_folder_count(), before + 1);
  inner.reset();
  EXPECT_EQ(testing::watched_folder_count(), before);
}

// ---- lost events and limits (test seams) ----

int max_queued_events() {
  std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
  // Stays 0 when the file cannot be opened, which the caller's assertion catches.
  int n = 0;
  in >> n;
  return n;
}

TEST_F(Watching, AnOverflowGivesOneRescanAndWatchesWhatAppearedMeanwhile) {
  int limit = max_queued_events();
  ASSERT_GT(limit, 0);
  t.mkdir("many");
  auto guard = local.watch(t.path(), SideId{1}, sender);
  ASSERT_NE(guard, nullptr);
  testing::pause_reader(true);
  // More creations than the queue holds while nobody reads, so the kernel drops the excess and
  // reports an overflow.
  for (int i = 0; i < limit + 1000; ++i) create_file(t / ("many/" + std::to_string(i)));
  // Made once the queue is full, so the notifications for these two folders are lost; they can be
  // discovered only by going through the tree again.
  t.mkdir("late/deeper");
  testing::pause_reader(false);
  int rescans = 0;
  until([&](const FsEvent& e) {
    rescans += e.kind == FsEventKind::RescanNeeded;
    return e.kind == FsEventKind::RescanNeeded;
  });
  EXPECT_EQ(rescans, 1);
  create_file(t / "late/deeper/f");
  auto rest = until_event(FsEventKind::Created, t / "late/deeper/f");
  // The first wait stopped at the first rescan, so a second one could only turn up here.
  for (const auto& e : rest) rescans += e.kind == FsEventKind::RescanNeeded;
  EXPECT_EQ(rescans, 1);
}

TEST_F(Watching, TheLimitDuringSetUpFailsTheWholeWatch) {
  t.mkdir("a/b/c");
  std::size_t before = testing::watched_folder_count();
  // The tree has four folders, so the third add fails when two are already watched, and those two
  // must be undone. ENOSPC is what inotify_add_watch returns at the per-user limit.
  testing::fail_add_at(3, ENOSPC);
  EXPECT_EQ(local.watch(t.path(), SideId{1}, sender), nullptr);
  testing::fail_add_at(0, 0);
  std::vector<FsEvent> got;
  while (auto e = receiver.try_recv()) got.push_back(std::move(*e));
  // The event names the root that was asked for, not the folder at which the limit was met.
  FsEvent want{.kind = FsEventKind::WatchFailure,
               .path = t.path(),
               .message = "cannot watch " + t.path().string() + ": " + kWatchLimitText,
               .side = SideId{1}};
  EXPECT_EQ(got, std::vector<FsEvent>{want}) << show(got);
  EXPECT_EQ(testing::watched_folder_count(), before);
}

TEST_F(Watching, TheLimitAtALaterFolderNamesItAndTheRestReports) {
  t.mkdir("a");
  auto guard = local.watch(t.path(), SideId{1}, sender);
  ASSERT_NE(guard, nullptr);
  // Armed after set-up, so the next add is the one for the folder created below.
  testing::fail_add_at(1, ENOSPC);
  t.mkdir("new");
  auto got = until([](const FsEvent& e) { return e.kind == FsEventKind::WatchFailure; });
  testing::fail_add_at(0, 0);
  // Other events, such as the folder's creation, may come before the failure, so only the last one
  // is compared.
  EXPECT_EQ(got.back(), (FsEvent{.kind = FsEventKind::WatchFailure,
                                 .path = t / "new",
                                 .message = "cannot watch " + (t / "new").string() + ": " + kWatchLimitText,
                                 .side = SideId{1}}));
  create_file(t / "a/still");
  until_event(FsEventKind::Created, t / "a/still");
}

}  // namespace
}  // namespace quibra::core::fswatch
