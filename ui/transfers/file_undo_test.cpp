#include "ui/transfers/file_undo.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "app/file_manager.h"
#include "base/path.h"
#include "base/test_command.h"
#include "core/transfer/test_copy_fs.h"
#include "core/transfer/test_folding_fs.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_trash_home.h"
#include "ui/editing/editor_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using core::file_undo::FileUndo;
using core::file_undo::UndoKind;
using core::file_undo::UndoLook;
using core::transfer::CopySpec;
using core::transfer::DeleteSpec;
using core::transfer::JobSpec;
using file_undo::NotRecorded;
using file_undo::Recordable;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Reason = NotRecorded::Reason;

TEST(FileUndoTexts, BarriersSayWhyTheJobCannotBeUndone) {
  const std::pair<Reason, std::string> cases[] = {
      {Reason::DeletedPermanently, "“Deleting 2 items” cannot be undone: the items were deleted permanently"},
      {Reason::Merged, "“Deleting 2 items” cannot be undone: it replaced or merged into what was already there"},
      {Reason::Mirror, "“Deleting 2 items” cannot be undone: a mirror deletes as it copies"},
      {Reason::Unfinished, "“Deleting 2 items” cannot be undone: it did not finish whole"},
      {Reason::InTrash,
       "“Deleting 2 items” cannot be undone: the items are in the Trash, to be put back from there"},
  };
  for (const auto& [reason, text] : cases) EXPECT_EQ(NotRecorded{reason}.says("Deleting 2 items"), text);
}

// A look of `kind` over entries given as (before, now).
UndoLook look_of(UndoKind kind, std::vector<std::pair<std::optional<fs::path>, fs::path>> entries) {
  UndoLook look;
  look.kind = kind;
  for (auto& [before, now] : entries) look.entries.push_back({std::move(now), std::move(before), {}});
  return look;
}

