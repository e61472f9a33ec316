/*
 * Every random choice comes from the caller's generator, so the same seed and arguments repeat the
 * same choices. The session is built first, then some of its two-sided pairs are picked to open
 * and given a region and an alignment. Statuses and the roll are computed from that finished
 * session, and the stage is filled last, pair views before the roll.
 */
#pragma once
// A random compare stage for property tests: nested folders holding files of
// every status, open text pairs with pair views (some wrapped) and open hex
// pairs, projected under a random matching mode (so runs appear) and header
// scale (so rows are fractional).
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/diff.h"
#include "core/compare/test_session.h"
#include "view/stage.h"
#include "view/test_roll.h"

namespace quibra::view::testing {

// The inputs hold pointers to the session and statuses of this same object, so it must stay at one
// address while the stage is in use; a copy or move would leave them pointing at the old object.
struct RandomStage {
  core::model::Session s;
  core::align::SessionStatuses st;
  stage::StageInputs in;
  stage::AlignedStage stage;
  std::vector<FileAlignId> open;
};

// About `files` files in up to 24 folders; of the open pairs, two in three
// are text of 20 to 220 lines.
inline std::unique_ptr<RandomStage> random_stage(std::mt19937& rng, int files, int open_pairs) {
  using core::content::ContentBytes;
  using core::content::ContentSnapshot;
  using core::content::FileContentReadonly;
  using core::rich::EditOp;
  using core::rich::FileContentAlignRich;
  using core::rich::RollupRows;
  auto r = std::make_unique<RandomStage>();
  core::testing::SessionBuilder b;
  std::vector<std::string> folders{""};
  // Each folder goes under one already drawn, the empty string being the root, so depth varies:
  // after "d0/" the next may be "d1/" or "d0/d1/". A folder that draws no file never reaches the
  // builder.
  for (int i = 0; i < 24; ++i) folders.push_back(folders[rng() % folders.size()] + "d" + std::to_string(i) + "/");
  for (int i = 0; i < files; ++i) {
    const std::string name = folders[rng() % folders.size()] + "file" + std::to_string(i);
    // Kinds 0 to 11 give both sides a 1, 12 and 13 give 1 against 2, 14 leaves the file on the
    // right only and 15 on the left only.
    const unsigned kind = rng() % 16;  // mostly identical, so matching runs form
    if (kind != 14) b.file(0, name, 1);
    if (kind != 15) b.file(1, name, kind < 12 ? 1 : 2);
  }
  r->s = b.build();
  std::vector<FileAlignId> both;
  for (uint32_t i = 0; i < r->s.file_aligns.size(); ++i) {
    const auto& fa = r->s.file_aligns[i];
    if (fa.sides[0] && fa.sides[1] && !fa.ghost) both.push_back(FileAlignId(i));
  }
  FileContentAlignRich hex;
  hex.mode = core::rich::Mode::Hex;
  // The ops cover 32 + 16 + 32 = 80 bytes on each side; in rows of 16 that is 5 rows, one of them
  // replaced, which is what the region rows state.
  hex.ops = {EditOp::equal(0, 0, 32), EditOp::replace(32, 16, 32, 16), EditOp::equal(48, 48, 32)};
  hex.region_rows = {RollupRows{5, 1, 0, 0}};
  struct Text {
    FileAlignId pair;
    stage::PairSyncInputs sync;
  };
  std::vector<Text> texts;
  std::vector<FileAlignId> hexes;
  std::unordered_map<FileAlignId, std::vector<RollupRows>> regions;
  const auto measure = std::make_shared<measure::MonospaceMeasure>(1.0f, 4);
  for (int i = 0; i < open_pairs && !both.empty(); ++i) {
    const FileAlignId p = both[rng() % both.size()];
    // Pairs are drawn with repeats, so fewer than `open_pairs` may open; skipping a repeat also
    // keeps a pair from getting a second region.
    if (regions.contains(p)) continue;
    core::testing::add_region(r->s, p, core::model::RegionAlignKind::Changed, 1, 1);
    if (rng() % 3 == 0) {
      regions[p] = hex.region_rows;
      hexes.push_back(p);
      continue;
    }
    std::string left, right;
    const int lines = 20 + int(rng() % 200);
    for (int k = 0; k < lines; ++k) {
      const std::string line = "line " + std::to_string(k) + std::string(rng() % 40, 'x') + "\n";
      // Case 0 writes to both sides, the fallthrough supplying its left line; 21 of 24 draws give
      // both sides the same line.
      switch (rng() % 24) {
        case 0: right += "other " + std::to_string(k) + "\n"; [[fallthrough]];
        case 1: left += line; break;  // changed, or gone on the right
        case 2: right += line; break;  // only on the right
        default: left += line; right += line;
      }
    }
    Text t{p, {}};
    auto align = std::make_shared<FileContentAlignRich>();
    align->ops = base::diff::diff_lines(left, right).ops;
    align->region_rows = {RollupRows::of(align->ops)};
    regions[p] = align->region_rows;
    t.sync.alignment = align;
    t.sync.alignment_id = texts.size() + 1;
    t.sync.contents = {
        ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(left), std::nullopt)),
        ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(right), std::nullopt))};
    t.sync.measure = measure;
    // The two sides wrap at different widths, so one line can take a different number of rows on
    // each.
    if (rng() % 3 == 0) t.sync.widths = {wrap_map::WrapWidth::wrap(24), wrap_map::WrapWidth::wrap(30)};
    texts.push_back(std::move(t));
  }
  // Runs after the last region is added, since the roll takes its header parts from these statuses
  // and its content rows from the session's regions.
  r->st = core::align::compute_statuses_with_overrides(r->s, {});
  r->in.roll = build_roll(r->s, r->st, regions);
  r->in.session = &r->s;
  r->in.statuses = &r->st;
  r->in.snapshot_revision = 1;
  stage::AlignedStage& stage = r->stage;
  stage.matching_mode = uint8_t(rng() % 4);
  const float scales[] = {1.0f, 1.5f, 0.75f};
  stage.header_scale = scales[rng() % 3];
  // Text pairs are opened before hex pairs, so `open` follows neither the roll's order nor the
  // order of drawing.
  for (const Text& t : texts) {
    stage.toggle_expanded(t.pair);
    stage.sync_pair_view(t.pair, t.sync);
    r->open.push_back(t.pair);
  }
  for (FileAlignId p : hexes) {
    stage.toggle_expanded(p);
    stage.sync_hex_view(p, hex, {}, 16, false);
    r->open.push_back(p);
  }
  stage.sync_roll(r->in);
  return r;
}

}  // namespace quibra::view::testing
