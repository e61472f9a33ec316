// The explorer's operations on the focused panel: the sources a selection
// gives, the destinations proposed, the refusals, the copied texts, outside
// programs and the delete dialog.
#include "ui/explorer/explorer_ops.h"

#include <gmock/gmock.h>

#include "core/vfs/test_vfs.h"
#include "core/vfs/test_zip_writer.h"
#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using core::model::FileOrFolderId;
using Kind = ExplorerOp::Kind;

// Survivors are compared as an ordered list, so they must also keep their input order: /r/f, /r/g,
// /r/f has to give /r/f, then /r/g.
TEST(Covering, DropsWhatAnotherEntryHoldsAndRepeats) {
  using Paths = std::vector<fs::path>;
  struct Case {
    const char* name;
    Paths in, want;
  };
  // In the second row /r/d/e/x has to go although the folder holding it comes later in the list.
  // In the third /r/dx has to stay, because d and dx differ as whole components even though one
  // text begins the other.
  const Case cases[] = {
      {"a folder and a file inside it", {"/r/d", "/r/d/x.txt", "/r/f"}, {"/r/d", "/r/f"}},
      {"the inner one first", {"/r/d/e/x", "/r/d"}, {"/r/d"}},
      {"a name that merely begins alike", {"/r/d", "/r/dx"}, {"/r/d", "/r/dx"}},
      {"equal ones keep the first", {"/r/f", "/r/g", "/r/f"}, {"/r/f", "/r/g"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(explorer_ops::covering(c.in), c.want) << c.name;
}

// Stands for a local place whose provider has no Trash.
class NoTrashFs final : public core::testing::FaultyFs {
 public:
  // Starts from the parent's capabilities and clears a single flag, so a change in the delete
  // dialog can be put down to the absent Trash alone.
  core::vfs::VfsCaps caps() const override {
    core::vfs::VfsCaps c = FaultyFs::caps();
    c.trash = false;
    return c;
  }
};

// Tests read most outcomes from traced seam calls, notices, the platform clipboard and the
// recording native services. They start from open_both, except the archive test, which opens its
// own root.
class ExplorerOps : public ExplorerShellTest {
 protected:
  // left: d/x.txt, f.txt, g.txt; right: empty. Both panels listed, d open.
  void open_both(bool right = true) {
    fs::create_directories(dir / "left" / "d");
    write(dir / "left" / "d" / "x.txt", "x\n");
    write(dir / "left" / "f.txt", "f\n");
    write(dir / "left" / "g.txt", "g\n");
    fs::create_directories(dir / "right");
    open_explorer(dir / "left", right ? std::optional(dir / "right") : std::nullopt);
    // Set after the explorer was opened, so traced does not hold calls made while opening it.
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    r().native_services = services;
    // A failed ASSERT leaves only this helper: the calling test still runs on, with d not yet
    // opened.
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && (!right || listed(tab, 1)); }));
    model().toggle(folder_named(0, "d"));
    // Opening d is a second wait. The rows are rebuilt on every turn until d/x.txt resolves,
    // because tests look entries up by relative path.
    ASSERT_TRUE(run_until([&] {
      build_rows();
      return model().entry_at_rel_path("d/x.txt").has_value();
    }));
    build_rows();
    ex().active_panel = 0;
  }
  // A path that does not resolve is recorded as a failure, and folder 0 is returned so that the
  // test runs on instead of reading an empty optional.
  FileOrFolderId entry(const std::string& rel, size_t side = 0) {
    const auto e = ex().panels[side]->panel->entry_at_rel_path(rel);
    EXPECT_TRUE(e) << rel;
    return e.value_or(FileOrFolderId{core::model::FolderId{0}});
  }
  // `rels` selected, the first focused.
  void select(const std::vector<std::string>& rels, size_t side = 0) {
    // Selection and focus are cleared separately, so an empty list leaves neither; tests use that
    // for the case where the current folder is the target.
    view::explorer::ExplorerPanel& p = *ex().panels[side]->panel;
    build_rows(side);
    p.clear_selection();
    p.focus.reset();
    for (size_t i = 0; i < rels.size(); ++i) {
      if (i == 0)
        p.select(entry(rels[i], side));
      else
        p.toggle_selected(entry(rels[i], side));
    }
  }
  // Runs the operation at once, without the request slot that frames read. The target is left at
  // its default, so tests of OpenIn build their own ExplorerOp.
  void op(Kind kind) { r().explorer_op(ExplorerOp{kind, {}}); }
  // The explorer's warning once a frame took the notices; none when there is none.
  std::optional<std::string> warning() {
    // The frame must come first, since notices reach the list there. The text is copied before the
    // list is cleared because e points into it, and clearing means the next call cannot report the
    // same warning again.
    frame(r());
    const auto* e = r().notifications.list().find(notice_identity(NoticeKind::FileOperation, std::nullopt));
    if (!e) return std::nullopt;
    std::string text = e->notification.message;
    r().notifications.list().clear();
    return text;
  }
  std::string clipboard() {
    const auto item = platform.clipboard();
    return item ? item->text : "(nothing)";
  }
  // Gives the last matching call, or an empty string. The trace is never emptied between
  // operations, so an expected text has to differ from the previous match to prove that a new call
  // was made.
  std::string seams(std::string_view prefix) {
    std::string out;
    for (const std::string& t : traced)
      if (t.starts_with(prefix)) out = t;
    return out;
  }

  std::vector<std::string> traced;
  std::shared_ptr<toolkit::TestNativeServices> services = std::make_shared<toolkit::TestNativeServices>();
};

