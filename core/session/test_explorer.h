#pragma once
// An explorer coordinator's record on the test's thread over real folders:
// its jobs run on the shared pool and the test applies their results here,
// in the order they arrive (or holds one back to apply it later).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/session/explorer.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::explorer::fixture {

using Cmd = ExplorerCmd;

// What the file holds on disk now.
inline std::string disk(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline cmd::TextEdit insert(uint64_t at, std::string text) {
  return cmd::TextEdit{at, at, std::make_shared<const std::string>(std::move(text))};
}

struct Explorer {
  core::testing::TempDir dir;
  ExplorerCoordinator c;
  base::Sender<ExplorerCmd> tx;  // keeps the command queue connected
  bool stuck = false;            // a result did not come: waiting loops give up

  explicit Explorer(PerPanel<vfs::SharedVfs> providers = {vfs::LocalFs::arc(), vfs::LocalFs::arc()})
      : Explorer(ExplorerCoordinator::for_test(std::move(providers))) {}

  bool cmd(ExplorerCmd command) { return c.apply(std::move(command)); }

  // The next job result, not applied yet.
  std::optional<JobResult> next() {
    auto r = c.results.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_TRUE(r) << "no job result came";
    if (!r) {
      stuck = true;
      return std::nullopt;
    }
    return std::move(*r);
  }
  // The next job result, applied.
  bool take() {
    auto r = next();
    return r && c.apply(std::move(*r));
  }
  bool busy() const { return !c.jobs[0].empty() || !c.jobs[1].empty(); }
  // Schedules and applies results until no job of either panel runs.
  void settle() {
    for (c.reconcile(); busy() && !stuck; c.reconcile()) take();
  }

  // Opens the file and lets its read, analysis and highlight land.
  FileId read(uint32_t panel, FileId file, const Path& path) {
    EXPECT_TRUE(cmd(Cmd::OpenFile{panel, file, path}));
    settle();
    return file;
  }
  FileContentRevision revision(uint32_t panel, FileId file) const {
    return c.hosts[panel].revision(file).value_or(FileContentRevision{});
  }
  bool type(uint32_t panel, FileId file, std::string text) {
    return cmd(Cmd::Edit{panel, file, revision(panel, file), {insert(0, std::move(text))}});
  }
  std::string text(uint32_t panel, FileId file) const {
    const content_host::HostedFile* h = c.hosts[panel].hosted(file);
    if (!h || !h->content) return "<not loaded>";
    return h->content->snapshot().contiguous_bytes().to_string();
  }
  std::vector<std::string> warnings() const { return *c.warnings; }
  std::shared_ptr<const ExplorerContentSnapshot> published() const { return c.published->load(); }

  // Sends a save and waits for its answer.
  base::IoResult<void> save(uint32_t panel, FileId file, bool autosave = false) {
    auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
    if (autosave)
      cmd(Cmd::AutoSave{panel, file, std::move(reply)});
    else
      cmd(Cmd::Save{panel, file, std::move(reply)});
    for (;;) {
      if (auto a = answer.try_recv()) return std::move(*a);
      if (stuck) return base::io_error(base::IoErrorKind::Other, "no answer");
      take();
    }
  }
  std::vector<SavedFile> save_all() {
    auto [reply, answer] = base::reply_channel<std::vector<SavedFile>>();
    cmd(Cmd::SaveAll{std::move(reply)});
    for (;;) {
      if (auto a = answer.try_recv()) return std::move(*a);
      if (stuck) return {};
      take();
    }
  }

 private:
  explicit Explorer(std::pair<ExplorerCoordinator, base::Sender<ExplorerCmd>> made)
      : c(std::move(made.first)), tx(std::move(made.second)) {}
};

}  // namespace quibra::core::coordinator::explorer::fixture