TEST(FileUndoTexts, TitlesAndDoneTextsFollowKindCountAndFolders) {
  const fs::path home = "/home/someone";
  const char* saved = std::getenv("HOME");
  const std::string kept = saved ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  struct Case {
    std::string what;
    UndoLook look;
    size_t done;
    std::string title;
    std::optional<std::string> said;
  };
  const fs::path src = home / "src";
  const std::vector<Case> cases{
      {"one move", look_of(UndoKind::Move, {{src / "a", "/x/a"}}), 1, "Undo: moving 1 item back",
       "Moved “a” back to ~/src"},
      {"moves out of one folder", look_of(UndoKind::Move, {{src / "a", "/x/a"}, {src / "b", "/x/b"}, {src / "c", "/x/c"}}),
       3, "Undo: moving 3 items back", "Moved 3 items back to ~/src"},
      {"moves out of two folders", look_of(UndoKind::Move, {{src / "a", "/x/a"}, {"/elsewhere/b", "/x/b"}}), 2,
       "Undo: moving 2 items back", "Moved 2 items back to where they were"},
      {"a folder outside home", look_of(UndoKind::Move, {{"/srv/a", "/x/a"}}), 1, "Undo: moving 1 item back",
       "Moved “a” back to /srv"},
      {"moves none of which went", look_of(UndoKind::Move, {{src / "a", "/x/a"}}), 0, "Undo: moving 1 item back",
       std::nullopt},
      {"one copy", look_of(UndoKind::Copy, {{std::nullopt, "/x/a.txt"}}), 1, "Undo: moving 1 copy to the Trash",
       "Moved the copy of “a.txt” to the Trash"},
      {"copies", look_of(UndoKind::Copy, {{std::nullopt, "/x/a"}, {std::nullopt, "/x/b"}}), 2,
       "Undo: moving 2 copies to the Trash", "Moved 2 copies to the Trash"},
      {"a rename", look_of(UndoKind::Rename, {{"/x/old", "/x/new"}}), 1, "Undo: moving 1 item back",
       "Renamed “new” back to “old”"},
      {"a new entry", look_of(UndoKind::Create, {{std::nullopt, "/x/n"}}), 1, "Undo: moving what was made to the Trash",
       "Moved the new “n” to the Trash"},
      {"new entries", look_of(UndoKind::Create, {{std::nullopt, "/x/n"}, {std::nullopt, "/x/m"}}), 2,
       "Undo: moving what was made to the Trash", "Moved 2 new entries to the Trash"},
      {"one put back", look_of(UndoKind::Trash, {{src / "a", "/t/a"}}), 1, "", "Put “a” back from the Trash"},
      {"put back into one folder", look_of(UndoKind::Trash, {{src / "a", "/t/a"}, {src / "b", "/t/b"}}), 2, "",
       "Put 2 items back from the Trash, in ~/src"},
      {"put back into two folders", look_of(UndoKind::Trash, {{src / "a", "/t/a"}, {"/y/b", "/t/b"}}), 2, "",
       "Put 2 items back from the Trash"},
      {"one of two put back", look_of(UndoKind::Trash, {{src / "a", "/t/a"}, {src / "b", "/t/b"}}), 1, "",
       "Put 1 items back from the Trash, in ~/src"},
      {"nothing accepted", look_of(UndoKind::Copy, {}), 0, "Undo: moving 0 copies to the Trash", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_undo::job_title(c.look), c.title) << c.what;
    EXPECT_EQ(file_undo::said_done(c.look, c.done), c.said) << c.what;
  }
  if (saved)
    ::setenv("HOME", kept.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST(FileUndoTexts, NotUndoneNamesTheFirstReasonAndCountsTheRest) {
  UndoLook look = look_of(UndoKind::Trash, {});
  EXPECT_EQ(file_undo::not_undone(look, {}, false), std::nullopt);
  look.refusals.emplace_back("/home/a.txt", core::file_undo::Refusal::Gone);
  EXPECT_EQ(file_undo::not_undone(look, {}, false), "Not undone: “a.txt” is no longer in the Trash");
  const core::file_undo::Failures failed{{"/home/b.txt", base::IoError{base::IoErrorKind::PermissionDenied, "no way"}}};
  EXPECT_EQ(file_undo::not_undone(look, failed, true), "Not undone: “a.txt” is no longer in the Trash, and 2 more");
  UndoLook renamed = look_of(UndoKind::Rename, {});
  EXPECT_EQ(file_undo::not_undone(renamed, failed, false), "Not undone: “b.txt” could not be renamed back: no way");
  EXPECT_EQ(file_undo::not_undone(look_of(UndoKind::Trash, {}), failed, false),
            "Not undone: “b.txt” could not be put back: no way");
  EXPECT_EQ(file_undo::not_undone(look_of(UndoKind::Move, {}), {}, true),
            "Not undone: the job that takes it back did not finish");
}

class Judging : public ::testing::Test {
 protected:
  fs::path file(const std::string& rel) { return t.write(rel, rel); }
  CopySpec copy(std::vector<std::pair<fs::path, fs::path>> items, bool move) {
    CopySpec c;
    c.label = "Copying";
    c.items = std::move(items);
    c.source = c.destination = local;
    c.is_move = move;
    return c;
  }
  core::testing::TempDir t;
  core::vfs::SharedVfs local = core::vfs::LocalFs::arc();
};

TEST_F(Judging, JobsThatCannotBeTakenBackAreBarriersBeforeTheyRun) {
  const fs::path a = file("a.txt"), taken = file("dst/a.txt");
  CopySpec mirror = copy({{a, t / "m/a.txt"}}, false);
  mirror.mirror = true;
  const std::pair<std::string, JobSpec> cases[] = {
      {"deleted for good", DeleteSpec{"Deleting", {a}, local, {}, true}},
      {"a delete that spares a path", DeleteSpec{"Deleting", {t / "d"}, local, {t / "d/keep"}, false}},
      {"a mirror", mirror},
      {"a copy onto what exists", copy({{a, t / "free.txt"}, {a, taken}}, false)},
      {"a move onto what exists", copy({{a, taken}}, true)},
  };
  const Reason want[] = {Reason::DeletedPermanently, Reason::Unfinished, Reason::Mirror, Reason::Merged, Reason::Merged};
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto judged = Recordable::of(cases[i].second);
    ASSERT_FALSE(judged) << cases[i].first;
    EXPECT_EQ(judged.error().reason, want[i]) << cases[i].first;
  }
}

TEST_F(Judging, FreeJobsRecordTheirPairs) {
  const fs::path a = file("a.txt");
  auto moved = Recordable::of(copy({{a, t / "to/a.txt"}}, true));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->kind, UndoKind::Move);
  EXPECT_EQ(moved->pairs, (decltype(moved->pairs){{a, t / "to/a.txt"}}));
  auto copied = Recordable::of(copy({{a, t / "to/a.txt"}}, false));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->kind, UndoKind::Copy);
  EXPECT_EQ(copied->pairs, (decltype(copied->pairs){{std::nullopt, t / "to/a.txt"}}));
  auto trashed = Recordable::of(DeleteSpec{"Deleting", {a}, local, {}, false});
  ASSERT_TRUE(trashed);
  EXPECT_EQ(trashed->kind, UndoKind::Trash);
  EXPECT_EQ(trashed->pairs, (decltype(trashed->pairs){{std::nullopt, a}}));
  EXPECT_EQ(trashed->source, trashed->destination);
}

