#pragma once
// The block of facts a row can show under itself: times, size, link target,
// kind, encoding, language, content hash and counts, each difference from
// the other side marked, then what the name hides and which facts are still
// approximate. Built on demand per visible row and never kept; the only
// state is which rows show their block (`ItemDetails`).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/compare/model.h"
#include "view/roll.h"

namespace quibra::view::item_details {

using core::model::FileStat;
using core::model::FolderStat;
using core::model::Timestamp;
using core::vanguard::FileAnalysis;
using roll::NaturalRowMetrics;

enum class DetailControl : uint8_t { TreatAs, RenderWhitespace };

struct DetailRun {
  std::string text;
  std::optional<std::string> hover;
  bool differs = false;
  std::optional<DetailControl> control;
  bool operator==(const DetailRun&) const = default;
};

struct DetailLine {
  std::vector<DetailRun> runs;

  // A " · " separator when the line has runs, the label as its own run
  // ("Modified "), then the value.
  void push_value(std::optional<std::string_view> label, std::string value, bool differs,
                  std::optional<std::string> hover = std::nullopt);
  void push_separator();
  // The runs' texts, hovers left out.
  std::string text() const;
};

struct DetailBlock {
  std::vector<DetailLine> lines;
};

// Facts that are still approximate.
enum class Honest : uint8_t { DiffDeadline, HashPending, RegionsCoarse, HighlightBudget };
std::string_view honest_text(Honest h);

struct LanguageText {
  std::string_view text;
  bool chosen = false;  // the user's treat-as choice, not detection
  bool operator==(const LanguageText&) const = default;
};

struct FileFacts {
  const FileStat& stat;
  std::optional<FileAnalysis> analysis;
  bool analysing = false;  // an analysis is expected but not there yet

  static LanguageText language_text(const FileStat& stat, const std::optional<FileAnalysis>& analysis);
};

struct FolderListing {
  std::optional<uint64_t> total_size;
};

struct FolderFacts {
  std::optional<FolderListing> listing;  // none: not listed yet
  uint32_t folders = 0;
  uint32_t files = 0;
  bool incomplete = false;  // the counts stopped short
  const FolderStat& stat;
};

// Matching, changed, left only, right only.
struct FolderCounts {
  uint32_t matching = 0;
  uint32_t changed = 0;
  uint32_t left_only = 0;
  uint32_t right_only = 0;
};

DetailBlock file_block(const FileFacts& facts, const FileFacts* counterpart, std::span<const Honest> honest);
DetailBlock folder_block(const FolderFacts& facts, const FolderFacts* counterpart,
                         const std::optional<FolderCounts>& counts, std::span<const Honest> honest);

void push_hidden_in_name(DetailBlock& block, std::string_view name);
void push_honest(DetailBlock& block, std::span<const Honest> honest);

struct DetailLayout {
  uint16_t lines = 0;
  float width = 0;
  bool operator==(const DetailLayout&) const = default;
};

// Each line as a header row at `depth`, measured while `remaining` lasts.
// Rows saturate at 65,535; a width that is not a number is ignored.
DetailLayout layout(const DetailBlock& block, uint16_t depth, const NaturalRowMetrics& metrics, uint64_t& remaining);

// '512 B', '1.5 KiB', ..., never past TiB.
std::string format_size(uint64_t bytes);
// '1,234,567'
std::string format_grouped(uint64_t n);
// In the local time zone: '2024-05-01 14:03:59' and '2024-05-01 14:03'.
std::string format_time_seconds(Timestamp t);
std::string format_time_minutes(Timestamp t);
// Whether two times fall in the same local second (minute); fractions ignored.
bool same_second(Timestamp a, Timestamp b);
bool same_minute(Timestamp a, Timestamp b);

// Which items show their block: those whose membership in `toggled`
// differs from `all`. Every change advances `generation`.
template <class Id>
struct ItemDetails {
  std::unordered_set<Id> toggled;
  uint64_t generation = 0;
  bool all = false;

  bool shows(const Id& id) const { return all != toggled.contains(id); }

  void toggle(const Id& id) {
    if (!toggled.erase(id)) toggled.insert(id);
    ++generation;
  }

  // Show-all on or off; either way every toggle is dropped.
  void set_all(bool value) {
    toggled.clear();
    all = value;
    ++generation;
  }

  template <class Keep>
  void retain(Keep&& keep) {
    if (std::erase_if(toggled, [&](const Id& id) { return !keep(id); }) > 0) ++generation;
  }
};

}  // namespace quibra::view::item_details
