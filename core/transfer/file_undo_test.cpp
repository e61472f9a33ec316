/*
 * Exercises undo against real files in a temporary folder, with special providers for a disk that
 * folds case, lacks a Trash or hides where trashed items went. A typical test lays out files as an
 * operation would have left them, records them, disturbs the disk, and checks what look accepts or
 * refuses, comparing refusals as full sentences in order. Accepted items go back through
 * rename_back or through a job that the transfer engine runs to its end. Some tests call the
 * trash-list and trash-put commands, which must be installed.
 */
#include "core/transfer/file_undo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/test_command.h"
#include "core/text/case_map.h"
#include "core/transfer/engine.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_trash_home.h"
#include "core/transfer/test_folding_fs.h"

namespace quibra::core::file_undo {
namespace {

namespace fs = std::filesystem;
using base::IoResult;
using testing::CaseFolding;
using testing::Forwarding;
using testing::TempDir;
using vfs::Path;

class NoTrash final : public Forwarding {
 public:
  vfs::VfsCaps caps() const override {
    auto c = local_.caps();
    c.trash = false;
    return c;
  }
};

// Trashes like the disk but never says where to.
class NoPlace final : public Forwarding {
 public:
  IoResult<std::optional<Path>> trash_to(const Path& p) const override {
    // The item really is trashed; only the place is withheld, so the job ends with no trashed list
    // and trashed_pairs has to ask the provider.
    auto r = local_.trash_to(p);
    if (!r) return std::unexpected(r.error());
    return std::optional<Path>();
  }
};

// Keeps the order of the refusals, which follows the order of the recorded items, so tests can
// compare whole lists.
std::vector<std::string> refusal_texts(const UndoLook& look) {
  std::vector<std::string> out;
  for (const auto& [path, r] : look.refusals) out.push_back(refusal_text(path, r, look.kind));
  return out;
}

using Items = std::vector<std::pair<std::optional<Path>, Path>>;

class Undo : public ::testing::Test {
 protected:
  fs::path file(const std::string& rel, const std::string& text = "x") { return t.write(rel, text); }
  FileUndo record(UndoKind kind, Items items, vfs::SharedVfs provider = nullptr) {
    if (!provider) provider = local;
    auto u = FileUndo::record(kind, provider, provider, items);
    if (!u) ADD_FAILURE() << "not recorded";
    // After a failure the empty FileUndo has no entries, so a later look runs without touching its
    // null providers.
    return u ? *u : FileUndo{};
  }
  // Runs a job through the engine to its end; its trashed list.
  std::optional<transfer::TrashedList> run(transfer::JobSpec spec) {
    auto id = engine.submit(std::move(spec));
    if (!id) {
      ADD_FAILURE() << id.error().message;
      return std::nullopt;
    }
    engine.wait_all();
    auto watch = engine.watch(*id);
    EXPECT_EQ(watch->snapshot().failed, 0u);
    return watch->trashed();
  }

