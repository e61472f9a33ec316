// The places the root picker and the place menu offer.
#include "app/explorer_roots.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/history.h"
#include "app/uri.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::app::explorer_roots {
namespace {

namespace fs = std::filesystem;
using core::testing::TempDir;

constexpr std::uint64_t kDay = 86'400'000;
// Far enough from zero that going back 60 days does not wrap the unsigned value.
constexpr std::uint64_t kNow = 1'000 * kDay;

std::vector<std::string> labels(const std::vector<RootEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.label);
  return out;
}

// Links are built by the same class that parses them, so the tests do not depend on how a link is
// spelled.
std::string link(QuibraURI::Target target) { return QuibraURI{std::move(target)}.to_uri_string(); }
std::string compare(const fs::path& l, const fs::path& r) { return link(QuibraURI::Compare{l, r}); }

SessionHistoryEntry opened(std::string uri, std::uint64_t at, std::uint32_t opens = 1) {
  SessionHistoryEntry e;
  e.uri = std::move(uri);
  e.last_opened_unix_ms = at;
  e.opens = opens;
  return e;
}

TEST(HostVolumes, HomeRootThenTheMountFoldersVolumes) {
  TempDir d;
  d.mkdir("media/alice");
  d.mkdir("elsewhere/disk");
  d.mkdir("run/media/bob/DISK");
  d.mkdir("run/media/alice/USB");
  d.mkdir("mnt/b");
  // This link must appear under its own name, a-link, not as the disk it points to. Of the next
  // three, the link to "/", the broken link and the plain file must all be left out.
  fs::create_directory_symlink(d / "elsewhere/disk", d / "mnt/a-link");
  fs::create_directory_symlink("/", d / "mnt/to-root");
  fs::create_symlink(d / "gone", d / "mnt/broken");
  d.write("mnt/file", "");
  const std::vector<fs::path> mounts{d / "media", d / "mnt", d / "run/media", d / "absent"};
  // USB comes before DISK because the user folders are visited in order, alice before bob; the
  // volumes are not sorted across users. The absent folder adds nothing.
  EXPECT_EQ(labels(host_volumes_in(fs::path("/home/u"), mounts)),
            (std::vector<std::string>{"Home", "/", "alice", "a-link", "b", "USB", "DISK"}));
  EXPECT_EQ(host_volumes_in(fs::path("/home/u"), mounts)[0], (RootEntry{"Home", "/home/u"}));
  EXPECT_EQ(labels(host_volumes_in(std::nullopt, std::vector<fs::path>{d / "absent"})), (std::vector<std::string>{"/"}));
}