// A finished job with the given counts, as the engine would leave it.
core::transfer::JobWatch ended_job(bool cancelled, uint64_t landed, uint64_t failed) {
  auto job = std::make_shared<core::transfer::Job>(core::transfer::JobId{1}, "Moving", core::transfer::JobKind::Move,
                                                   nullptr);
  job->landed = landed;
  job->failed = failed;
  if (cancelled) job->control.cancel();
  job->finish();
  return core::transfer::JobWatch(job);
}

TEST_F(Judging, AnEndedJobLeavesAStepABarrierOrNothing) {
  // Judged while the destination is free; the job then puts its file there.
  const fs::path a = t / "a.txt";
  std::vector<file_undo::Judgement> judged;
  for (int i = 0; i < 3; ++i) judged.push_back(Recordable::of(copy({{t / "gone.txt", a}}, true)));
  file("a.txt");
  const auto move = [&] {
    file_undo::Judgement j = std::move(judged.back());
    judged.pop_back();
    return j;
  };
  // Cancelled before it touched anything: no trace.
  EXPECT_FALSE(file_undo::outcome(move(), ended_job(true, 0, 0), "Moving 1 item"));
  EXPECT_FALSE(file_undo::outcome(std::unexpected(NotRecorded{Reason::Merged}), ended_job(false, 0, 0), "Moving"));
  // Part of it went: a barrier in the job's name.
  auto barrier = file_undo::outcome(move(), ended_job(false, 1, 1), "Moving 2 items");
  ASSERT_TRUE(barrier);
  EXPECT_EQ(std::get<core::file_undo::UndoStep::NotUndoable>(barrier->value).reason,
            "“Moving 2 items” cannot be undone: it did not finish whole");
  auto step = file_undo::outcome(move(), ended_job(false, 1, 0), "Moving 1 item");
  ASSERT_TRUE(step);
  const FileUndo& undo = std::get<FileUndo>(step->value);
  ASSERT_EQ(undo.entries.size(), 1u);
  EXPECT_EQ(undo.entries[0].now, a);
  EXPECT_EQ(undo.entries[0].before, t / "gone.txt");
}