  // Members are destroyed in reverse order, so the engine goes before the folder its jobs work in.
  TempDir t;
  vfs::SharedVfs local = vfs::LocalFs::arc();
  transfer::TransferEngine engine;
};

TEST_F(Undo, RefusalWords) {
  const fs::path a = t / "d/a.txt";
  struct Case {
    Refusal refusal;
    UndoKind kind;
    const char* want;
  };
  const Case cases[] = {
      {Refusal::Gone, UndoKind::Move, "“a.txt” is no longer where it was left"},
      {Refusal::Gone, UndoKind::Trash, "“a.txt” is no longer in the Trash"},
      {Refusal::Changed, UndoKind::Copy, "“a.txt” has changed since"},
      {Refusal::NameTaken, UndoKind::Rename, "“a.txt” cannot go back: its old name is taken"},
      {Refusal::UnsavedEdits, UndoKind::Move, "“a.txt” has unsaved changes; save or discard them first"},
      {Refusal::NoTrash, UndoKind::Create, "“a.txt” cannot go to the Trash: there is none here"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_text(a, c.refusal, c.kind), c.want);
}

TEST_F(Undo, RecordNeedsEveryItemStamped) {
  auto a = file("a");
  EXPECT_FALSE(FileUndo::record(UndoKind::Copy, local, local, Items{}));
  // The first item exists, yet the missing second one voids the record: it covers all the items of
  // an operation or is not made.
  EXPECT_FALSE(FileUndo::record(UndoKind::Copy, local, local, Items{{std::nullopt, a}, {std::nullopt, t / "gone"}}));
  // The old place need not exist, since only the present one is stamped.
  auto u = FileUndo::record(UndoKind::Move, local, local, t / "was", a);
  ASSERT_TRUE(u);
  ASSERT_EQ(u->entries.size(), 1u);
  EXPECT_EQ(u->entries[0].before, t / "was");
  EXPECT_EQ(u->entries[0].stamp, Stamp::of(*local, a));
  // The helper's default text is one byte long.
  EXPECT_EQ(u->entries[0].stamp.size, 1u);
}

TEST_F(Undo, CopiedFilesAreCheckedBySizeAndTime) {
  auto kept = file("c/kept.txt", "one");
  auto edited = file("c/edited.txt", "one");
  auto gone = file("c/gone.txt", "one");
  auto touched = file("c/touched.txt", "one");
  FileUndo u = record(UndoKind::Copy, {{std::nullopt, kept}, {std::nullopt, edited}, {std::nullopt, gone},
                                       {std::nullopt, touched}});
  std::ofstream(edited, std::ios::app) << "two";
  fs::remove(gone);
  // The size stays at 3 bytes and the time moves by a single nanosecond, so the comparison must
  // keep full precision.
  fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::nanoseconds(1));
  UndoLook look = u.look({});
  ASSERT_EQ(look.entries.size(), 1u);
  EXPECT_EQ(look.entries[0].now, kept);
  EXPECT_EQ(refusal_texts(look), (std::vector<std::string>{"“edited.txt” has changed since",
                                                           "“gone.txt” is no longer where it was left",
                                                           "“touched.txt” has changed since"}));
}

TEST_F(Undo, CopiedFolderThatReceivedAnythingIsNotTrashed) {
  for (const char* f : {"one/a", "one/sub/b", "two/a", "two/sub/b", "three/a", "three/sub/b"}) file(f, f);
  FileUndo u = record(UndoKind::Copy, {{std::nullopt, t / "one"}, {std::nullopt, t / "two"}, {std::nullopt, t / "three"}});
  // Two levels down, so the time of two itself does not move. Its summary goes from 3 entries and
  // 14 bytes to 4 entries and 15 bytes.
  file("two/sub/new", "n");
  // Same size, same folder times restored: only the file's own time tells.
  auto b = t / "three/sub/b";
  auto sub_time = fs::last_write_time(t / "three/sub");
  // The summary still counts 3 entries and 18 bytes, so the fingerprint alone gives the change
  // away.
  fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(5));
  fs::last_write_time(t / "three/sub", sub_time);
  UndoLook look = u.look({});
  ASSERT_EQ(look.entries.size(), 1u);
  EXPECT_EQ(look.entries[0].now, t / "one");
  EXPECT_EQ(refusal_texts(look),
            (std::vector<std::string>{"“two” has changed since", "“three” has changed since"}));
}

TEST_F(Undo, CopyAndCreateJobsSendItemsToTheTrash) {
  // Set up before any job runs, so that what is trashed ends up under this test's own home.
  testing::TrashHome home(t / "home");
  for (const char* f : {"copy/a", "copy/sub/b", "made.txt"}) file(f, f);
  t.mkdir("new-folder");
  for (UndoKind kind : {UndoKind::Copy, UndoKind::Create}) {
    Items items = kind == UndoKind::Copy ? Items{{std::nullopt, t / "copy"}}
                                         : Items{{std::nullopt, t / "made.txt"}, {std::nullopt, t / "new-folder"}};
    UndoLook look = record(kind, items).look({});
    ASSERT_TRUE(look.refusals.empty());
    EXPECT_TRUE(look.rename_back().empty());
    auto spec = look.job("Undo");
    ASSERT_TRUE(spec);
    const auto* del = std::get_if<transfer::DeleteSpec>(&*spec);
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->label, "Undo");
    std::vector<Path> paths;
    for (const auto& [before, now] : items) paths.push_back(now);
    EXPECT_EQ(del->paths, paths);
    EXPECT_EQ(del->provider, local);
    EXPECT_TRUE(del->keep.empty());
    EXPECT_FALSE(del->permanently);
    auto trashed = run(*spec);
    ASSERT_TRUE(trashed);
    ASSERT_EQ(trashed->size(), paths.size());
    for (const auto& [old_path, place] : *trashed) {
      EXPECT_FALSE(fs::exists(old_path));
      EXPECT_TRUE(fs::exists(place));
    }
  }
  EXPECT_TRUE(fs::exists(home.trash_dir() / "files/copy/sub/b"));
  std::string listed = base::testing::command_output("trash-list 2>/dev/null");
  // The newline pins the end of the path, so a longer path that starts with copy does not count.
  EXPECT_NE(listed.find((t / "copy").native() + "\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find((t / "made.txt").native()), std::string::npos) << listed;
}

TEST_F(Undo, CopyWhereThereIsNoTrashIsRefusedForEveryItem) {
  auto provider = std::make_shared<NoTrash>();
  FileUndo u = record(UndoKind::Copy, {{std::nullopt, file("a.txt")}, {std::nullopt, t.mkdir("dir")}}, provider);
  UndoLook look = u.look({});
  EXPECT_TRUE(look.entries.empty());
  // With every item refused there is nothing to act on, so no job is built even for a Copy.
  EXPECT_FALSE(look.job("Undo"));
  EXPECT_EQ(refusal_texts(look), (std::vector<std::string>{"“a.txt” cannot go to the Trash: there is none here",
                                                           "“dir” cannot go to the Trash: there is none here"}));
}

TEST_F(Undo, MovedFolderGoesBackWithWhatItReceived) {
  file("to/dir/a", "a");
  auto moved = t / "to/dir";
  auto blocked = file("to/b.txt");
  file("from/b.txt", "newcomer");
  auto dirty = file("to/dirty/inner/e.txt");
  // No move takes place: the files are written straight to where a move would have left them,
  // which is all that record reads.
  FileUndo u = record(UndoKind::Move, {{t / "from/dir", moved}, {t / "from/b.txt", blocked},
                                       {t / "from/dirty", t / "to/dirty"}});
  // A move is stamped without the folder's contents, so this addition does not make it changed and
  // goes back along with the folder.
  file("to/dir/received", "more");
  // The sibling shares only the spelling of its first letters with to/dirty and must neither cause
  // nor mask a refusal.
  UndoLook look = u.look({dirty, t / "to/dirty-sibling"});
  ASSERT_EQ(look.entries.size(), 1u);
  EXPECT_EQ(look.entries[0].now, moved);
  EXPECT_EQ(refusal_texts(look),
            (std::vector<std::string>{"“b.txt” cannot go back: its old name is taken",
                                      "“dirty” has unsaved changes; save or discard them first"}));
  EXPECT_TRUE(look.rename_back().empty());
  auto spec = look.job("Undo move");
  ASSERT_TRUE(spec);
  const auto* copy = std::get_if<transfer::CopySpec>(&*spec);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->label, "Undo move");
  using Pairs = std::vector<std::pair<Path, Path>>;
  // Pairs run from the present place to the old one, the reverse of the move.
  EXPECT_EQ(copy->items, (Pairs{{moved, t / "from/dir"}}));
  EXPECT_EQ(copy->source, local);
  EXPECT_EQ(copy->destination, local);
  EXPECT_TRUE(copy->keep.empty());
  EXPECT_TRUE(copy->same_as.empty());
  EXPECT_TRUE(copy->differs.empty());
  EXPECT_FALSE(copy->force);
  EXPECT_TRUE(copy->is_move);
  EXPECT_FALSE(copy->verify);
  EXPECT_FALSE(copy->mirror);
  // KeepExisting is what protects anything that reaches the old place after look.
  EXPECT_EQ(copy->existing, transfer::Existing::KeepExisting);
}

TEST_F(Undo, CaseOnlyRenameOnACaseFoldingProvider) {
  auto folding = std::make_shared<CaseFolding>();
  auto upper = file("d/A.txt", "content");
  const Path lower = t / "d/a.txt";
  // Where names fold, the old name looks taken by the item itself.
  ASSERT_TRUE(folding->entry_metadata(lower));
  // This is why rename_back needs the plain rename for such an item: the no-replace one stops at
  // the item's own folded name.
  EXPECT_EQ(folding->rename_noreplace(upper, lower).error().kind, base::IoErrorKind::AlreadyExists);
  UndoLook look = record(UndoKind::Rename, {{lower, upper}}, folding).look({});
  ASSERT_EQ(look.entries.size(), 1u);
  EXPECT_TRUE(look.entries[0].same_at_before);
  EXPECT_TRUE(look.rename_back().empty());
  EXPECT_TRUE(fs::exists(lower));
  EXPECT_FALSE(fs::exists(t / "d/A.txt"));  // exact names on the real disk
}

TEST_F(Undo, RenameBackNeverReplacesWhatTookTheOldName) {
  auto upper = file("d/A.txt", "content");
  auto other = file("d/a.txt", "another file");
  // The names differ in case alone, but 7 and 12 bytes make them two files, so the old name counts
  // as taken.
  EXPECT_EQ(refusal_texts(record(UndoKind::Rename, {{other, upper}}).look({})),
            (std::vector<std::string>{"“A.txt” cannot go back: its old name is taken"}));

  auto renamed = file("e/new.txt", "mine");
  const Path old = t / "e/old.txt";
  UndoLook look = record(UndoKind::Rename, {{old, renamed}}).look({});
  ASSERT_EQ(look.entries.size(), 1u);
  EXPECT_FALSE(look.entries[0].same_at_before);
  // Comes after look has found the name free, so only the no-replace rename can still catch it.
  file("e/old.txt", "arrived in between");
  Failures failed = look.rename_back();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, renamed);
  EXPECT_EQ(failed[0].second.kind, base::IoErrorKind::AlreadyExists);
  std::ifstream in(old);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "arrived in between");
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_FALSE(look.job("Undo"));
}

