#pragma once
// What a file's content is: an image, text in some encoding, or binary data,
// decided from its name and its first bytes alone.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/diff.h"
#include "base/hash.h"
#include "core/text/snapshot.h"
#include "core/vfs/content.h"
#include "core/text/highlight.h"
#include "core/compare/analysis.h"
#include "core/compare/model.h"
#include "core/compare/rechunk.h"
#include "core/compare/rich.h"

namespace quibra::core::vanguard {

// The standard encoding a label names ("latin1" -> windows-1252); none for unknown labels.
std::optional<TextEncoding> encoding_for_label(std::string_view label);

inline constexpr std::size_t kHeadSize = 8192;

// `bytes` is the content or at least its first 8 KiB; images may read further.
FileAnalysis analyze_content(std::string_view bytes, std::string_view file_name);

// ---- The first difference of a file pair.
//
// Decides whether a pair is shown as text, hex or image, cuts both contents
// into aligned regions and diffs each differing region within a deadline.
// Large files find their identical stretches through chunk hashes first;
// when the windows between them hold too many differing bytes they are left
// as one coarse replace each, for the refined pass.

using Deadline = base::diff::Clock::time_point;
using rich::EditOp;

// Now plus `budget`; a budget past the clock's range (duration::max() for
// "no deadline") saturates instead of overflowing into the past.
Deadline deadline_after(std::chrono::steady_clock::duration budget);
using ChunkList = std::shared_ptr<const std::vector<ChunkSpan>>;

inline constexpr uint64_t kMiB = uint64_t{1} << 20;
// All row comparisons of one hex pass share this many bytes.
inline constexpr uint64_t kHexBudget = 256 * kMiB;

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t len() const { return end - start; }
  bool empty() const { return start == end; }
  bool operator==(const ByteRange&) const = default;
};

struct LineRange {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t len() const { return end - start; }
  bool empty() const { return start == end; }
  bool operator==(const LineRange&) const = default;
};

struct VanguardSideInput {
  content::ContentSnapshot content = content::ContentSnapshot::empty();
  std::string file_name;
  std::optional<FileAnalysis> analysis;
  ChunkList chunks;
  rope::FileContentRevision revision;
};

// What is already known about the pair's equality.
struct KnownIdentical {
  bool known = false;
  std::optional<base::Blake3Digest> hash;
  static KnownIdentical unknown() { return {}; }
  static KnownIdentical identical() { return {true, std::nullopt}; }
  static KnownIdentical with_hash(const base::Blake3Digest& d) { return {true, d}; }
};

struct VanguardInput {
  std::array<VanguardSideInput, 2> sides;
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(2);
  ChunkParams chunk_params;
  // Either side at least this long: identical stretches come from chunk hashes.
  uint64_t chunk_threshold = kMiB;
  // Differing bytes (both sides, all windows) from which chunk windows stay coarse.
  uint64_t coarse_threshold = kMiB;
  // Hex windows longer than this (both sides) are compared at equal offsets.
  uint64_t hex_offset_threshold = kMiB;
  model::FileAlignId pair;
  bool swapped = false;
  KnownIdentical known_identical;
};

using RegionSpan = model::RegionStat;
using model::RegionAlignKind;

struct PatchAlign {
  std::optional<uint32_t> left;
  std::optional<uint32_t> right;
  RegionAlignKind kind = RegionAlignKind::Same;
  bool operator==(const PatchAlign&) const = default;
};

// A coarse window that the refined pass still has to diff.
struct PendingWindow {
  std::array<ByteRange, 2> bytes;
  std::array<LineRange, 2> lines;
  uint32_t align_index = 0;
  bool operator==(const PendingWindow&) const = default;
};

struct VanguardPatch {
  std::array<std::vector<RegionSpan>, 2> regions;
  std::vector<PatchAlign> aligns;  // content order
  rich::FileContentAlignRich rich;
  std::vector<PendingWindow> pending;
  std::array<FileAnalysis, 2> analyses;
  std::array<rope::FileContentRevision, 2> revisions;
  std::array<ChunkList, 2> chunks;  // when the pass took or made them
  model::FileAlignId pair;
  bool swapped = false;
  uint32_t identical_windows = 0;
  bool deadline_hit = false;
};

// None when cancelled (tested after the analyses, after chunking and before
// each window).
std::optional<VanguardPatch> compute_vanguard(const VanguardInput& input, const base::CancellationToken& cancel);

// Each side's given chunk list, or its bytes chunked, both sides in parallel.
std::array<ChunkList, 2> side_chunks(const std::array<std::string_view, 2>& bytes, const std::array<ChunkList, 2>& given,
                                     ChunkParams params);

// A stretch that is identical on both sides.
struct SameRun {
  ByteRange left;
  ByteRange right;
  bool operator==(const SameRun&) const = default;
};

// Runs of chunks with equal hashes, from a Patience diff of the hash lists.
std::optional<std::vector<SameRun>> identical_chunk_runs(const std::array<ChunkList, 2>& chunks,
                                                         const base::CancellationToken& cancel);

// The runs trimmed to whole lines; runs left without a whole line are dropped.
// Only the left side's bytes near each run's edges are read.
std::vector<SameRun> spans_from_chunks(std::span<const SameRun> runs, const content::ContentSnapshot& left,
                                       const std::array<uint64_t, 2>& sizes);

// [line of start, line of end); a position at or past the end is the line count.
LineRange line_span(const content::ContentSnapshot& content, ByteRange range);

// Patience over the two line ranges, replaces refined by line pairing,
// indices absolute.
std::vector<EditOp> diff_window(const content::ContentSnapshot& left, const content::ContentSnapshot& right,
                                const std::array<LineRange, 2>& lines, Deadline deadline);

struct HexOps {
  std::vector<EditOp> ops;
  bool approximate = false;
};

// Byte ops of one hex window; `budget` is the pass's shared comparison budget.
HexOps hex_window_ops(const std::array<std::string_view, 2>& bytes, const std::array<ByteRange, 2>& ranges,
                      Deadline deadline, uint64_t& budget, uint64_t hex_offset_threshold);
// The window compared in 16-byte rows at equal offsets from its starts.
std::vector<EditOp> hex_offset_equal_ops(const std::array<std::string_view, 2>& bytes,
                                         const std::array<ByteRange, 2>& ranges, uint64_t& budget);

// Appends the region with its hash and returns its index.
uint32_t push_region(std::vector<RegionSpan>& regions, std::string_view bytes, ByteRange range);

// Fills every missing region hash, regions hashed in parallel on the shared
// pool; a pass pushes its regions first and hashes them all at the end.
void hash_regions(std::array<std::vector<RegionSpan>, 2>& regions, const std::array<std::string_view, 2>& bytes);

// Rows of ops as a single region pairing.
rich::FileContentAlignRich rich_of(std::vector<EditOp> ops, bool incomplete, rich::Mode mode, bool deadline_hit = false);

// Hex rows of two whole byte slices (an image pair shown as hex after all).
rich::FileContentAlignRich hex_rich(std::string_view left, std::string_view right);

// Bits per byte, 0 to 8.
double shannon_entropy(std::string_view bytes);

// The image's format and size when its header can be read.
std::optional<ImageInfo> read_image_header(std::string_view bytes);
// Whether the first bytes are those of a format read_image_header reads
// (which may then read far past them).
bool has_image_signature(std::string_view head);

}  // namespace quibra::core::vanguard