// The undo command and key in a window of the real shell, over real jobs.
class FileUndoShell : public testing::EditorFixture {
 protected:
  void window() {
    install();
    root.emplace(open());
    platform.run_until_idle();
  }
  AppShell& app() { return shell->get(); }
  core::transfer::TransferEngine& engine() { return *app().transfer_engine.engine; }
  fs::path file(const fs::path& path, std::string_view text = "x") {
    write(path, text);
    return path;
  }
  // Runs a job to its end with its undo judged before and followed after,
  // until the list has grown by one.
  void run_recorded(JobSpec spec, std::string title) {
    const size_t before = app().undo_list.size();
    auto judged = Recordable::of(spec);
    auto id = engine().submit(std::move(spec));
    ASSERT_TRUE(id) << id.error().message;
    app().follow_for_undo(*engine().watch(*id), std::move(judged), std::move(title));
    ASSERT_TRUE(settle([&] { return app().undo_list.size() > before; }));
  }
  // The window and its timers (100 ms a turn) until `done`; jobs run on
  // threads of their own.
  bool settle(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      platform.advance_clock(std::chrono::milliseconds(100));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    platform.run_until_idle();
    return true;
  }
  // The notices logged from `mark` on, as (level, text); the transfer
  // watch's lines about undo jobs (`watch`) apart.
  std::vector<std::pair<NoticeLevel, std::string>> said(size_t mark = 0, bool watch = false) {
    std::vector<std::pair<NoticeLevel, std::string>> out;
    const auto& entries = app().log.entries();
    for (size_t i = mark; i < entries.size(); ++i)
      if (entries[i].text->starts_with("Undo: ") == watch) out.emplace_back(entries[i].level, *entries[i].text);
    return out;
  }
  size_t mark() { return app().log.entries().size(); }
  // The command, as the menu row runs it, until it has said something.
  std::vector<std::pair<NoticeLevel, std::string>> undo(size_t lines = 1) {
    const size_t from = mark();
    r().undo_file_operation_requested = true;
    frame();
    EXPECT_TRUE(settle([&] { return said(from).size() >= lines; }));
    return said(from);
  }
  static std::pair<NoticeLevel, std::string> info(std::string text) { return {NoticeLevel::Info, std::move(text)}; }
  static std::pair<NoticeLevel, std::string> warning(std::string text) { return {NoticeLevel::Warning, std::move(text)}; }
  FileUndo step(UndoKind kind, core::vfs::SharedVfs provider, std::vector<std::pair<std::optional<fs::path>, fs::path>> items) {
    auto undo = FileUndo::record(kind, provider, provider, items);
    EXPECT_TRUE(undo);
    return undo ? std::move(*undo) : FileUndo{};
  }
  core::vfs::SharedVfs local = core::vfs::LocalFs::arc();
};

TEST_F(FileUndoShell, AnEmptyListLetsTheKeyGoOnAndTheCommandSaysSo) {
  window();
  const size_t from = mark();
  const toolkit::Keystroke ctrl_z{{.control = true}, "z", "z"};
  EXPECT_FALSE(r().handle_file_undo_keystroke(ctrl_z));
  EXPECT_TRUE(r().pending_notices.empty());
  EXPECT_THAT(said(from), IsEmpty());
  EXPECT_THAT(undo(), ElementsAre(info("No file operation to undo")));
}

TEST_F(FileUndoShell, OnlyControlOrSuperWithZTakesTheNewestStep) {
  window();
  const std::pair<std::string, bool> cases[] = {
      {"ctrl-z", true},        {"platform-z", true},   {"ctrl-platform-z", true}, {"ctrl-shift-z", false},
      {"ctrl-alt-z", false},   {"z", false},           {"shift-z", false},        {"ctrl-y", false},
  };
  for (const auto& [text, taken] : cases) {
    toolkit::Keystroke k = *toolkit::Keystroke::parse(text);
    for (const char* key : {"", "Z"}) {  // as given, then the letter read upper case
      if (*key && k.key != "z") continue;
      if (*key) k.key = key;
      app().undo_list.push_not_undoable("“Job” cannot be undone: a mirror deletes as it copies");
      EXPECT_EQ(r().handle_file_undo_keystroke(k), taken) << text << key;
      EXPECT_EQ(app().undo_list.size(), taken ? 0u : 1u) << text << key;
      while (app().undo_list.pop()) {
      }
    }
  }
  // Through the window's keys, after every other handler declined.
  app().undo_list.push_not_undoable("“Moving” cannot be undone: it did not finish whole");
  const size_t from = mark();
  platform_window(r()).simulate_keystroke("ctrl-z");
  platform.run_until_idle();
  EXPECT_THAT(said(from), ElementsAre(warning("“Moving” cannot be undone: it did not finish whole")));
}

TEST_F(FileUndoShell, ABarrierIsShownAndTheNextUndoTakesTheStepUnderIt) {
  window();
  const fs::path now = file(dir / "w/new.txt"), old = dir / "w/old.txt";
  r().file_undo_push(step(UndoKind::Rename, local, {{old, now}}));
  r().file_undo_push_not_undoable("“Moving 2 items” cannot be undone: it did not finish whole");
  EXPECT_THAT(undo(), ElementsAre(warning("“Moving 2 items” cannot be undone: it did not finish whole")));
  EXPECT_TRUE(fs::exists(now));
  EXPECT_THAT(undo(), ElementsAre(info("Renamed “new.txt” back to “old.txt”")));
  EXPECT_TRUE(fs::exists(old));
  EXPECT_FALSE(fs::exists(now));
  EXPECT_THAT(undo(), ElementsAre(info("No file operation to undo")));
}