TEST_F(Undo, TrashOfOurOwnJobIsRestored) {
  testing::TrashHome home(t / "home");
  const auto since = std::chrono::system_clock::now() - std::chrono::seconds(2);
  std::vector<Path> paths{file("d/a.txt", "a"), t.mkdir("d/folder")};
  file("d/folder/inner", "i");
  auto trashed = run(transfer::DeleteSpec{"trash", paths, local, {}, false});
  auto pairs = trashed_pairs(*local, paths, since, trashed);
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs, trashed);
  Items items;
  for (const auto& [old_path, place] : *pairs) items.emplace_back(old_path, place);
  UndoLook look = record(UndoKind::Trash, items).look({});
  ASSERT_EQ(look.entries.size(), 2u);
  EXPECT_FALSE(look.job("Undo"));
  EXPECT_TRUE(look.rename_back().empty());
  EXPECT_TRUE(fs::exists(t / "d/a.txt"));
  EXPECT_TRUE(fs::exists(t / "d/folder/inner"));
  // Restoring must remove the info record too, or the Trash would go on listing an item that has
  // left it.
  EXPECT_TRUE(fs::is_empty(home.trash_dir() / "info"));
}

TEST_F(Undo, TrashListGivenUpIsFoundThroughTheProvider) {
  testing::TrashHome home(t / "home");
  auto no_place = std::make_shared<NoPlace>();
  // Trash info files on freedesktop systems hold deletion times in whole seconds, so a start taken
  // at this instant could lie after them; two seconds of slack avoid that.
  const auto since = std::chrono::system_clock::now() - std::chrono::seconds(2);
  std::vector<Path> paths{file("d/a.txt", "a"), file("d/b.txt", "b")};
  auto id = engine.submit(transfer::DeleteSpec{"trash", paths, no_place, {}, false});
  ASSERT_TRUE(id);
  engine.wait_all();
  auto watch = engine.watch(*id);
  EXPECT_EQ(watch->snapshot().removed, 2u);
  ASSERT_FALSE(watch->trashed());
  auto pairs = trashed_pairs(*no_place, paths, since, watch->trashed());
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 2u);
  // One path that was never trashed spoils the whole list.
  EXPECT_FALSE(trashed_pairs(*no_place, {paths[0], paths[1], t / "d/never.txt"}, since, std::nullopt));
  // An empty list is still a list: 0 pairs against 1 path gives none, and the provider is not
  // asked instead.
  EXPECT_FALSE(trashed_pairs(*no_place, {paths[0]}, since, transfer::TrashedList{}));

  Items items;
  for (const auto& [old_path, place] : *pairs) items.emplace_back(old_path, place);
  FileUndo u = record(UndoKind::Trash, items, no_place);
  fs::remove((*pairs)[1].second);
  UndoLook look = u.look({});
  EXPECT_EQ(refusal_texts(look), (std::vector<std::string>{"“b.txt” is no longer in the Trash"}));
  EXPECT_TRUE(look.rename_back().empty());
  EXPECT_TRUE(fs::exists(paths[0]));
}