TEST_F(ExplorerOps, CopyAndMoveTakeTheCoveringEntriesAndProposeADestination) {
  open_both();
  const fs::path left = dir / "left", right = dir / "right";
  // d/x.txt lies in d, so both operations must pass on just d and f.txt. The slash inside the
  // brackets marks the proposed text as a folder to go into.
  select({"d", "d/x.txt", "f.txt"});
  op(Kind::Copy);
  EXPECT_EQ(seams("open_paths_dialog"), fmt::format("open_paths_dialog {} 0 copy [{}/] {} {}", tab.value,
                                                    right.string(), (left / "d").string(), (left / "f.txt").string()));
  op(Kind::Move);
  EXPECT_EQ(seams("open_paths_dialog"), fmt::format("open_paths_dialog {} 0 move [{}/] {} {}", tab.value,
                                                    right.string(), (left / "d").string(), (left / "f.txt").string()));
  // The other panel hidden: the focused entry's own folder.
  r().explorer_close_panel(tab, 1);
  ex().active_panel = 0;
  select({"d/x.txt"});
  op(Kind::Copy);
  EXPECT_EQ(seams("open_paths_dialog"), fmt::format("open_paths_dialog {} 0 copy [{}/] {}", tab.value,
                                                    (left / "d").string(), (left / "d" / "x.txt").string()));
  // No slash ends this proposal: it is the entry's own path, d/x.txt, as the name of the new copy
  // rather than a folder to put it in.
  op(Kind::CopyBeside);
  EXPECT_EQ(seams("open_paths_dialog"), fmt::format("open_paths_dialog {} 0 copy [{}] {}", tab.value,
                                                    (left / "d" / "x.txt").string(), (left / "d" / "x.txt").string()));
}

TEST_F(ExplorerOps, RefusalsNameWhatToDoInstead) {
  open_both();
  select({"f.txt", "g.txt"});
  op(Kind::CopyBeside);
  EXPECT_EQ(warning(), "Select one entry to copy it beside itself.");
  op(Kind::Rename);
  EXPECT_EQ(warning(), "Select one entry to rename it.");
  // The two traces joined are empty only if neither the paths dialog nor the name prompt was asked
  // for.
  EXPECT_EQ(seams("open_paths_dialog") + seams("explorer_open_name"), "") << "nothing opened";

  select({"f.txt"});
  op(Kind::Rename);
  EXPECT_EQ(warning(), std::nullopt);
  EXPECT_EQ(seams("explorer_open_name"),
            fmt::format("explorer_open_name {} 0 rename [f.txt] {}", tab.value, (dir / "left" / "f.txt").string()));
}

TEST_F(ExplorerOps, ReadOnlyPlacesRefuseMovesRenamesAndNewEntries) {
  write(dir / "pack.zip", [] {
    core::testing::ZipWriter zip;
    zip.add({"in.txt", "x"});
    return zip.finish();
  }());
  // The archive itself is the panel's root, so its entries have no path on the host: in.txt
  // appears as /in.txt in the trace below.
  open_explorer(dir / "pack.zip");
  r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  select({"in.txt"});
  op(Kind::Move);
  EXPECT_EQ(warning(), "Nothing can be moved out of a read-only place; copy it instead.");
  for (Kind k : {Kind::Rename, Kind::NewFolder, Kind::NewFile}) {
    op(k);
    EXPECT_EQ(warning(), "This place is read-only.") << int(k);
  }
  op(Kind::Copy);
  EXPECT_EQ(warning(), std::nullopt) << "copying out is fine";
  EXPECT_EQ(seams("open_paths_dialog"), fmt::format("open_paths_dialog {} 0 copy [] /in.txt", tab.value))
      << "nothing on the host to propose";
}