TEST_F(FileUndoShell, AMoveOfThreeFilesGoesBackByOneJob) {
  core::testing::TrashHome home(dir / "home");  // the home folder shown as "~"
  window();
  struct Case {
    std::string what;
    std::vector<fs::path> from;
    std::string done;
  };
  const fs::path h = dir / "home";
  const std::vector<Case> cases{
      {"out of one folder", {h / "src/a", h / "src/b", h / "src/c"}, "Moved 3 items back to ~/src"},
      {"out of two folders", {h / "one/a", h / "two/b", h / "two/c"}, "Moved 3 items back to where they were"},
  };
  for (const Case& c : cases) {
    CopySpec move;
    move.label = "Moving 3 items";
    fs::create_directories(h / "to" / c.what);
    for (const fs::path& p : c.from) move.items.emplace_back(file(p), h / "to" / c.what / p.filename());
    move.source = move.destination = local;
    move.is_move = true;
    ASSERT_NO_FATAL_FAILURE(run_recorded(move, "Moving 3 items"));
    for (const fs::path& p : c.from) ASSERT_FALSE(fs::exists(p)) << c.what;
    const size_t from = mark();
    EXPECT_THAT(undo(), ElementsAre(info(c.done))) << c.what;
    ASSERT_TRUE(settle([&] { return !said(from, true).empty(); }));
    EXPECT_THAT(said(from, true)[0].second, ::testing::StartsWith("Undo: moving 3 items back — ")) << c.what;
    for (const fs::path& p : c.from) EXPECT_TRUE(fs::exists(p)) << c.what << " " << p;
  }
}

TEST_F(FileUndoShell, ARenameWhoseOldNameWasTakenStaysAndACaseOnlyRenameGoesBack) {
  window();
  const fs::path a = dir / "r/a", b = file(dir / "r/b", "renamed");
  r().file_undo_push(step(UndoKind::Rename, local, {{a, b}}));
  file(a, "a newcomer");
  EXPECT_THAT(undo(), ElementsAre(warning("Not undone: “b” cannot go back: its old name is taken")));
  EXPECT_EQ(testing::slurp(a), "a newcomer");
  EXPECT_EQ(testing::slurp(b), "renamed");

  auto folding = std::make_shared<core::testing::CaseFolding>();
  const fs::path upper = file(dir / "c/Notes.txt"), lower = dir / "c/notes.txt";
  r().file_undo_push(step(UndoKind::Rename, folding, {{lower, upper}}));
  EXPECT_THAT(undo(), ElementsAre(info("Renamed “Notes.txt” back to “notes.txt”")));
  EXPECT_TRUE(fs::exists(lower));
  EXPECT_FALSE(fs::exists(upper));
}

TEST_F(FileUndoShell, TrashedFilesComeBackExceptOneEmptiedMeanwhile) {
  core::testing::TrashHome home(dir / "home");
  window();
  const fs::path d = dir / "home/d";
  const std::vector<fs::path> paths{file(d / "a.txt"), file(d / "b.txt"), file(d / "c.txt")};
  ASSERT_NO_FATAL_FAILURE(run_recorded(DeleteSpec{"Deleting 3 items", paths, local, {}, false}, "Deleting 3 items"));
  for (const fs::path& p : paths) ASSERT_FALSE(fs::exists(p));
  // Emptied from the Trash: its file and its record go.
  fs::remove(home.trash_dir() / "files/c.txt");
  fs::remove(home.trash_dir() / "info/c.txt.trashinfo");
  EXPECT_THAT(undo(2), ElementsAre(info("Put 2 items back from the Trash, in ~/d"),
                                   warning("Not undone: “c.txt” is no longer in the Trash")));
  EXPECT_TRUE(fs::exists(paths[0]) && fs::exists(paths[1]));
  const std::string listed = base::testing::command_output("trash-list 2>/dev/null");
  EXPECT_EQ(listed.find(paths[0].native()), std::string::npos) << listed;
  EXPECT_EQ(listed.find(paths[1].native()), std::string::npos) << listed;
}

