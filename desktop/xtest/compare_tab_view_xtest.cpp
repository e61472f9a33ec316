// The compare tab's view as the program starts on two folders: the scanning
// message first, then the rows, read frame by frame from the element dump.
#include <poll.h>
#include <sys/inotify.h>

#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

// What one dumped frame showed.
struct Seen {
  int frame = 0;
  bool message = false;  // the tab's message view: "Scanning folders…"
  size_t rows = 0;
};

TEST_F(DesktopWindow, TheExampleFoldersShowTheScanningMessageThenTheirRows) {
  // Every dump the window writes, read as it lands: each frame renames a
  // fresh file over the dump.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, fs::path(dump).parent_path().c_str(), IN_MOVED_TO), 0);
  // A copy under the test's folder: the header's paths read the same on
  // every machine but for the folder's random letters.
  fs::copy(std::string(QUIBRA_SOURCE_DIR) + "/examples", dir + "/examples", fs::copy_options::recursive);
  start({dir + "/examples/left", dir + "/examples/right"});

  std::vector<Seen> seen;
  const auto until = std::chrono::steady_clock::now() + 30s;
  size_t stable = 0;
  while (std::chrono::steady_clock::now() < until && stable < 5) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) {
      // No frame for half a second: the rows hold still.
      if (!seen.empty() && seen.back().rows > 0) ++stable;
      continue;
    }
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(watch, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    bool dumped = false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      dumped |= e->len > 0 && std::string(e->name) == fs::path(dump).filename();
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
    if (!dumped) continue;
    const auto read = read_dump(dump);
    if (!read) continue;
    const auto& [frame, all] = *read;
    seen.push_back({frame, by_id(all, "tab-message") != nullptr, body_rows(all).size()});
  }
  close(watch);
  ASSERT_FALSE(seen.empty()) << "no frame dumped";
  EXPECT_EQ(seen.front().frame, 1) << "the first frame was read";
  EXPECT_TRUE(seen.front().message) << "the first frame shows the scanning message";
  EXPECT_EQ(seen.front().rows, 0u);
  ASSERT_GE(seen.back().rows, 10u) << "then the rows";
  EXPECT_FALSE(seen.back().message);
  // Once rows show, the message never comes back.
  bool rows_shown = false;
  for (const Seen& s : seen) {
    rows_shown |= s.rows > 0;
    if (rows_shown) {
      EXPECT_FALSE(s.message) << "frame " << s.frame;
    }
  }

  auto w = find_window();
  ASSERT_TRUE(w);
  const std::string png = dir + "/examples.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "examples_rows.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