TEST_F(ExplorerOps, MovingOrRenamingFromUnderAnUnsavedEditIsRefusedWhereverItIsEdited) {
  open_both();
  // The edit is in d/x.txt while d is what gets selected, so the check has to look below the
  // chosen folder and not just at the entry itself.
  edit_inline(0, file_named(0, "d/x.txt"));
  select({"d"});
  op(Kind::Move);
  EXPECT_EQ(warning(), "It has unsaved changes; save or discard them before moving.");
  op(Kind::Rename);
  EXPECT_EQ(warning(), "It has unsaved changes; save or discard them before renaming.");
  select({"f.txt"});
  op(Kind::Move);
  EXPECT_EQ(warning(), std::nullopt) << "an entry with no edit inside moves";

  const auto unsaved = r().unsaved_under_anywhere(dir / "left");
  ASSERT_EQ(unsaved.size(), 1u);
  EXPECT_EQ(unsaved[0].second, dir / "left" / "d" / "x.txt");
  EXPECT_TRUE(r().unsaved_under_anywhere(dir / "left" / "f.txt").empty());
  // "le" begins the text of "left" but names another entry, so a plain text prefix test would
  // wrongly find the edit here.
  EXPECT_TRUE(r().unsaved_under_anywhere(dir / "le").empty()) << "whole names only";
}

TEST_F(ExplorerOps, AnEditInTheOtherPanelAlsoHoldsAMove) {
  open_both();
  r().explorer_set_root(tab, 1, dir / "left", std::nullopt);
  // open_both already waited for panel 1 to be listed, so listed alone could still hold for the
  // old root; the pending root must be gone as well.
  ASSERT_TRUE(run_until([&] { return !ex().pending_roots[1] && listed(tab, 1); }));
  ex().panels[1]->panel->toggle(folder_named(1, "d"));
  ASSERT_TRUE(run_until([&] {
    build_rows(1);
    return ex().panels[1]->panel->entry_at_rel_path("d/x.txt").has_value();
  }));
  edit_inline(1, file_named(1, "d/x.txt"));
  // The move starts in panel 0 while the edit lives in panel 1. Both show the same folder, so the
  // refusal must come from the path on disk and not from the panel's own edits.
  ex().active_panel = 0;
  select({"d"});
  op(Kind::Move);
  EXPECT_EQ(warning(), "It has unsaved changes; save or discard them before moving.");
}

TEST_F(ExplorerOps, NewEntriesGoToTheFocusedFolderOrTheFocusedFilesFolder) {
  open_both();
  // A file leads to the folder that holds it, d; a focused folder stands for itself, also d; with
  // neither, the root left is used. The empty brackets are the proposed name.
  select({"d/x.txt"});
  op(Kind::NewFile);
  EXPECT_EQ(seams("explorer_open_name"),
            fmt::format("explorer_open_name {} 0 new_file [] {}", tab.value, (dir / "left" / "d").string()));
  select({"d"});
  op(Kind::NewFolder);
  EXPECT_EQ(seams("explorer_open_name"),
            fmt::format("explorer_open_name {} 0 new_folder [] {}", tab.value, (dir / "left" / "d").string()));
  select({});
  op(Kind::NewFolder);
  EXPECT_EQ(seams("explorer_open_name"),
            fmt::format("explorer_open_name {} 0 new_folder [] {}", tab.value, (dir / "left").string()));
}

TEST_F(ExplorerOps, CopiedTextsAreLinesWithoutATrailingNewline) {
  open_both();
  select({});
  op(Kind::CopyPath);
  EXPECT_EQ(clipboard(), (dir / "left").string()) << "nothing selected: the current folder";
  // The root has no relative path to give. CopyPath ran just before, so the text expected to
  // survive is known.
  op(Kind::CopyRelativePath);
  EXPECT_EQ(clipboard(), (dir / "left").string()) << "nothing to copy: the clipboard is kept";
  op(Kind::CopyName);
  EXPECT_EQ(clipboard(), "left");

  // Copied texts keep the whole selection: d/x.txt gets its own line although d is selected too,
  // unlike in copy, move and delete, which drop it.
  select({"d", "d/x.txt", "f.txt"});
  op(Kind::CopyPath);
  const fs::path left = dir / "left";
  EXPECT_EQ(clipboard(), fmt::format("{}\n{}\n{}", (left / "d").string(), (left / "d" / "x.txt").string(),
                                     (left / "f.txt").string()));
  op(Kind::CopyRelativePath);
  EXPECT_EQ(clipboard(), "d\nd/x.txt\nf.txt");
  op(Kind::CopyName);
  EXPECT_EQ(clipboard(), "d\nx.txt\nf.txt");
}

