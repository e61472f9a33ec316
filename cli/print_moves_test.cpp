// The live session's move pass against quibc --print on the same two trees:
// when the pass ends, the moves it applied are the pairs the printed tree
// marks as moved.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "cli/print.h"
#include "core/session/run.h"
#include "core/vfs/test_temp_dir.h"
#include "quibra_test_paths.h"

namespace quibra::cli::print {
namespace {

namespace run = core::coordinator::run;

// Every "[moved]" line of a printed tree with the right-hand path of the
// folder it stands in, e.g. "d3/ | f201 <> f201": the same text for the
// same pairing, whichever program printed it.
std::set<std::string> moved_lines(const std::string& tree) {
  std::set<std::string> out;
  std::vector<std::string> folders;  // the right-hand names of the open folders, by depth
  std::istringstream in(tree);
  std::string line;
  bool root = true;
  while (std::getline(in, line)) {
    if (root) {
      root = false;
      continue;
    }
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || line[indent] == ' ' || line.find("  [") == std::string::npos) continue;
    const size_t depth = indent / 2;
    const std::string body = line.substr(indent, line.rfind("  [") - indent);
    const std::string status = line.substr(line.rfind("  [") + 3);
    folders.resize(depth - 1);
    std::string where;
    for (const std::string& f : folders) where += f + "/";
    if (status == "moved]") out.insert(where + " | " + body);
    if (body.ends_with('/')) {
      std::string name = body.substr(0, body.size() - 1);
      if (auto arrow = name.find(" <> "); arrow != std::string::npos) name = name.substr(arrow + 4);
      folders.push_back(name);
    }
  }
  return out;
}

std::string printed(const std::filesystem::path& left, const std::filesystem::path& right) {
  const std::string command = fmt::format("'{}' --print '{}' '{}'", QUIBC_TOOL, left.string(), right.string());
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

std::string lines(int n, std::string_view tag) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{} says line {} of {}\n", tag, i, n);
  return out;
}

TEST(PrintAndSession, TheLivePassFindsTheMovesThePrintedTreeShows) {
  core::testing::TempDir d;
  // 400 files in 10 folders, each of its own text. On the right, 200 are
  // renamed in place, 100 moved to the next folder (50 of those edited), and
  // one folder is renamed.
  for (int i = 0; i < 400; ++i) {
    const int folder = i % 10;
    std::string text = lines(20, fmt::format("file {}", i));
    d.write(fmt::format("l/d{}/f{:03}", folder, i), text);
    if (i < 200) {
      d.write(fmt::format("r/d{}/renamed{:03}", folder, i), text);
    } else if (i < 300) {
      if (i < 250) text.replace(0, 4, "FILE");
      d.write(fmt::format("r/d{}/f{:03}", (folder + 1) % 10, i), text);
    } else {
      d.write(fmt::format("r/d{}/f{:03}", folder, i), text);
    }
  }
  for (int i = 0; i < 5; ++i) {
    d.write(fmt::format("l/old/g{}", i), lines(10, fmt::format("kept {}", i)));
    d.write(fmt::format("r/new/g{}", i), lines(10, fmt::format("kept {}", i)));
  }

  std::mutex mutex;
  std::condition_variable cv;
  auto h = run::SessionCoordinator::spawn_filtered((d / "l").string(), (d / "r").string(), nullptr, [&] {
    std::lock_guard lock(mutex);
    cv.notify_all();
  });
  std::shared_ptr<const core::coordinator::snapshot::SessionSnapshot> s;
  {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(120), [&] {
      s = h->snapshot();
      return s->statuses_final();
    });
  }
  ASSERT_TRUE(s->statuses_final()) << "the pass did not end";
  const auto* ready = s->load.ready();
  const std::string live = render_paired_tree(*ready->session, {ready->statuses->folders, ready->statuses->files});
  const std::set<std::string> from_session = moved_lines(live);
  const std::set<std::string> from_print = moved_lines(printed(d / "l", d / "r"));
  EXPECT_EQ(from_session.size(), 301u) << "300 files and one folder";
  EXPECT_EQ(from_session, from_print);
  EXPECT_TRUE(from_session.contains("d1/ | f200")) << "an edited file moved to the next folder";
  EXPECT_TRUE(from_session.contains("d0/ | f000 <> renamed000"));
  EXPECT_TRUE(from_session.contains(" | old <> new/"));
  EXPECT_EQ(s->work.outrider_skipped, 0u);
  EXPECT_FALSE(s->work.outrider_limited);
}

}  // namespace
}  // namespace quibra::cli::print