TEST_F(FileUndoShell, UnsavedEditsInAnotherWindowsExplorerBlockTheirEntry) {
  window();
  const fs::path moved = dir / "to/folder", other = file(dir / "to/other.txt");
  file(moved / "inner.txt");
  fs::create_directories(dir / "from");
  r().file_undo_push(step(UndoKind::Move, local, {{dir / "from/folder", moved}, {dir / "from/other.txt", other}}));
  toolkit::Entity<UiRoot> second = open();
  platform.run_until_idle();
  const app::QuibraURI blank{app::QuibraURI::Start{}};
  const app::TabId explorer = second->state.add_tab(blank, app::SessionContext::from_uri(blank));
  second->explorer_tabs[explorer].panels = {ExplorerPanel{}, ExplorerPanel{}};
  second->explorer_entries.unsaved_under = [&](app::TabId, uint8_t side, const fs::path& under) {
    std::vector<std::pair<core::model::FileId, fs::path>> out;
    if (side == 1 && base::has_leading_components(moved / "inner.txt", under))
      out.emplace_back(core::model::FileId{4}, moved / "inner.txt");
    return out;
  };
  EXPECT_THAT(undo(2), ElementsAre(info(fmt::format("Moved “other.txt” back to {}",
                                                    app::file_manager::display_path(dir / "from"))),
                                   warning("Not undone: “folder” has unsaved changes; save or discard them first")));
  EXPECT_TRUE(fs::exists(moved / "inner.txt"));
  EXPECT_TRUE(fs::exists(dir / "from/other.txt"));
}

TEST_F(FileUndoShell, AnUnsavedFileOfAComparisonUnderTheMovedFolderBlocksIt) {
  ASSERT_NO_FATAL_FAILURE(start("left\n", "right\n"));
  r().editor_edit(focus(1), content(1), view::text_cursor::command::cmd::Insert{"x"});
  ASSERT_TRUE(until_root([&] { return r().file_is_unsaved(focus(1)); }));
  // The comparison's right folder was moved here from elsewhere.
  r().file_undo_push(step(UndoKind::Move, local, {{dir / "before/b", dir / "b"}}));
  EXPECT_THAT(undo(), ElementsAre(warning("Not undone: “b” has unsaved changes; save or discard them first")));
  EXPECT_TRUE(fs::exists(dir / "b/f.txt"));
}

TEST_F(FileUndoShell, AnUndoJobCancelledFromThePopoverDidNotFinish) {
  window();
  auto hooked = std::make_shared<core::testing::HookFs>();
  testing::HeldGate gate;
  gate.set(false);
  hooked->before_rename = [&](const fs::path&, const fs::path&) { gate.pass(); };
  const fs::path a = file(dir / "to/a"), b = file(dir / "to/b");
  fs::create_directories(dir / "from");
  r().file_undo_push(step(UndoKind::Move, hooked, {{dir / "from/a", a}, {dir / "from/b", b}}));
  const size_t from = mark();
  r().undo_file_operation_requested = true;
  frame();
  ASSERT_TRUE(settle([&] { return gate.count() > 0; }));
  std::optional<core::transfer::JobId> job;
  for (const auto& j : app().transfer_engine.snapshot().jobs)
    if (j.label == "Undo: moving 2 items back") job = j.id;
  ASSERT_TRUE(job);
  app().transfer_engine.cancel(*job);  // what the popover's Cancel does
  gate.set(true);
  ASSERT_TRUE(settle([&] {
    return std::ranges::any_of(said(from), [](const auto& s) { return s.first == NoticeLevel::Warning; });
  }));
  for (const auto& [level, text] : said(from)) {
    EXPECT_NE(level, NoticeLevel::Info) << text;
    if (level == NoticeLevel::Warning) {
      EXPECT_THAT(text, HasSubstr("the job that takes it back did not finish"));
    }
  }
}

TEST_F(FileUndoShell, FiftyOneStepsKeepTheNewestFifty) {
  window();
  for (int i = 0; i < 51; ++i) r().file_undo_push_not_undoable(fmt::format("barrier {}", i));
  for (int i = 50; i >= 1; --i) EXPECT_THAT(undo(), ElementsAre(warning(fmt::format("barrier {}", i))));
  EXPECT_THAT(undo(), ElementsAre(info("No file operation to undo")));
}

}  // namespace
}  // namespace quibra::ui