TEST_F(ExplorerOps, OutsideProgramsGetPathsOfTheTarget) {
  open_both();
  std::vector<std::pair<std::string, std::vector<fs::path>>> asked;
  // Replaces the launch of outside editors, so no program starts. Each request is recorded and
  // answered with NotInstalled, which also yields the warning checked below.
  r().open_external = [&](std::string_view app, const std::vector<fs::path>& paths) {
    asked.emplace_back(std::string(app), paths);
    return external_apps::Opened{external_apps::Opened::Kind::NotInstalled, {}};
  };
  const fs::path left = dir / "left";
  select({"f.txt"});
  const OpenInTarget vscode{OpenInTarget::Kind::Editor, app::external_apps::Editor::VsCode};
  r().explorer_op(ExplorerOp{Kind::OpenIn, vscode});
  EXPECT_EQ(warning(), "VS Code is not installed.");
  select({"f.txt", "g.txt", "d"});
  r().explorer_op(ExplorerOp{Kind::OpenIn, {OpenInTarget::Kind::Editor, app::external_apps::Editor::Zed}});
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (std::pair{std::string("VS Code"), std::vector<fs::path>{left / "f.txt"}}));
  EXPECT_EQ(asked[1].first, "Zed");
  EXPECT_EQ(asked[1].second.size(), 3u) << "every selected entry";

  // The default application goes through the native services, not through open_external. The list
  // compared after f.txt holds one path, which shows again that the folder added nothing.
  select({"d"});
  r().explorer_op(ExplorerOp{Kind::OpenIn, {OpenInTarget::Kind::DefaultApp, {}}});
  EXPECT_TRUE(services->opened_paths.empty()) << "a folder has no default application here";
  select({"f.txt"});
  r().explorer_op(ExplorerOp{Kind::OpenIn, {OpenInTarget::Kind::DefaultApp, {}}});
  EXPECT_EQ(services->opened_paths, std::vector<fs::path>{left / "f.txt"});
  op(Kind::Reveal);
  EXPECT_EQ(services->revealed, std::vector<fs::path>{left / "f.txt"});
}

TEST_F(ExplorerOps, DeleteAsksWithOnePlanAndWithoutATrashSaysItIsPermanent) {
  open_both();
  select({"d", "d/x.txt"});
  op(Kind::Delete);
  ASSERT_TRUE(r().transfer_dialog);
  // This reference points into transfer_dialog and must not be used once the dialog is reset
  // below.
  const TransferDialog& d = *r().transfer_dialog;
  EXPECT_EQ(d.kind, TransferKind::Deleting);
  ASSERT_EQ(d.plans.size(), 1u);
  ASSERT_TRUE(d.explorer_job);
  EXPECT_EQ(d.explorer_job->paths, std::vector<fs::path>{dir / "left" / "d"}) << "the folder only";
  EXPECT_TRUE(d.trash_everywhere);
  EXPECT_FALSE(d.permanently);
  EXPECT_FALSE(d.plans[0].deletes_permanently());

  r().transfer_dialog.reset();
  // Only the provider is swapped; the panel keeps the rows it listed from disk, so f.txt can still
  // be selected while the delete finds no Trash.
  ex().panels[0]->vfs = std::make_shared<NoTrashFs>();
  select({"f.txt"});
  op(Kind::Delete);
  ASSERT_TRUE(r().transfer_dialog);
  EXPECT_TRUE(r().transfer_dialog->plans[0].deletes_permanently());
  EXPECT_TRUE(r().transfer_dialog->permanently);
  EXPECT_FALSE(r().transfer_dialog->trash_everywhere);
  frame(r());
  EXPECT_TRUE(painted(r(), "There is no Trash here: this cannot be undone."));
}

TEST_F(ExplorerOps, RequestsRunOnTheNextFrameOnlyTheLastAndOnlyOnAnExplorerTab) {
  open_both();
  select({"f.txt"});
  // The request is a single slot, so the second write replaces CopyPath before a frame sees it:
  // the clipboard gets f.txt, not its full path. Afterwards the slot is back at 255, which means
  // no request.
  r().explorer_op_request = uint8_t(request_codes::ExplorerOp::CopyPath);
  r().explorer_op_request = uint8_t(request_codes::ExplorerOp::CopyName);
  frame(r());
  EXPECT_EQ(clipboard(), "f.txt");
  EXPECT_EQ(r().explorer_op_request, 255);

  r().state.activate_tab(r().state.open_fresh_explorer_tab());
  frame(r());
  // A known text is put in the clipboard first, so an operation that wrongly ran on either of the
  // next two tabs would show by replacing it.
  platform.write_to_clipboard(toolkit::ClipboardItem{"kept", {}});
  r().explorer_op_request = uint8_t(request_codes::ExplorerOp::CopyPath);
  frame(r());
  EXPECT_EQ(clipboard(), "kept") << "an explorer tab without panels";

  const app::QuibraURI link = compare("l", "r");
  r().state.activate_tab(r().state.add_tab(link, app::SessionContext::from_uri(link)));
  frame(r());
  r().explorer_op_request = uint8_t(request_codes::ExplorerOp::CopyName);
  frame(r());
  EXPECT_EQ(clipboard(), "kept") << "a compare tab";
}

}  // namespace
}  // namespace quibra::ui::testing
