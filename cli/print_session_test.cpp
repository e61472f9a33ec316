// The comparison of two files as a session shows what quibc --print prints
// for the same two files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "cli/print.h"
#include "cli/test_capture.h"
#include "core/session/run.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::cli::print {
namespace {

namespace run = core::coordinator::run;

// The status word of the only file pair of a ready session.
std::string session_status(const std::filesystem::path& left, const std::filesystem::path& right) {
  std::mutex mutex;
  std::condition_variable cv;
  auto h = run::SessionCoordinator::spawn_file_pair(left, right, [&] {
    std::lock_guard lock(mutex);
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  cv.wait_for(lock, std::chrono::seconds(60), [&] { return !h->snapshot()->load.scanning(); });
  auto s = h->snapshot();
  const auto* ready = s->load.ready();
  if (!ready) return "not ready";
  if (ready->session->file_aligns.size() != 1) return fmt::format("{} pairs", ready->session->file_aligns.size());
  return std::string(core::model::pair_status_word(ready->statuses->files[0]));
}

// The bracketed status of the printed file line.
std::string printed_status(const std::filesystem::path& left, const std::filesystem::path& right) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
  auto outcome = print_paired_tree({}, left, right, false, out.get(), err.get());
  if (!std::holds_alternative<Done>(outcome)) return "print failed";
  std::string text = testing::drain(out.get());
  // The second line is the file pair's: "  a.txt <> b.txt  [different]".
  auto line = text.find('\n');
  auto open = text.rfind('[');
  auto close = text.find(']', open);
  if (line == std::string::npos || open == std::string::npos || close == std::string::npos) return text;
  return text.substr(open + 1, close - open - 1);
}

TEST(PrintAndSession, TwoFilesGetTheSameStatus) {
  struct Case {
    const char* left;
    const char* right;
    const char* left_bytes;
    const char* right_bytes;
  } cases[] = {
      {"l/a.txt", "r/b.txt", "one\n", "two\n"},
      {"l/a.txt", "r/a.txt", "same\n", "same\n"},
      {"l/a[1].txt", "r/a[1].txt", "x", "x"},
      {"l/a.txt", "r/b.txt", "same size", "same-size"},
      {"l/x y.txt", "r/x y.txt", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} vs {}", c.left, c.right));
    core::testing::TempDir d;
    auto l = d.write(c.left, c.left_bytes);
    auto r = d.write(c.right, c.right_bytes);
    d.write("l/z.txt", "a sibling");
    std::string printed = printed_status(l, r);
    EXPECT_EQ(session_status(l, r), printed);
  }
}

}  // namespace
}  // namespace quibra::cli::print