TEST_F(Undo, ItemsTrashedByAnotherProgramAreRestored) {
  testing::TrashHome home(t / "home");
  const auto since = std::chrono::system_clock::now() - std::chrono::seconds(2);
  // Writing the inner file creates d/two as well, and parent_path names that folder as the item to
  // trash.
  std::vector<Path> paths{file("d/one.txt", "1"), file("d/two/inner", "2").parent_path()};
  std::string command = "trash-put";
  for (const Path& p : paths) command += " '" + p.native() + "'";
  base::testing::command_output(command + " 2>&1");
  // The command's output is dropped, so these checks are what shows that it ran.
  ASSERT_FALSE(fs::exists(paths[0]));
  ASSERT_FALSE(fs::exists(paths[1]));
  // No job took part, so there is no list to pass and the provider must find the items by path and
  // time.
  auto pairs = trashed_pairs(*local, paths, since, std::nullopt);
  ASSERT_TRUE(pairs);
  Items items;
  for (const auto& [old_path, place] : *pairs) items.emplace_back(old_path, place);
  // Something back at an old place keeps its entry in the Trash.
  file("d/one.txt", "someone else's");
  UndoLook look = record(UndoKind::Trash, items).look({});
  EXPECT_EQ(refusal_texts(look), (std::vector<std::string>{"“one.txt” cannot go back: its old name is taken"}));
  // Only accepted entries are acted on, so the trashed one.txt stays in the Trash and counts as no
  // failure.
  EXPECT_TRUE(look.rename_back().empty());
  EXPECT_TRUE(fs::exists(t / "d/two/inner"));
  EXPECT_EQ(base::testing::command_output("trash-list 2>/dev/null").find((t / "d/two").native()), std::string::npos);
}

