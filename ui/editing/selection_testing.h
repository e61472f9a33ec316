#pragma once
// A real comparison for the selection's menus and requests: the
// coordinator applies the copies across and publishes them, the stage
// builds the pair views, the test platform's clipboard receives copied
// texts, and the seams of the file operations and of saving are traced.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ui/shell/shell_testing.h"

namespace quibra::ui::testing {

using namespace std::chrono_literals;
using core::coordinator::handle::SessionCmd;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::SideId;
using view::selection::RowItem;
namespace fs = std::filesystem;

class ContentLines : public CompareTabTest {
 protected:
  void pair_files(std::string_view left, std::string_view right, const std::string& name = "f.txt") {
    write(dir / "a" / name, left);
    write(dir / "b" / name, right);
  }
  void start(fs::path left = {}, fs::path right = {}, const std::string& settings = "{}") {
    ASSERT_NO_FATAL_FAILURE(open_compare(left, right, {.settings = settings, .expanded = false}));
    stage().set_matching_items(0, 0);
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    frame();
  }
  void open_pair(FileAlignId pair) {
    if (!stage().is_expanded(pair)) r().aligned_toggle_pair(tab, pair);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!stage().pair_view(pair) || stage().pair_view(pair)->row_count() == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pair never opened";
      frame();
      std::this_thread::sleep_for(1ms);
    }
    frame();
  }
  RowItem line(FileAlignId pair, uint32_t side, uint32_t row) {
    const view::pair_view::RowPositions p = stage().pair_view(pair)->row_positions(row);
    return RowItem{pair, SideId{side}, {p.left, p.right}};
  }
  // The rows selected, the last one focused.
  void select(std::vector<RowItem> items) {
    stage().content_selection.clear();
    for (const RowItem& i : items) stage().content_selection.items.insert(i);
    stage().content_selection.focus = stage().content_selection.anchor = items.back();
  }
  core::content::ContentSnapshot content(FileAlignId pair, uint32_t side) {
    const ReadyCompare held = ready();
    return *held.snapshot->content(SideId{side}, *held.session->file_align(pair).sides[side]);
  }
  std::string text(FileAlignId pair, uint32_t side) {
    return std::string(content(pair, side).contiguous_bytes().view());
  }
  // Runs the window until the side's content has moved on from `revision`.
  bool until_edited(FileAlignId pair, uint32_t side, core::rope::FileContentRevision revision) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (content(pair, side).revision == revision) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      r().outbox->flush();
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // Runs the window until the application log holds a line starting with `prefix`.
  bool until_logged(std::string_view prefix) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    auto logged = [&] {
      for (const AppLogEntry& e : r().shell->log.entries())
        if (e.text->starts_with(prefix)) return true;
      return false;
    };
    while (!logged()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      r().outbox->flush();
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // Holds every command in the outbox, so that what was sent can be read.
  void plug() { r().outbox->held.emplace_front(state().handle, SessionCmd{SessionCmd::OutriderStop{}}); }
  size_t held_edits() {
    size_t n = 0;
    for (const auto& [handle, cmd] : r().outbox->held) n += std::holds_alternative<SessionCmd::Edit>(cmd.value);
    return n;
  }
  std::string clipboard() { return platform.clipboard() ? platform.clipboard()->text : std::string("<none>"); }
  std::optional<Notice> last_notice(size_t before) {
    if (r().pending_notices.size() <= before) return std::nullopt;
    return r().pending_notices.back();
  }
  void run(const std::string& id, uint8_t side, FileAlignId pair) {
    r().content_menu_request = UiRoot::ContentMenuRequest{{10, 10}, side, pair};
    r().content_menu_action(id);
  }
  static void git(const fs::path& repo, const std::string& args) {
    const std::string command = fmt::format(
        "git -C '{}' -c user.name=t -c user.email=t@t -c commit.gpgsign=false {} >/dev/null 2>&1", repo.string(), args);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // A repository whose one file was committed as `committed` and holds
  // `now` in the work tree.
  fs::path changed_repository(const std::string& name, std::string_view committed, std::string_view now) {
    const fs::path repo = dir / "repo";
    write(repo / name, committed);
    git(repo, "init -q");
    git(repo, "add " + name);
    git(repo, "commit -q -m one");
    write(repo / name, now);
    return repo;
  }

  std::vector<std::string> traced;
};

// The requests by code, on a tree of one-sided files and folders, a pair
// with the same name on both sides, a file moved into another folder (its
// ghost row stays where it was) and enough files to scroll.
class SelectionRequests : public ContentLines {
 protected:
  void start_tree() {
    write(dir / "a/l.txt", "left only\n");
    write(dir / "b/r.txt", "right only\n");
    fs::create_directories(dir / "b/rdir");
    write(dir / "b/rdir/in.txt", "in\n");
    pair_files("x left\n", "x right\n", "x.txt");
    write(dir / "a/docs/travel.txt", "a file that travels far\n");
    write(dir / "b/travel.txt", "a file that travels far\n");
    write(dir / "a/docs/stays.txt", "stays\n");
    write(dir / "b/docs/stays.txt", "stays\n");
    for (int i = 0; i < 60; ++i) pair_files(fmt::format("{}\n", i), fmt::format("{}\n", i), fmt::format("n{:02}.txt", i));
    start();
    stage().collapsed.clear();
    ++stage().collapse_generation;
    frame();
  }
  core::model::FolderAlignId folder(const std::string& name) {
    const ReadyCompare held = ready();
    const auto& session = *held.session;
    for (uint32_t i = 1; i < session.folder_aligns.size(); ++i) {
      const auto& align = session.folder_align(core::model::FolderAlignId{i});
      for (uint32_t side = 0; side < 2; ++side)
        if (!align.ghost && align.sides[side] && session.side(SideId{side}).folder(*align.sides[side]).name == name)
          return core::model::FolderAlignId{i};
    }
    ADD_FAILURE() << "no folder pair " << name;
    return core::model::FolderAlignId{0};
  }
  FileAlignId ghost_of(const std::string& name) {
    const ReadyCompare held = ready();
    const auto& session = *held.session;
    for (uint32_t i = 0; i < session.file_aligns.size(); ++i) {
      const auto& align = session.file_align(FileAlignId{i});
      if (align.ghost && align.sides[0] && session.side(SideId{0}).file(*align.sides[0]).name == name) return FileAlignId{i};
    }
    ADD_FAILURE() << "no ghost of " << name;
    return FileAlignId{0};
  }
  void select_rows(std::vector<view::selection::SelectionItem> items) {
    stage().content_selection.clear();
    stage().row_selection.clear();
    for (const auto& i : items) stage().row_selection.items.insert(i);
    stage().row_selection.focus = stage().row_selection.anchor = items.back();
  }
  view::selection::SelectionItem on(FileAlignId id, uint32_t side) { return {AlignId::file(id), SideId{side}}; }
  view::selection::SelectionItem on(core::model::FolderAlignId id, uint32_t side) {
    return {AlignId::folder(id), SideId{side}};
  }
  void request(uint8_t code) { r().apply_selection_action_request(code); }
  size_t held_aligns() {
    size_t n = 0;
    for (const auto& [handle, cmd] : r().outbox->held) n += std::holds_alternative<SessionCmd::Align>(cmd.value);
    return n;
  }
  std::string file_id(FileAlignId pair, uint32_t side) {
    const ReadyCompare held = ready();
    return core::model::FileOrFolderId{*held.session->file_align(pair).sides[side]}.debug();
  }
};

}  // namespace quibra::ui::testing
