/*
 * Refines one large changed window of a file pair into smaller aligned sub-windows and diffs each
 * one. compute_phalanx walks both sides together, cutting at a run of equal lines near each probe,
 * then diffs and hashes the pieces into a patch. splice_rich puts such a patch in the place of the
 * coarse op it refines. PhalanxState holds the pending windows by pair along with the tokens of
 * their running jobs, and spawn_phalanx_job runs the computation on the shared pool, ending in
 * either a patch or a drop.
 */
#include "core/compare/phalanx.h"

#include <algorithm>

#include "base/diff.h"
#include "base/pool.h"

namespace quibra::core::phalanx {
namespace {

using base::diff::Clock;
using base::diff::OpTag;
using content::ContentSnapshot;

// An offset at or past the end gives line_count(), one past the last line, so the result can serve
// as an exclusive end.
uint32_t line_of(const ContentSnapshot& c, uint64_t at) {
  return at >= c.len_bytes() ? c.line_count() : c.line_at_offset(at);
}

// The longest run of equal lines between the two neighbourhoods (the last of
// equally long ones), as the index of its first line on each side.
std::optional<std::array<uint32_t, 2>> anchor_between(const std::array<ContentSnapshot, 2>& contents,
                                                      const std::array<LineRange, 2>& near) {
  // The views point into these strings, so the copies are complete before a view is taken: a short
  // string keeps its bytes inside the object, and a reallocation would move them.
  std::array<std::vector<std::string>, 2> copies;
  std::array<std::vector<std::string_view>, 2> views;
  for (int s = 0; s < 2; ++s) {
    copies[s].reserve(near[s].len());
    for (uint32_t l = near[s].start; l < near[s].end; ++l) copies[s].push_back(contents[s].line_bytes(l).to_string());
    views[s].assign(copies[s].begin(), copies[s].end());
  }
  base::diff::DiffOptions options;
  options.algorithm = base::diff::Algorithm::Patience;
  const auto result = base::diff::diff_strings(views[0], views[1], options);
  const base::diff::DiffOp* best = nullptr;
  for (const auto& op : result.ops)
    if (op.tag == OpTag::Equal && op.old_len > 0 && (!best || op.old_len >= best->old_len)) best = &op;
  if (!best) return std::nullopt;
  return std::array<uint32_t, 2>{near[0].start + static_cast<uint32_t>(best->old_index),
                                 near[1].start + static_cast<uint32_t>(best->new_index)};
}

}  // namespace

// Lines within half a margin of the probe on either side, where a cut is looked for. With a margin
// of 100, a probe at 1000 covers bytes 950 to 1050, cut down to the window. The start lies at
// least one line after the cursor, so a cut found here moves forward. With no line left in the
// window, the range is empty.
LineRange margin_anchor(const ContentSnapshot& content, uint64_t cursor_byte, uint32_t cursor_line, uint64_t probe,
                        uint64_t margin, ByteRange window, LineRange window_lines) {
  const uint64_t half = margin / 2;
  const uint64_t from = std::max(cursor_byte, probe >= half ? probe - half : 0);
  const uint32_t start = std::max(line_of(content, from), cursor_line + 1);
  uint32_t end = window_lines.end;
  if (probe + half < window.end) end = std::min(line_of(content, probe + half) + 1, window_lines.end);
  return LineRange{start, std::max(start, end)};
}

// Byte offsets of the split lines. A split at the window's last line or beyond takes the window's
// byte end, since there may be no line there to ask for.
std::array<uint64_t, 2> split_window(const std::array<ContentSnapshot, 2>& contents,
                                     const std::array<uint32_t, 2>& split_lines, const std::array<ByteRange, 2>& window,
                                     const std::array<LineRange, 2>& window_lines) {
  std::array<uint64_t, 2> out{};
  for (int s = 0; s < 2; ++s)
    out[s] = split_lines[s] >= window_lines[s].end ? window[s].end : contents[s].line_range(split_lines[s]).first;
  return out;
}

std::optional<PhalanxPatch> compute_phalanx(const PhalanxInput& input, const base::CancellationToken& cancel) {
  if (cancel.is_cancelled()) return std::nullopt;
  const auto& contents = input.contents;
  const Clock::time_point deadline = vanguard::deadline_after(input.deadline);

  struct Sub {
    std::array<ByteRange, 2> bytes;
    std::array<LineRange, 2> lines;
  };
  std::vector<Sub> subs;
  std::array<uint64_t, 2> cb{input.bytes[0].start, input.bytes[1].start};
  std::array<uint32_t, 2> cl{input.lines[0].start, input.lines[1].start};
  for (;;) {
    const std::array<uint64_t, 2> rem{input.bytes[0].end - cb[0], input.bytes[1].end - cb[1]};
    const int longer = rem[0] >= rem[1] ? 0 : 1;
    const int other = 1 - longer;
    // A rest of at most one step stays whole. Past this check rem[longer] is above zero, so the
    // division below is defined.
    if (rem[longer] <= input.probe_step) break;
    std::array<uint64_t, 2> probe{};
    probe[longer] = cb[longer] + input.probe_step;
    // The shorter side moves in proportion, so both probes sit at the same fraction of what is
    // left: a step of 1000 with 4000 and 2000 bytes left probes 1000 and 500 ahead. The product is
    // taken in 128 bits because it can exceed 64.
    const auto scaled = static_cast<uint64_t>(static_cast<unsigned __int128>(input.probe_step) * rem[other] / rem[longer]);
    probe[other] = cb[other] + std::min(scaled, rem[other]);

    std::array<LineRange, 2> near;
    for (int s = 0; s < 2; ++s)
      near[s] = margin_anchor(contents[s], cb[s], cl[s], probe[s], input.margin, input.bytes[s], input.lines[s]);
    std::optional<std::array<uint32_t, 2>> split;
    if (!near[0].empty() && !near[1].empty()) split = anchor_between(contents, near);
    // Without a common line, cut at the probes themselves, at least one line on but not past the
    // window. A side already used up stays at its end, and its piece is empty.
    if (!split) {
      split.emplace();
      for (int s = 0; s < 2; ++s)
        (*split)[s] = std::min(std::max(line_of(contents[s], probe[s]), cl[s] + 1), input.lines[s].end);
    }
    const auto at = split_window(contents, *split, input.bytes, input.lines);
    if (cancel.is_cancelled()) return std::nullopt;
    // With no movement on either side the next round would be the same again; the rest goes to the
    // last piece below.
    if (at == cb) break;
    subs.push_back(Sub{{ByteRange{cb[0], at[0]}, ByteRange{cb[1], at[1]}},
                       {LineRange{cl[0], (*split)[0]}, LineRange{cl[1], (*split)[1]}}});
    for (int s = 0; s < 2; ++s) {
      cb[s] = at[s];
      cl[s] = std::min((*split)[s], input.lines[s].end);
    }
  }
  // Whatever the loop left becomes the last piece. An empty window still gives one piece, so there
  // is at least one to diff.
  if (subs.empty() || cb[0] < input.bytes[0].end || cb[1] < input.bytes[1].end)
    subs.push_back(Sub{{ByteRange{cb[0], input.bytes[0].end}, ByteRange{cb[1], input.bytes[1].end}},
                       {LineRange{cl[0], input.lines[0].end}, LineRange{cl[1], input.lines[1].end}}});

  PhalanxPatch patch;
  patch.revisions = input.revisions;
  patch.pair = input.pair;
  patch.region_align = input.region_align;
  patch.swapped = input.swapped;
  patch.lines = input.lines;
  for (const Sub& sub : subs) {
    if (cancel.is_cancelled()) return std::nullopt;
    std::vector<EditOp> ops = vanguard::diff_window(contents[0], contents[1], sub.lines, deadline);
    std::optional<uint32_t> idx[2];
    for (int s = 0; s < 2; ++s) {
      // A side without bytes gets no region, and its index stays unset, which makes the alignment
      // OneSided.
      if (sub.bytes[s].empty()) continue;
      patch.regions[s].push_back(RegionSpan{sub.bytes[s].start, sub.bytes[s].len(), std::nullopt});
      idx[s] = static_cast<uint32_t>(patch.regions[s].size() - 1);
    }
    patch.aligns.push_back(PatchAlign{idx[0], idx[1],
                                      idx[0] && idx[1] ? model::RegionAlignKind::Changed
                                                       : model::RegionAlignKind::OneSided});
    patch.region_rows.push_back(rich::RollupRows::of(ops));
    patch.ops.insert(patch.ops.end(), ops.begin(), ops.end());
  }
  // Only the window's bytes are read for the hashes: a small window of a
  // large file must not copy the whole of both sides.
  const std::array<CowBytes, 2> held{contents[0].bytes_in_range(input.bytes[0].start, input.bytes[0].end),
                                     contents[1].bytes_in_range(input.bytes[1].start, input.bytes[1].end)};
  // The held bytes begin at the window, so offsets are made relative to it for hashing and put
  // back afterwards: in a window starting at 5000, region 5200 is hashed at 200.
  for (int s = 0; s < 2; ++s)
    for (RegionSpan& r : patch.regions[s]) r.offset -= input.bytes[s].start;
  vanguard::hash_regions(patch.regions, {held[0].view(), held[1].view()});
  for (int s = 0; s < 2; ++s)
    for (RegionSpan& r : patch.regions[s]) r.offset += input.bytes[s].start;
  patch.deadline_hit = Clock::now() >= deadline;
  return patch;
}

// Builds a new result and leaves `rich` as it was. The coarse op must match the patch's lines
// exactly on both sides; if none does, or the region index is out of range, there is nothing to
// replace and the result is nullopt.
std::optional<rich::FileContentAlignRich> splice_rich(const rich::FileContentAlignRich& rich, uint32_t region_index,
                                                      const PhalanxPatch& patch, bool incomplete) {
  const LineRange& l = patch.lines[0];
  const LineRange& r = patch.lines[1];
  auto coarse = std::find_if(rich.ops.begin(), rich.ops.end(), [&](const EditOp& op) {
    return op.old_index == l.start && op.old_len == l.len() && op.new_index == r.start && op.new_len == r.len();
  });
  if (coarse == rich.ops.end() || region_index >= rich.region_rows.size()) return std::nullopt;
  rich::FileContentAlignRich out;
  out.ops.reserve(rich.ops.size() + patch.ops.size());
  out.ops.insert(out.ops.end(), rich.ops.begin(), coarse);
  out.ops.insert(out.ops.end(), patch.ops.begin(), patch.ops.end());
  out.ops.insert(out.ops.end(), coarse + 1, rich.ops.end());
  // One row entry gives way to one for each piece: replacing index 1 of 3 with a patch of 2 leaves
  // 4, and later entries shift by one.
  out.region_rows.insert(out.region_rows.end(), rich.region_rows.begin(), rich.region_rows.begin() + region_index);
  out.region_rows.insert(out.region_rows.end(), patch.region_rows.begin(), patch.region_rows.end());
  out.region_rows.insert(out.region_rows.end(), rich.region_rows.begin() + region_index + 1, rich.region_rows.end());
  // Totals are counted afresh from the spliced ops, as the coarse op's share is not kept apart.
  out.totals = rich::RowTotals::of(rich::rows_of(out.ops, rich.mode));
  out.version = rich.version;
  out.incomplete = incomplete;
  out.mode = rich.mode;
  out.deadline_hit = rich.deadline_hit || patch.deadline_hit;
  out.hold = rich.hold;
  return out;
}

void PhalanxState::replace_pair(model::FileAlignId pair, std::optional<PendingPhalanx> pending) {
  if (auto it = pairs_.find(pair); it != pairs_.end()) {
    // Cancel before erasing: the entry holds the tokens, and dropping it alone would not ask its
    // jobs to stop.
    for (PhalanxWindow& w : it->second.windows)
      if (w.running) w.running->cancel();
    pairs_.erase(it);
  }
  if (!pending) return;
  // Only added to here: replacing 3 windows with 2 raises the total by 2 and takes nothing back.
  queued_total_ += pending->windows.size();
  pairs_.emplace(pair, std::move(*pending));
}

// Unlike replace_pair, this keeps the pair and its windows; only the tokens are cleared, so no
// window counts as running.
void PhalanxState::cancel_pair_jobs(model::FileAlignId pair) {
  auto it = pairs_.find(pair);
  if (it == pairs_.end()) return;
  for (PhalanxWindow& w : it->second.windows) {
    if (!w.running) continue;
    w.running->cancel();
    w.running.reset();
  }
}

// The job owns its input, so the caller's may go away. It ends in one of two ways: the sink gets
// the patch, on a pool thread, or `dropped`, if given, goes up by one.
void spawn_phalanx_job(PhalanxInput input, base::CancellationToken token, PatchSink sink,
                       std::shared_ptr<std::atomic<uint64_t>> dropped) {
  base::Pool::shared().spawn([input = std::move(input), token, sink = std::move(sink), dropped]() {
    auto patch = compute_phalanx(input, token);
    // The token is asked again because a cancel may come after the last check inside
    // compute_phalanx.
    if (patch && !token.is_cancelled()) {
      sink(std::make_unique<PhalanxPatch>(std::move(*patch)));
      return;
    }
    if (dropped) dropped->fetch_add(1);
  });
}

}  // namespace quibra::core::phalanx