TEST_F(Undo, ListKeepsTheNewestFifty) {
  UndoList list;
  auto a = file("a");
  // Steps are numbered 0 to 50; the last push finds 50 held and drops step 0.
  for (int i = 0; i < 51; ++i) {
    auto u = FileUndo::record(UndoKind::Copy, local, local, std::nullopt, a);
    ASSERT_TRUE(u);
    // The list never reads the disk, so a made-up path can serve as the step's number.
    u->entries[0].now = t / std::to_string(i);
    list.push(std::move(*u));
  }
  EXPECT_EQ(list.size(), 50u);
  // This pushes out step 1, the oldest left.
  list.push_not_undoable("deleted for good");
  // 50 steps come back newest first: the reason stands for 51, then 50 down to 2.
  for (int i = 51; i >= 2; --i) {
    auto step = list.pop();
    ASSERT_TRUE(step);
    if (i == 51) {
      ASSERT_TRUE(std::holds_alternative<UndoStep::NotUndoable>(step->value));
      EXPECT_EQ(std::get<UndoStep::NotUndoable>(step->value).reason, "deleted for good");
    } else {
      ASSERT_TRUE(std::holds_alternative<FileUndo>(step->value));
      EXPECT_EQ(std::get<FileUndo>(step->value).entries[0].now, t / std::to_string(i));
    }
  }
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.pop());
}

}  // namespace
}  // namespace quibra::core::file_undo

namespace quibra::core::file_undo {
namespace {

TEST_F(Undo, AFolderMoveUndoneByItsJobPutsEveryItemBackAndKeepsANewcomer) {
  file("from/dir/a", "a");
  file("from/dir/sub/b", "b");
  file("from/c.txt", "c");
  transfer::CopySpec move;
  move.label = "move";
  move.items = {{t / "from/dir", t / "to/dir"}, {t / "from/c.txt", t / "to/c.txt"}};
  move.source = move.destination = local;
  move.is_move = true;
  t.mkdir("to");
  run(move);
  ASSERT_FALSE(fs::exists(t / "from/dir"));
  ASSERT_EQ(testing::slurp(t / "to/dir/sub/b"), "b");
  // Recorded only after the move, because the stamps are read at the new place.
  FileUndo u = record(UndoKind::Move, {{t / "from/dir", t / "to/dir"}, {t / "from/c.txt", t / "to/c.txt"}});
  UndoLook look = u.look({});
  ASSERT_EQ(look.entries.size(), 2u);
  auto spec = look.job("Undo move");
  ASSERT_TRUE(spec);
  // Appears after the check, before the job: the job must not write over it.
  file("from/dir/a", "newcomer");
  // The run helper also expects no failures, so keeping the newcomer counts as a skip and not as
  // an error.
  run(*spec);
  EXPECT_EQ(testing::slurp(t / "from/dir/a"), "newcomer");
  EXPECT_EQ(testing::slurp(t / "from/dir/sub/b"), "b");
  EXPECT_EQ(testing::slurp(t / "from/c.txt"), "c");
  // Its old place was taken, so this file stays where the move had put it.
  EXPECT_EQ(testing::slurp(t / "to/dir/a"), "a");
  // Everything in sub went back, so the emptied folder is removed, while to/dir remains because it
  // still holds a.
  EXPECT_FALSE(fs::exists(t / "to/dir/sub"));
  EXPECT_FALSE(fs::exists(t / "to/c.txt"));
}

}  // namespace
}  // namespace quibra::core::file_undo
