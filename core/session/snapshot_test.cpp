/*
 * Fills snapshots by hand and checks what they answer, scanning real temporary folders where file
 * ids and pairings matter. A scanned session is shared as const, so a test that needs it changed
 * copies it first and alters the copy. The last test sets a reader thread against a publishing
 * one, and relies on the reader taking its snapshot before the first replacement is stored.
 */
#include "core/session/snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "base/atomic_slot.h"
#include "core/compare/filter.h"
#include "core/compare/rich.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::snapshot {
namespace {

using model::kLeft;
using model::kRight;

// Runs the real paired scan of `l` and `r` under `dir` with the empty filter, so ids and pairings
// are those a scan assigns.
std::shared_ptr<const model::Session> pioneer(const testing::TempDir& dir) {
  auto out = align::run_pioneer_paired({vfs::LocalFs::arc(), vfs::LocalFs::arc()}, dir / "l", dir / "r",
                                       filter::FileFilter::shared_empty(), false, std::nullopt);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  return std::make_shared<const model::Session>(std::move(out->session));
}

// Matches the bare name in whatever folder it lies, first hit wins, so a test must keep names
// unique within a side. A miss records a failure and goes on with id 0.
FileId file_named(const model::Session& s, SideId side, std::string_view name) {
  for (const auto& f : s.sides[side.index()].files)
    if (f.name == name) return f.id;
  ADD_FAILURE() << "no file " << name;
  return FileId(0);
}

// The dirty flag is set directly, so no edit has to be played through a content host.
content::ContentSnapshot text(std::string bytes, bool dirty) {
  auto c = content::ContentSnapshot::of_loaded(
      content::FileContentReadonly::of_bytes(content::ContentBytes::buffer(std::move(bytes)), std::nullopt));
  c.dirty = dirty;
  return c;
}

TEST(SessionSnapshotInitial, IsAnEmptyScanOnTheLocalDisk) {
  SessionSnapshot s = SessionSnapshot::initial();
  EXPECT_TRUE(s.load.scanning());
  EXPECT_EQ(s.generation, 0u);
  EXPECT_EQ(s.swap_generation, 0u);
  ASSERT_NE(s.warnings, nullptr);
  EXPECT_TRUE(s.warnings->empty());
  for (int side = 0; side < 2; ++side) {
    EXPECT_TRUE(s.places[side].root.empty());
    // The cast gives null for a missing provider as well as for one of another type, so this
    // covers both.
    EXPECT_NE(dynamic_cast<const vfs::LocalFs*>(s.places[side].vfs.get()), nullptr);
    EXPECT_TRUE(s.side_caps[side].notes->empty());
    EXPECT_EQ(s.side_caps[side].caps, vfs::VfsCaps{});
    EXPECT_TRUE(s.open_files[side].empty());
    EXPECT_EQ(s.filter_tallies[side], FilterTally{});
    EXPECT_EQ(s.files_listed[side], 0u);
  }
  EXPECT_TRUE(s.contents.empty());
  EXPECT_EQ(s.folders_listed, 0u);
  EXPECT_EQ(s.folders_pending, 0u);
  EXPECT_FALSE(s.scan_done);
  EXPECT_EQ(s.work, WorkCounts{});
  EXPECT_FALSE(s.content(kLeft, FileId(0)).has_value());
}

TEST(SessionSnapshotStatuses, FinalOnlyOnceLoadedScannedAndNoVerificationOrMoveWorkIsLeft) {
  SessionSnapshot ready = SessionSnapshot::initial();
  // An empty session is enough here: `statuses_final` asks only whether the Ready alternative is
  // held, not what is in it.
  ready.load.value = LoadProgress::Ready{std::make_shared<const model::Session>(),
                                         std::make_shared<const align::SessionStatuses>()};
  ready.scan_done = true;
  EXPECT_TRUE(ready.statuses_final());
  EXPECT_FALSE(SessionSnapshot::initial().statuses_final());

  struct Case {
    const char* name;
    void (*change)(SessionSnapshot&);
    bool final;
  } cases[] = {
      {"scanning", [](SessionSnapshot& s) { s.load.value = LoadProgress::Scanning{}; }, false},
      {"failed", [](SessionSnapshot& s) { s.load.value = LoadProgress::Failed{std::make_shared<const std::string>("x")}; },
       false},
      {"scan still listing", [](SessionSnapshot& s) { s.scan_done = false; }, false},
      {"verification queued", [](SessionSnapshot& s) { s.work.rearguard_queued = 1; }, false},
      {"verification running", [](SessionSnapshot& s) { s.work.rearguard_running = 1; }, false},
      {"move detection pending", [](SessionSnapshot& s) { s.work.outrider_pending = 1; }, false},
      {"refinement of an open pair", [](SessionSnapshot& s) { s.work.phalanx_queued = s.work.phalanx_running = 2; },
       true},
      {"candidates skipped by the read budget", [](SessionSnapshot& s) { s.work.outrider_skipped = 5; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes a fresh copy of the final state, so one field alone decides the result and
    // cases do not add up.
    SessionSnapshot s = ready;
    c.change(s);
    EXPECT_EQ(s.statuses_final(), c.final);
  }
}

TEST(SessionSnapshotContents, DirtyPairsHoldOnlyPairedFilesOfTheTwoSides) {
  testing::TempDir dir;
  dir.write("l/both.txt", "left");
  dir.write("r/both.txt", "right");
  dir.write("l/sub/clean.txt", "same");
  dir.write("r/sub/clean.txt", "same");
  dir.write("l/retired.txt", "x");
  auto model = pioneer(dir);
  const FileId both = file_named(*model, kLeft, "both.txt");
  const FileId clean = file_named(*model, kRight, "clean.txt");
  const FileId retired = file_named(*model, kLeft, "retired.txt");
  // An item whose pairing was retired has no pairing any more.
  auto session = std::make_shared<model::Session>(*model);
  // Clears the table entry but leaves the file itself, so the id is still in range and the lookup
  // finds an empty pairing.
  session->file_align_of[0].mut(retired.index()).reset();

  SessionSnapshot s = SessionSnapshot::initial();
  // A held file that is paired but has no unsaved edits must not count.
  s.contents[{kRight, clean}] = text("same", false);
  EXPECT_TRUE(s.dirty_pairs(*session).empty());

  // Four dirty entries, of which one counts: `retired` has no pairing, side 2 fails the side
  // check, and id 999 lies past the end of the right side's table, which has two files.
  s.contents[{kLeft, both}] = text("left!", true);
  s.contents[{kLeft, retired}] = text("y", true);
  s.contents[{SideId(2), both}] = text("?", true);
  s.contents[{kRight, FileId(999)}] = text("?", true);
  EXPECT_EQ(s.dirty_pairs(*session), std::set{*session->file_align_of[0][both.index()]});

  auto held = s.content(kLeft, both);
  ASSERT_TRUE(held.has_value());
  // Five bytes is the held "left!"; the file on disk has the four of "left".
  EXPECT_EQ(held->len_bytes(), 5u);
  EXPECT_TRUE(held->dirty);
  EXPECT_FALSE(s.content(kRight, both).has_value()) << "the right side's file is not held";
}

TEST(SessionCaches, ACopyOfTheSessionSharesThem) {
  model::Session original;
  model::Session copy = original;
  const rich::AlignRichKey key{model::FileAlignId(3), false, {}, {}};
  // Written through the copy and looked up through the original, so a copy that duplicated either
  // cache would fail below.
  copy.rich_cache->insert(key, std::make_shared<const rich::FileContentAlignRich>());
  copy.highlights.insert({model::kLeft, model::FileId(1), {}, false}, std::make_shared<const highlight::FileHighlights>());
  EXPECT_TRUE(original.rich_cache->contains(key));
  EXPECT_EQ(original.highlights.size(), 1u);
  EXPECT_NE(model::Session().rich_cache, original.rich_cache) << "a new session starts with caches of its own";
}

// A reader keeps its generation, model and statuses intact while newer ones
// replace it in the slot.
TEST(SessionSnapshotSlot, AHeldGenerationStaysUnchangedWhileNewerOnesArePublished) {
  testing::TempDir dir;
  dir.write("l/a.txt", "1");
  dir.write("r/a.txt", "22");
  dir.write("r/b.txt", "3");
  auto model = pioneer(dir);

  // Stamps the generation into the file name, the status count and the warning, so a reader can
  // tell when parts of different generations are mixed.
  auto publish = [&](uint64_t generation) {
    auto session = std::make_shared<model::Session>(*model);
    session->sides[0].files.mut(0).name = "gen" + std::to_string(generation);
    auto statuses = std::make_shared<align::SessionStatuses>();
    // Generation 5 gives 5 % 7 + 1 = 6 statuses, 6 gives 7 and 7 gives 1, so neighbouring
    // generations differ in size.
    statuses->files.assign(generation % 7 + 1, model::PairStatus::Different);
    SessionSnapshot s = SessionSnapshot::initial();
    s.generation = generation;
    s.load.value = LoadProgress::Ready{session, statuses};
    s.warnings = std::make_shared<const std::vector<std::string>>(1, "warning " + std::to_string(generation));
    return std::make_shared<const SessionSnapshot>(std::move(s));
  };

  base::AtomicSlot<SessionSnapshot> slot(publish(5));
  // Without this wait the reader could load a later generation first, and its checks for
  // generation 5 would fail.
  std::latch held(1);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto mine = slot.load();
    // Counted down before the first assertion: a failed ASSERT returns from the lambda, and the
    // main thread would otherwise wait for ever.
    held.count_down();
    // This pointer leads into the snapshot that `mine` owns, so it is valid only while `mine` is
    // held.
    const auto* ready = mine->load.ready();
    ASSERT_NE(ready, nullptr);
    size_t checks = 0;
    // The second condition forces at least one round of checks even if all the publishing is over
    // before the loop starts.
    while (!done || checks == 0) {
      ASSERT_EQ(mine->generation, 5u);
      ASSERT_EQ(ready->session->sides[0].files[0].name, "gen5");
      ASSERT_EQ(ready->statuses->files.size(), 6u);
      ASSERT_EQ(mine->warnings->front(), "warning 5");
      ++checks;
    }
  });
  held.wait();
  // Stores 1000 newer generations; from the first one on, the slot no longer holds generation 5
  // and the reader's own pointer keeps it alive.
  for (uint64_t g = 6; g <= 1005; ++g) slot.store(publish(g));
  done = true;
  reader.join();
  EXPECT_EQ(slot.load()->generation, 1005u);
}

}  // namespace
}  // namespace quibra::core::coordinator::snapshot
