// Pairing and parting by hand in a ready session over real folders: what a
// refusal leaves (nothing but its warning), where the pair and the left
// item's row go, and that the kept rows always equal a fresh build.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/session/run.h"
#include "core/session/test_consistency.h"
#include "core/session/test_record.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::run {
namespace {

using model::AlignId;
using model::FileOrFolderId;
using model::kLeft;
using model::kRight;
using model::PairStatus;
using testing::TempDir;
using fixture::consistency_fault;
using fixture::Record;
using fixture::tree_text;
namespace fs = std::filesystem;

// Two roots "l" and "r" with the given files, scanned and ready.
struct Pairs {
  // Members are initialised in declaration order, so dir has to stay above l and r, which are
  // built from it. They are destroyed in reverse, so rec goes while the folders it was scanned
  // from still belong to dir.
  TempDir dir;
  Path l = dir / "l", r = dir / "r";
  std::unique_ptr<Record> rec;

  // Each entry is a path below the temporary folder and the bytes to write there. A path ending in
  // a slash makes an empty folder and its bytes are ignored, as in {"l/e/", ""}. When compared is
  // given, the session is built for that one pair of files.
  explicit Pairs(std::initializer_list<std::pair<const char*, const char*>> files,
                 std::optional<align::RootFilePair> compared = std::nullopt) {
    dir.mkdir("l");
    dir.mkdir("r");
    for (auto [rel, bytes] : files) {
      if (std::string_view(rel).ends_with('/'))
        dir.mkdir(rel);
      else
        dir.write(rel, bytes);
    }
    // The record is built after the files are written. A file written later is not in the session
    // until a test splices it in.
    rec = std::make_unique<Record>(l, r, std::array<vfs::SharedVfs, 2>{vfs::LocalFs::arc(), vfs::LocalFs::arc()},
                                   compared);
    rec->c.publish();  // a snapshot shares the model, as in a running session
  }
  Coordinator& c() { return rec->c; }
  const model::Session& session() const { return rec->session(); }
  Path at(SideId side, std::string_view rel) const { return (side == kLeft ? l : r) / rel; }
  FileId file_id(SideId side, std::string_view rel) const { return rec->id(side, at(side, rel)); }
  // An empty rel stands for the side's root, which is looked up by its bare path and not by
  // joining an empty name to it.
  FolderId folder_id(SideId side, std::string_view rel) const {
    return c_const().folder_ids_by_path[side.index()].at(rel.empty() ? (side == kLeft ? l : r) : at(side, rel));
  }
  const Coordinator& c_const() const { return rec->c; }
  FileOrFolderId file(SideId side, std::string_view rel) const { return FileOrFolderId{file_id(side, rel)}; }
  FileOrFolderId folder(SideId side, std::string_view rel) const { return FileOrFolderId{folder_id(side, rel)}; }
  // Gives the row the file is in now, one-sided or paired. The optional is dereferenced unchecked,
  // so the file must have a row. Pairing and parting move files between rows, so tests ask again
  // after each command and don't reuse an earlier answer.
  FileAlignId file_pair(SideId side, std::string_view rel) const {
    return *session().file_align_of[side.index()][file_id(side, rel).index()];
  }
  FolderAlignId folder_pair(SideId side, std::string_view rel) const {
    return *session().folder_align_of[side.index()][folder_id(side, rel).index()];
  }
  Applied align(FileOrFolderId left, FileOrFolderId right) { return rec->cmd(SessionCmd::Align{left, right}); }
  Applied unalign(AlignId pairing) { return rec->cmd(SessionCmd::Unalign{pairing}); }
  std::string tree() const { return tree_text(rec->c); }
  bool queued(FileAlignId pair) const {
    // Looks through the entries still waiting for content verification, so it has to be asked
    // before verify() takes them.
    return std::ranges::any_of(rec->c.rearguard.queue, [&](const auto& e) { return e.id == pair; });
  }
  // Runs content verification of what is queued, as the loop's batches would.
  void verify() {
    rec->verify_contents();
    rec->c.reconcile();
    // Each turn takes one job result and lets reconcile start what comes next. The stuck flag ends
    // the loop when no result arrives, so a lost job fails the test and doesn't hang it.
    while (!rec->c.rearguard.batches.empty() && !rec->stuck) {
      rec->take();
      rec->c.reconcile();
    }
    // Outcomes are merely stored when they arrive; statuses change when a wake finds this deadline
    // due. Setting it to the present lets the Wake below apply them without a wait.
    rec->c.rearguard_flush_at = std::chrono::steady_clock::now();
    rec->c.apply(Event{Event::Wake{}});
  }
};

// ---- Refusals: one warning each, nothing else changes.

struct Refusal {
  // One row of the table: the command to refuse and the exact warning it must add. The command is
  // a function of Pairs because ids exist only once that case's own session has been scanned.
  const char* name;
  std::function<SessionCmd(Pairs&)> command;  // may change the session first
  std::string warning;
  // When true, the session compares l/a.txt with r/b.txt as two files, so their row is the
  // comparison itself.
  bool compared_files = false;
};

// Runs each refusal in a fresh session and compares tree text, overrides, parted keys and warnings
// before and after the command. The small lambdas below build commands lazily: they capture names
// and resolve them to ids when called with a Pairs.
TEST(ManualPairing, EveryRefusalIsOneWarningAndChangesNothingElse) {
  auto align = [](auto left, auto right) {
    return [left, right](Pairs& p) -> SessionCmd { return SessionCmd::Align{left(p), right(p)}; };
  };
  auto file = [](SideId side, const char* rel) { return [=](Pairs& p) { return p.file(side, rel); }; };
  auto folder = [](SideId side, const char* rel) { return [=](Pairs& p) { return p.folder(side, rel); }; };
  // The session of each case holds a handful of files and folders, so 9999 lies beyond its tables
  // and names nothing.
  auto no_file = [](Pairs&) { return FileOrFolderId{FileId(9999)}; };
  auto no_folder = [](Pairs&) { return FileOrFolderId{FolderId(9999)}; };
  auto unalign = [](auto pairing) {
    return [pairing](Pairs& p) -> SessionCmd { return SessionCmd::Unalign{pairing(p)}; };
  };
  // An override already holds this place (its other item is gone).
  auto held = [](SideId side, const char* name) {
    // Inserts the override straight into the session and leaves the rows alone. The item therefore
    // still has a one-sided row, and the refusal has to come from the override: the warning says
    // "already aligned", where a paired row gives "already paired".
    return [=](Pairs& p) {
      model::AlignOverride o;
      o.places[side.index()] = {p.folder_id(side, ""), name};
      // An override needs a place on both sides. For side 0 the other is 1 - 0 = 1, for side 1 it
      // is 1 - 1 = 0; the name there matches no file, so just the given side is really held.
      o.places[1 - side.index()] = {p.folder_id(SideId(1 - side.value), ""), "gone.txt"};
      p.c().writable_session().overrides.insert(o);
    };
  };
  // Changes the session first, then builds the command from the changed session, both on the same
  // Pairs.
  auto then = [](auto before, auto command) {
    return [before, command](Pairs& p) -> SessionCmd {
      before(p);
      return command(p);
    };
  };
  // a.txt paired by hand with b.txt in the root.
  auto aligned_ab = [](Pairs& p) {
    // The pairing is itself checked, so a case built on it can't pass for the wrong reason when
    // the setup fails. The pair's id is read after the command, when a.txt is in its new row.
    EXPECT_EQ(p.align(p.file(kLeft, "a.txt"), p.file(kRight, "b.txt")), Applied::Changed);
    return p.file_pair(kLeft, "a.txt");
  };
  // The pairing a parting left behind: its ids still name both items.
  auto parted_ab = [&](Pairs& p) {
    // The id is kept from before the parting, because afterwards a.txt is in another row and the
    // old pairing could no longer be found through it.
    const FileAlignId pair = aligned_ab(p);
    EXPECT_EQ(p.unalign(AlignId::file(pair)), Applied::Changed);
    return AlignId::file(pair);
  };

  // The cases cover unknown ids, items already paired by name or by override, items without a
  // parent or a row, and rows that no hand pairing made. The expected text includes the item's
  // name where the warning has one, so a case also tells which side was blamed.
  const std::vector<Refusal> cases = {
      {"kinds differ", align(file(kLeft, "a.txt"), folder(kRight, "rdir")),
       "Align: a file and a folder cannot be aligned with each other"},
      {"unknown left file", align(no_file, file(kRight, "b.txt")), "Align: unknown file"},
      {"unknown right file", align(file(kLeft, "a.txt"), no_file), "Align: unknown file"},
      {"unknown folder", align(folder(kLeft, "ldir"), no_folder), "Align: unknown folder"},
      {"left paired by name", align(file(kLeft, "same.txt"), file(kRight, "b.txt")), "Align: same.txt is already paired"},
      {"right paired by name", align(file(kLeft, "a.txt"), file(kRight, "same.txt")),
       "Align: same.txt is already paired"},
      {"root folders", align(folder(kLeft, ""), folder(kRight, "")), "Align: l is already paired"},
      {"left item gone",
       [](Pairs& p) -> SessionCmd {
         // The id is taken while the path still leads to it. The file is then removed from disk
         // and spliced out of the session, so the command carries an id that was valid once,
         // unlike the unknown ids above.
         const FileId a = p.file_id(kLeft, "a.txt");
         fs::remove(p.at(kLeft, "a.txt"));
         EXPECT_TRUE(p.c().splice_file_removed(kLeft, a));
         return SessionCmd::Align{FileOrFolderId{a}, p.file(kRight, "b.txt")};
       },
       "Align: a.txt is no longer part of the comparison"},
      {"left place held", then(held(kLeft, "a.txt"), align(file(kLeft, "a.txt"), file(kRight, "b.txt"))),
       "Align: a.txt is already aligned"},
      {"right place held", then(held(kRight, "b.txt"), align(file(kLeft, "a.txt"), file(kRight, "b.txt"))),
       "Align: b.txt is already aligned"},
      {"file without a parent",
       then([](Pairs& p) { p.c().writable_session().sides[0].file(p.file_id(kLeft, "a.txt")).parent.reset(); },
            align(file(kLeft, "a.txt"), file(kRight, "b.txt"))),
       "Align: a.txt has no parent folder"},
      {"folder without a parent",
       then([](Pairs& p) { p.c().writable_session().sides[0].folder(p.folder_id(kLeft, "ldir")).parent.reset(); },
            align(folder(kLeft, "ldir"), folder(kRight, "rdir"))),
       "Align: the root folder cannot be aligned"},
      {"content row", unalign([](Pairs&) { return AlignId::region(model::RegionAlignId(0)); }),
       "Unalign: content rows are not pairs"},
      {"unknown file row", unalign([](Pairs&) { return AlignId::file(FileAlignId(9999)); }), "Unalign: unknown row"},
      {"unknown folder row", unalign([](Pairs&) { return AlignId::folder(FolderAlignId(9999)); }),
       "Unalign: unknown row"},
      {"one-sided row", unalign([](Pairs& p) { return AlignId::file(p.file_pair(kLeft, "a.txt")); }),
       "Unalign: the row is not a pair"},
      {"paired by name", unalign([](Pairs& p) { return AlignId::file(p.file_pair(kLeft, "same.txt")); }),
       "Unalign: the row is not an aligned pair"},
      {"root folders row", unalign([](Pairs&) { return AlignId::folder(FolderAlignId(0)); }),
       "Unalign: the row is not an aligned pair"},
      {"already parted", unalign(parted_ab), "Unalign: the pair is no longer part of the comparison"},
      {"left home gone",
       unalign([&](Pairs& p) {
         // The pair is real and made by hand; what is missing is a home for its left file. Taking
         // the row away from the left root folder leaves a.txt no folder row to return to, so the
         // parting is refused as a whole.
         const FileAlignId pair = aligned_ab(p);
         p.c().writable_session().folder_align_of[0].mut(p.folder_id(kLeft, "").index()) = std::nullopt;
         return AlignId::file(pair);
       }),
       "Unalign: the other parent folder is no longer part of the comparison"},
      {"the compared files", unalign([](Pairs& p) { return AlignId::file(p.file_pair(kLeft, "a.txt")); }),
       "Unalign: the compared files themselves cannot be unaligned", true},
  };
  for (const Refusal& t : cases) {
    SCOPED_TRACE(t.name);
    std::optional<align::RootFilePair> compared;
    if (t.compared_files) compared = align::RootFilePair{"a.txt", "b.txt"};
    // A new session for each case, because setups add overrides, remove parents or part pairs, and
    // these must not reach the next case. a.txt and b.txt are free to be paired, while same.txt is
    // on both sides and is paired by name.
    Pairs p({{"l/a.txt", "aaa"}, {"l/same.txt", "s"}, {"l/ldir/k", "k"}, {"r/b.txt", "bbb"}, {"r/same.txt", "s"},
             {"r/rdir/k", "k"}},
            compared);
    // The command is made first: a case may change the session to reach its refusal.
    SessionCmd command = t.command(p);
    // These are copies taken after the setup and before the command. The checks below compare
    // against them, so a change made by the setup isn't blamed on the refusal.
    const std::string tree = p.tree();
    const auto overrides = p.session().overrides.list();
    const auto parted = p.c().parted;
    const std::vector<std::string> before = p.rec->warnings();

    EXPECT_EQ(p.rec->cmd(std::move(command)), Applied::Changed) << "the warning is published";
    std::vector<std::string> want = before;
    want.push_back(t.warning);
    EXPECT_EQ(p.rec->warnings(), want);
    EXPECT_EQ(p.tree(), tree);
    EXPECT_EQ(p.session().overrides.list(), overrides);
    EXPECT_EQ(p.c().parted, parted);
  }
}

// Nothing has been scanned, so id 0 names no file and row 0 doesn't exist. The warnings still
// speak of scanning, which shows that readiness is checked before the ids are; otherwise they
// would say "unknown file" and "unknown row".
TEST(ManualPairing, CommandsBeforeTheSessionIsReadyAreRefused) {
  Built built = SessionCoordinator::for_test();
  Coordinator& c = built.coordinator;
  auto cmd = [&](SessionCmd command) { return c.apply(Event{Event::Cmd{std::move(command)}}); };
  EXPECT_EQ(cmd(SessionCmd::Align{FileOrFolderId{FileId(0)}, FileOrFolderId{FileId(0)}}), Applied::Changed);
  EXPECT_EQ(cmd(SessionCmd::Unalign{AlignId::file(FileAlignId(0))}), Applied::Changed);
  EXPECT_EQ(*c.warnings, (std::vector<std::string>{"Align: the session is still scanning",
                                                    "Unalign: the session is still scanning"}));
  EXPECT_TRUE(c.load.scanning());
}

// ---- Pairing.

TEST(ManualPairing, TwoFilesOfOneFolderBecomeOnePairWhereTheRightOnlyRowWas) {
  // Same size, other bytes: only reading them tells.
  Pairs p({{"l/a.txt", "one"}, {"l/m.txt", "m"}, {"r/m.txt", "m"}, {"r/z.txt", "two"}});
  // Before the pairing both files are one-sided rows, with m.txt between them, so the test can
  // tell whose place the pair takes.
  EXPECT_EQ(p.tree(),
            "file a.txt|- [left only] 1/1/0\n"
            "file m.txt|m.txt [identical] 0/0/0\n"
            "file -|z.txt [right only] 1/0/1\n");
  // Kept as a number, since the right-only row is gone after the pairing.
  const uint64_t z_row = *p.c().rows.file_tree_row(p.file_pair(kRight, "z.txt"));

  EXPECT_EQ(p.align(p.file(kLeft, "a.txt"), p.file(kRight, "z.txt")), Applied::Changed);
  const FileAlignId pair = p.file_pair(kLeft, "a.txt");
  EXPECT_EQ(p.file_pair(kRight, "z.txt"), pair);
  // Renamed by hand: shown as moved, in the right-only row's place.
  EXPECT_EQ(p.tree(),
            "file m.txt|m.txt [identical] 0/0/0\n"
            "file a.txt|z.txt [moved] 1/0/0\n");
  // The row of a.txt stood above and has been removed, which moves everything below it up by one.
  // The pair keeps the place of z.txt, now the second row of two where it was the third of three.
  EXPECT_EQ(*p.c().rows.file_tree_row(pair), z_row - 1);
  EXPECT_EQ(consistency_fault(p.c()), "");
  // A single override records the pairing. Its Manual origin tells it from pairs that came about
  // in another way.
  ASSERT_EQ(p.session().overrides.list().size(), 1u);
  EXPECT_EQ(p.session().overrides.list()[0].origin.tag, model::OverrideOrigin::Tag::Manual);
  EXPECT_TRUE(p.rec->warnings().empty());

  // The new pair is verified by its bytes.
  EXPECT_TRUE(p.queued(pair));
  p.verify();
  // "one" and "two" are both three bytes long, so the sizes agree and the mismatch can come from
  // nothing but the contents.
  EXPECT_EQ(p.rec->count(p.c().stats->rearguard_mismatches), 1u);
  // Both digests being set shows that the files on both sides were read.
  const model::FileAlign& fa = p.session().file_align(pair);
  EXPECT_TRUE(p.session().sides[0].file(*fa.sides[0]).digest);
  EXPECT_TRUE(p.session().sides[1].file(*fa.sides[1]).digest);
}

TEST(ManualPairing, FilesOfTwoFoldersLeaveAGhostOfTheLeftFileInItsFolder) {
  // The entry "l/e/" gives the left side an empty folder e, so e pairs with the right one by name,
  // and the two files come from different folder rows.
  Pairs p({{"l/d/a.txt", "same"}, {"l/d/k", "k"}, {"r/d/k", "k"}, {"l/e/", ""}, {"r/e/z.txt", "same"}});
  EXPECT_EQ(p.align(p.file(kLeft, "d/a.txt"), p.file(kRight, "e/z.txt")), Applied::Changed);
  // The last two numbers of a folder row are its left and right bytes. d keeps 5 on the left, 4
  // for "same" and 1 for "k", although a.txt is now shown in e; e keeps 0 on the left and 4 on the
  // right. The move is counted in e, so d stays identical with its ghost.
  EXPECT_EQ(p.tree(),
            "folder d|d [identical] 0/0/0 5 1\n"
            "folder d|d/ghost file a.txt|- [moved] 1/0/0\n"
            "folder d|d/file k|k [identical] 0/0/0\n"
            "folder e|e [different] 1/0/0 0 4\n"
            "folder e|e/file a.txt|z.txt [moved] 1/0/0\n");
  EXPECT_EQ(consistency_fault(p.c()), "");
}

TEST(ManualPairing, TwoFoldersPairTheirChildrenByNameAndVerifyThem) {
  Pairs p({{"l/x/1.txt", "one"}, {"l/x/2.txt", "2"}, {"r/y/1.txt", "one"}, {"r/y/3.txt", "3"}});
  EXPECT_EQ(p.align(p.folder(kLeft, "x"), p.folder(kRight, "y")), Applied::Changed);
  // Both sides come to 4 bytes: "one" and "2" on the left, "one" and "3" on the right. 1.txt is
  // shown as identical here before its bytes have been read.
  EXPECT_EQ(p.tree(),
            "folder x|y [moved] 1/0/0 4 4\n"
            "folder x|y/file 1.txt|1.txt [identical] 0/0/0\n"
            "folder x|y/file 2.txt|- [left only] 1/1/0\n"
            "folder x|y/file -|3.txt [right only] 1/0/1\n");
  EXPECT_EQ(consistency_fault(p.c()), "");
  const FileAlignId one = p.file_pair(kLeft, "x/1.txt");
  EXPECT_EQ(p.file_pair(kRight, "y/1.txt"), one);
  // The pair made by name inside the folder has to be queued too, since its status doesn't rest on
  // contents yet.
  EXPECT_TRUE(p.queued(one));
  p.verify();
  // One outcome for three rows: 2.txt and 3.txt have no partner to be read against.
  EXPECT_EQ(p.rec->count(p.c().stats->rearguard_outcomes_received), 1u);
  EXPECT_EQ(p.rec->count(p.c().stats->rearguard_mismatches), 0u);
  EXPECT_EQ(p.c().load.ready()->statuses->files[one.index()], PairStatus::Identical);
}

// ---- Parting.

TEST(ManualPairing, PartingPutsTheLeftFileBackAndPairingAgainForgetsThePart) {
  Pairs p({{"l/a.txt", "one"}, {"l/m.txt", "m"}, {"r/m.txt", "m"}, {"r/z.txt", "two"}});
  const std::string unpaired = p.tree();
  EXPECT_EQ(p.align(p.file(kLeft, "a.txt"), p.file(kRight, "z.txt")), Applied::Changed);
  // The key is taken now, because parting removes the override it comes from.
  const model::OverrideKey key = p.session().overrides.list()[0].key();

  EXPECT_EQ(p.unalign(AlignId::file(p.file_pair(kLeft, "a.txt"))), Applied::Changed);
  // The whole text is compared, so a.txt must also be back in its old position and not merely back
  // in the tree.
  EXPECT_EQ(p.tree(), unpaired);
  EXPECT_EQ(consistency_fault(p.c()), "");
  EXPECT_TRUE(p.session().overrides.list().empty());
  // A parting is remembered by the key of its override. Pairing the same two items again has to
  // take that key out, as checked below; otherwise the pair would count as parted and paired at
  // once.
  EXPECT_EQ(p.c().parted, std::set<model::OverrideKey>{key});

  EXPECT_EQ(p.align(p.file(kLeft, "a.txt"), p.file(kRight, "z.txt")), Applied::Changed);
  EXPECT_TRUE(p.c().parted.empty());
  EXPECT_EQ(consistency_fault(p.c()), "");
  EXPECT_TRUE(p.rec->warnings().empty());
}

TEST(ManualPairing, APartedFileJoinsASameNamedRightOnlyFileInItsFolder) {
  Pairs p({{"l/d/a.txt", "same"}, {"r/d/k", "k"}, {"l/e/", ""}, {"r/e/z.txt", "same"}});
  EXPECT_EQ(p.align(p.file(kLeft, "d/a.txt"), p.file(kRight, "e/z.txt")), Applied::Changed);
  // A same-named file turns up on the right meanwhile, next to the ghost.
  const Path arrived = p.dir.write("r/d/a.txt", "new");
  // The arrival is spliced in directly, with metadata read from the real file, and isn't sent as a
  // disk event. The right folder d then holds a.txt beside the ghost left by the pairing.
  auto meta = vfs::LocalFs::arc()->metadata(arrived);
  ASSERT_TRUE(meta);
  ASSERT_TRUE(p.c().splice_file_created(kRight, p.folder_id(kRight, "d"), "a.txt", arrived, *meta));
  // Statuses are brought up to date after the splice, and the consistency check that follows must
  // hold before the parting. A fault found later then belongs to the parting.
  p.c().recompute_statuses_and_retint();
  ASSERT_EQ(consistency_fault(p.c()), "");

  EXPECT_EQ(p.unalign(AlignId::file(p.file_pair(kLeft, "d/a.txt"))), Applied::Changed);
  // The left a.txt doesn't return as a left-only row: its name is now found on the right, so the
  // two share one row. They differ in size, 4 bytes of "same" against 3 of "new". With the 1 byte
  // of "k" the right folder also comes to 4, yet it is different.
  EXPECT_EQ(p.tree(),
            "folder d|d [different] 1/0/0 4 4\n"
            "folder d|d/file a.txt|a.txt [different] 1/0/0\n"
            "folder d|d/file -|k [right only] 1/0/1\n"
            "folder e|e [different] 1/0/0 0 4\n"
            "folder e|e/file -|z.txt [right only] 1/0/1\n");
  EXPECT_EQ(consistency_fault(p.c()), "");
}

TEST(ManualPairing, PartingFoldersPutsBothSubtreesBackOneSided) {
  Pairs p({{"l/x/1.txt", "one"}, {"r/y/1.txt", "one"}, {"r/y/3.txt", "3"}});
  const std::string unpaired = p.tree();
  EXPECT_EQ(p.align(p.folder(kLeft, "x"), p.folder(kRight, "y")), Applied::Changed);
  // Parting the folder row must also split 1.txt, which was paired by name inside it. Both
  // subtrees are then one-sided, as they were before.
  EXPECT_EQ(p.unalign(AlignId::folder(p.folder_pair(kLeft, "x"))), Applied::Changed);
  EXPECT_EQ(p.tree(), unpaired);
  EXPECT_EQ(consistency_fault(p.c()), "");
  // One key for the folder and none for 1.txt, whose pair followed from the folder's and had no
  // override of its own.
  EXPECT_EQ(p.c().parted.size(), 1u);
  EXPECT_TRUE(p.session().overrides.list().empty());
}


// ---- Seeds.

model::SeedOverride seed(const char* left, const char* right, model::OverrideKind kind = model::OverrideKind::File) {
  // The paths are relative to the two roots, the left one first.
  return model::SeedOverride{{Path(left), Path(right)}, kind};
}

// Writes files but starts no scan, so each test chooses whether its seeds arrive before the
// session is ready or after.
struct Seeded {
  TempDir dir;
  Seeded() {
    dir.write("l/a.txt", "one");
    dir.write("r/z.txt", "two");
    dir.write("l/m/x.txt", "x");
    dir.write("r/n/x.txt", "x");
    dir.write("l/f.txt", "f");
    dir.mkdir("r/g");
  }
  std::vector<model::SeedOverride> seeds() const {
    return {seed("a.txt", "z.txt"), seed("m", "n", model::OverrideKind::Folder),
            // Dropped without a word: an item that is not there, a file with a folder.
            seed("missing.txt", "z.txt"), seed("f.txt", "g")};
  }
};

TEST(Seeds, SeedsSentDuringTheScanPairOnceItIsComplete) {
  Seeded t;
  fixture::Driven d(t.dir, 1);
  // During the scan the seeds are merely stored. All four are kept, including the two that can't
  // be paired, because whether an item exists is judged when the listing is complete.
  EXPECT_EQ(d.c.apply(Event{Event::Cmd{SessionCmd::SeedOverrides{t.seeds()}}}), Applied::Unchanged);
  EXPECT_EQ(d.c.pending_seeds.size(), 4u);
  ASSERT_TRUE(d.run_to_end());
  EXPECT_TRUE(d.c.pending_seeds.empty());
  // Each pair takes the place of its right-only row.
  EXPECT_EQ(tree_text(d.c),
            "folder -|g [right only] 1/0/1 0\n"
            "folder m|n [moved] 1/0/0 1 1\n"
            "folder m|n/file x.txt|x.txt [identical] 0/0/0\n"
            "file f.txt|- [left only] 1/1/0\n"
            "file a.txt|z.txt [moved] 1/0/0\n");
  EXPECT_EQ(consistency_fault(d.c), "");
  EXPECT_TRUE(d.c.warnings->empty());
  // Four seeds went in and two became overrides; the two that were dropped left neither an
  // override nor a warning.
  EXPECT_EQ(d.c.load.ready()->session->overrides.list().size(), 2u);
}

TEST(Seeds, ASeedPairsTheSameItemsWhenTheSidesWereSwappedBeforeIt) {
  Seeded t;
  fixture::Driven d(t.dir, 1);
  // No session exists yet, so the swap is merely noted and nothing changes at this point. The
  // seeds sent next still name the item under l first, as if no swap had been asked for.
  EXPECT_EQ(d.c.apply(Event{Event::Cmd{SessionCmd::SwapSides{}}}), Applied::Unchanged);
  d.c.apply(Event{Event::Cmd{SessionCmd::SeedOverrides{t.seeds()}}});
  ASSERT_TRUE(d.run_to_end());
  ASSERT_EQ(d.c.swap_generation, 1u);
  const model::Session& s = d.session();
  // After the swap the files under l are on side 1 and those under r on side 0, so the indexes are
  // the reverse of the folder names.
  const FileId a = d.c.file_ids_by_path[1].at(t.dir / "l/a.txt"), z = d.c.file_ids_by_path[0].at(t.dir / "r/z.txt");
  // Two empty optionals compare equal. Without this check the next comparison would also pass if
  // neither file had a row.
  ASSERT_TRUE(s.file_align_of[0][z.index()]);
  EXPECT_EQ(s.file_align_of[0][z.index()], s.file_align_of[1][a.index()]);
  const FolderId m = d.c.folder_ids_by_path[1].at(t.dir / "l/m"), n = d.c.folder_ids_by_path[0].at(t.dir / "r/n");
  ASSERT_TRUE(s.folder_align_of[0][n.index()]);
  EXPECT_EQ(s.folder_align_of[0][n.index()], s.folder_align_of[1][m.index()]);
  EXPECT_EQ(consistency_fault(d.c), "");
}

TEST(Seeds, SeedsWaitForMoveDetectionsPass) {
  Seeded t;
  Record r(t.dir / "l", t.dir / "r");
  // The state is set by hand: the scan is done, but move detection is enabled and still wanted.
  // That alone has to hold the seeds back.
  r.c.scan.scan_done = true;
  r.c.outrider.enabled = true;
  r.c.outrider.wanted = true;
  EXPECT_EQ(r.cmd(SessionCmd::SeedOverrides{{seed("a.txt", "z.txt")}}), Applied::Unchanged);
  EXPECT_EQ(r.c.pending_seeds.size(), 1u);
  // Once the detection is no longer wanted, the same seeds go through when asked again, and the
  // queue is emptied.
  r.c.outrider.wanted = false;
  EXPECT_EQ(r.c.apply_seeds_if_ready(), Applied::Changed);
  EXPECT_TRUE(r.c.pending_seeds.empty());
  EXPECT_EQ(r.session().file_align_of[0][r.id(kLeft, t.dir / "l/a.txt").index()],
            r.session().file_align_of[1][r.id(kRight, t.dir / "r/z.txt").index()]);
  // A seed the user parted since is paired again, and no longer counts as parted.
  EXPECT_EQ(r.cmd(SessionCmd::Unalign{AlignId::file(*r.session().file_align_of[0][r.id(kLeft, t.dir / "l/a.txt").index()])}),
            Applied::Changed);
  EXPECT_EQ(r.c.parted.size(), 1u);
  // Nothing holds seeds back any more, so the command pairs them at once and returns Changed,
  // where the first one returned Unchanged.
  EXPECT_EQ(r.cmd(SessionCmd::SeedOverrides{{seed("a.txt", "z.txt")}}), Applied::Changed);
  EXPECT_TRUE(r.c.parted.empty());
}

}  // namespace
}  // namespace quibra::core::coordinator::run