TEST(HostVolumes, AnUnreadableUserFolderOnlyShortensTheList) {
  TempDir d;
  d.mkdir("run/media/alice/USB");
  d.mkdir("run/media/bob/DISK");
  // Lets the child pass through the temporary folder after it has become another user.
  fs::permissions(d.path(), fs::perms(0755));
  // Without any permission alice cannot be listed, while bob still can. The child changes its
  // group before its user, because setgid needs the rights that setuid gives up. Exit code 2 means
  // that change failed, 1 that the list was wrong.
  fs::permissions(d / "run/media/alice", fs::perms::none);
  // Root reads every folder: the listing runs as nobody then.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::vector<RootEntry> out;
        push_mounts(d / "run/media", out, 2);
        ::_exit(labels(out) == std::vector<std::string>{"DISK"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Gives the rights back, as a user other than root could not empty the folder without them.
  fs::permissions(d / "run/media/alice", fs::perms::owner_all);
}

TEST(RootEntryLabel, LastNameOrTheWholePath) {
  EXPECT_EQ(root_entry("/"), (RootEntry{"/", "/"}));
  EXPECT_EQ(root_entry("/a/b").label, "b");
  EXPECT_EQ(root_entry("/a/b/").label, "b");
  // The byte ff is never valid UTF-8, so it becomes U+FFFD, written here as its three bytes.
  EXPECT_EQ(root_entry("/a/\xff").label, "\xEF\xBF\xBD");
}

TEST(EntryRoots, ByLinkKind) {
  struct Case {
    std::string link;
    std::vector<fs::path> roots;
  };
  // The compare link without a right side is refused as a whole: its left folder is not returned
  // either.
  const std::vector<Case> cases = {
      {compare("/l", "/r"), {"/l", "/r"}},
      {link(QuibraURI::Explore{fs::path("/l"), std::nullopt}), {"/l"}},
      {link(QuibraURI::Explore{fs::path("/l"), fs::path("/r")}), {"/l", "/r"}},
      {link(QuibraURI::Repo{"/repo", std::nullopt}), {"/repo"}},
      {link(QuibraURI::Settings{}), {}},
      {link(QuibraURI::Start{}), {}},
      {"quibc://compare?left=%2Fl", {}},
      {"not a link", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_roots(c.link), c.roots) << c.link;
}

TEST(RecentFolders, RankedByDecayedUseThenByLaterOpening) {
  // The past ages are whole half-lives, so the factors are exactly 0.5 and 0.25 and the tie at 3
  // is a real one, settled by which folder came first. Without decay the sums are 10, 5, 4, 3 and
  // 1, which gives the second order. The settings link has the most opens and would lead both
  // lists if it counted.
  const std::vector<SessionHistoryEntry> history = {
      opened(compare("/same", "/same"), kNow, 3),               // one folder, counted once: 3
      opened(link(QuibraURI::Settings{}), kNow, 50),             // names no folder
      opened(link(QuibraURI::Explore{fs::path("/old"), std::nullopt}), kNow - 60 * kDay, 10),  // 2.5
      opened(compare("/twice-now", "/four-ago"), kNow - 30 * kDay, 4),  // 2 and 2 (and 1 more below)
      opened(link(QuibraURI::Explore{fs::path("/twice-now"), std::nullopt}), kNow, 1),
      opened(link(QuibraURI::Repo{"/future", std::nullopt}), kNow + kDay, 1),  // no decay: 1
  };
  // /twice-now: 2 + 1 = 3, latest now; /same: 3, latest now, met first.
  EXPECT_EQ(labels(recent_folders_at(history, kNow)),
            (std::vector<std::string>{"same", "twice-now", "old", "four-ago", "future"}));
  // Before 1970 nothing decays: opens alone.
  EXPECT_EQ(labels(recent_folders_at(history, std::nullopt)),
            (std::vector<std::string>{"old", "twice-now", "four-ago", "same", "future"}));
}

TEST(RecentFolders, ATieGoesToTheLaterOpening) {
  // Four opens 30 days ago weigh 2, the same as two opens today. The older one stands first in the
  // history, so only the comparison of opening times can put today ahead.
  const std::vector<SessionHistoryEntry> history = {
      opened(link(QuibraURI::Explore{fs::path("/month"), std::nullopt}), kNow - 30 * kDay, 4),
      opened(link(QuibraURI::Explore{fs::path("/today"), std::nullopt}), kNow, 2),
  };
  EXPECT_EQ(labels(recent_folders_at(history, kNow)), (std::vector<std::string>{"today", "month"}));
}

TEST(HistoryPairs, NewestFirstEachOnceSwappedIsAnother) {
  // "/a/" and "/a" count as the same folder, so the second entry repeats the first, as the last
  // one does. The explore link names the same two folders but is no compare and is passed over.
  const std::vector<SessionHistoryEntry> history = {
      opened(compare("/a", "/b"), 3),
      opened(compare("/a/", "/b"), 2),
      opened(link(QuibraURI::Explore{fs::path("/a"), fs::path("/b")}), 2),
      opened(compare("/b", "/a"), 1),
      opened(compare("/a", "/b"), 0),
  };
  const auto pairs = history_pairs(history);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0][0].label, "a");
  EXPECT_EQ(pairs[0][1].label, "b");
  EXPECT_EQ(pairs[1][0].label, "b");
  EXPECT_EQ(pairs[1][1].label, "a");
}

}  // namespace
}  // namespace quibra::app::explorer_roots
