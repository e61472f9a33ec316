/*
 * Turns two locations into a list of shared and changed runs of path segments, in two passes. The
 * first pass diffs whole segments and joins neighbouring edits into one changed run. The second
 * looks inside each run that replaced exactly one segment by one other and, if the two are alike
 * enough, records the byte ranges that differ. Both passes get the same options, so one absolute
 * deadline bounds their sum. Sides over the size limits skip both passes and come back as a single
 * changed run marked coarse.
 */
#include "app/path_diff.h"

#include <string_view>

#include "base/diff.h"
#include "base/utf8.h"

namespace quibra::app::path_diff {
namespace {

namespace diff = base::diff;

constexpr std::string_view kWorkingCopy = "working copy";

// The scalar values of a text with the byte offset of each. A byte that
// starts no valid sequence counts as one character of its own.
struct Chars {
  std::vector<uint32_t> values;
  std::vector<size_t> offsets;
};

// Decodes by hand: the mask for the sequence length keeps the payload bits of the lead byte, and
// each later byte adds six more. For C3 A9 the length is 2, C3 & 1F gives 3, and (3 << 6) | 29
// gives E9, which is é. The two vectors stay the same length, so an index from the diff works in
// both.
Chars chars_of(std::string_view text) {
  Chars out;
  for (size_t i = 0; i < text.size();) {
    size_t n = base::utf8_sequence_length(text.substr(i));
    auto lead = static_cast<unsigned char>(text[i]);
    uint32_t cp;
    if (n == 0) {
      cp = 0x110000u + lead;  // outside Unicode: never equal to a real character
      n = 1;
    } else {
      static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      cp = lead & kLeadMask[n];
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.values.push_back(cp);
    out.offsets.push_back(i);
    i += n;
  }
  return out;
}

// Counts the bytes that are not continuation bytes, so the size check needs no decoding and no
// allocation: "é" is two bytes and counts once.
size_t char_count(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += !base::is_utf8_continuation(c);
  return n;
}

std::optional<std::pair<std::string, std::string>> revisions_of(const SidePath& left, const SidePath& right) {
  if (!left.revision) {
    if (right.revision) return std::pair(std::string(kWorkingCopy), *right.revision);
    return std::nullopt;
  }
  // Two optionals are compared here, so a right side without a revision differs from any left
  // revision and falls through to the pair below.
  if (right.revision == left.revision) return std::nullopt;
  return std::pair(*left.revision, right.revision.value_or(std::string(kWorkingCopy)));
}

// The limits are inclusive: 256 segments or 256 characters still pass. The segment count is tested
// first, so the loop runs over at most 256 strings.
bool too_large(const SidePath& side) {
  if (side.segments.size() > kMaxSegments) return true;
  for (const auto& s : side.segments)
    if (char_count(s) > kMaxSegmentChars) return true;
  return false;
}

// Byte range from the first character of [from, to) to the start of the one after it.
ByteRange byte_range(const Chars& c, size_t text_len, uint64_t from, uint64_t to) {
  // An end equal to the character count has no offset of its own and stands for the end of the
  // text. The start is not checked, so the range must hold at least one character. In "café-notes"
  // the offsets run 0, 1, 2, 3, 5, so characters [3, 4) become bytes [3, 5).
  return {c.offsets[from], to < c.offsets.size() ? c.offsets[to] : text_len};
}

// Needs exactly one segment on each side, which the caller checks. Leaves chars unset when the
// names are too different.
void mark_chars(ChangedRun& run, const diff::DiffOptions& options) {
  const std::string& a = run.old_segments[0];
  const std::string& b = run.new_segments[0];
  Chars ca = chars_of(a);
  Chars cb = chars_of(b);
  diff::DiffResult r = diff::diff_ids(ca.values, cb.values, options);
  uint64_t equal = 0;
  for (const auto& op : r.ops)
    if (op.tag == diff::OpTag::Equal) equal += op.old_len;
  double half = (static_cast<double>(ca.values.size()) + static_cast<double>(cb.values.size())) / 2.0;
  // The equal characters are measured against the average length. "report1" and "report2" share 6
  // of 7, about 0.86, and are marked; exactly half still is. Two empty names would divide by zero,
  // so they leave first.
  if (half == 0 || static_cast<double>(equal) / half < 0.5) return;
  std::vector<ByteRange> old_ranges;
  std::vector<ByteRange> new_ranges;
  for (const auto& op : r.ops) {
    if (op.tag == diff::OpTag::Equal) continue;
    // A pure insertion has no old characters, and its old index may lie one past the last offset.
    // Testing the length keeps that index out of byte_range; the new side mirrors this for
    // deletions.
    if (op.old_len) old_ranges.push_back(byte_range(ca, a.size(), op.old_index, op.old_end()));
    if (op.new_len) new_ranges.push_back(byte_range(cb, b.size(), op.new_index, op.new_end()));
  }
  run.chars.emplace(std::move(old_ranges), std::move(new_ranges));
}

}  // namespace

PathDiff path_diff(const SidePath& left, const SidePath& right) {
  return path_diff_until(left, right, Clock::now() + kBudget);
}

PathDiff path_diff_until(const SidePath& left, const SidePath& right, Clock::time_point deadline) {
  PathDiff out;
  // Set before the size check, so a coarse result still carries its revisions.
  out.revisions = revisions_of(left, right);
  if (too_large(left) || too_large(right)) {
    out.runs.push_back(ChangedRun{left.segments, right.segments, std::nullopt});
    out.coarse = true;
    return out;
  }
  diff::DiffOptions options;
  options.algorithm = diff::Algorithm::Patience;
  options.deadline = deadline;
  // These views borrow the callers' strings, which outlive the diff. The runs below copy the
  // segments, so the result owns its text.
  std::vector<std::string_view> a(left.segments.begin(), left.segments.end());
  std::vector<std::string_view> b(right.segments.begin(), right.segments.end());
  diff::DiffResult r = diff::diff_strings(a, b, options);
  for (const auto& op : r.ops) {
    if (op.tag == diff::OpTag::Equal) {
      out.runs.push_back(SameRun{{left.segments.begin() + static_cast<std::ptrdiff_t>(op.old_index),
                                  left.segments.begin() + static_cast<std::ptrdiff_t>(op.old_end())}});
      continue;
    }
    // A deletion followed by an insertion arrives as two operations. Extending the last changed
    // run makes them one replacement, which the character pass can then recognise as one old and
    // one new segment.
    if (out.runs.empty() || !std::holds_alternative<ChangedRun>(out.runs.back())) out.runs.push_back(ChangedRun{});
    auto& run = std::get<ChangedRun>(out.runs.back());
    run.old_segments.insert(run.old_segments.end(), left.segments.begin() + static_cast<std::ptrdiff_t>(op.old_index),
                            left.segments.begin() + static_cast<std::ptrdiff_t>(op.old_end()));
    run.new_segments.insert(run.new_segments.end(), right.segments.begin() + static_cast<std::ptrdiff_t>(op.new_index),
                            right.segments.begin() + static_cast<std::ptrdiff_t>(op.new_end()));
  }
  // Runs only after all operations are joined, since a run holding one segment per side could
  // still have grown.
  for (DiffRun& run : out.runs) {
    auto* changed = std::get_if<ChangedRun>(&run);
    if (changed && changed->old_segments.size() == 1 && changed->new_segments.size() == 1) mark_chars(*changed, options);
  }
  // Read after the character pass, so the time of both diffs counts.
  out.coarse = Clock::now() > deadline;
  return out;
}

}  // namespace quibra::app::path_diff
