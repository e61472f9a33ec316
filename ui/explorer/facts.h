#pragma once
// What one explorer row draws, gathered before the rows are built: the
// entry's name and file facts, its marks, its details and, for a file open
// inline, the window of its content that is in view. Built for the rows in
// view only, once a frame, and dropped after drawing.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/session/explorer.h"
#include "view/explorer.h"
#include "view/roll.h"
#include "view/sticky_panel.h"

namespace quibra::ui::explorer_view {

using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;

enum class UnsavedMark : uint8_t { Own = 0, Inside = 1, None = 2 };

// The rows of an inline file's window: text rows, the hex form, or the image.
struct TextRows {
  std::vector<view::solo_view::SoloRow> rows;
};
struct HexRows {
  // Shown when the file was meant as an image and failed to decode.
  std::optional<std::string> note;
  uint32_t offset_digits = 8;
};
struct ImageRows {
  view::image_view::ImageSolo image;
};
using InlineRows = std::variant<TextRows, HexRows, ImageRows>;

struct ContentFacts {
  core::content::ContentSnapshot content;
  InlineRows rows;
  std::optional<core::vanguard::FileAnalysis> reading;
  std::shared_ptr<const core::highlight::FileHighlights> highlights;
  uint64_t gutter_digits = 1;
  uint32_t file = 0;
  uint32_t total_rows = 0;
  uint32_t first_row = 0;
  float top_offset = 0;
  float height = 0;
};

struct RowFacts {
  std::optional<uint64_t> size;
  std::optional<core::model::Timestamp> modified;
  std::optional<ContentFacts> content;
  std::string name;
  std::optional<std::string> head;
  std::optional<view::item_details::DetailBlock> details;
  uint32_t kind = 0;  // 1 folder, 0 file
  uint32_t index = 0;
  std::optional<view::explorer::FileHitCount> hits;
  uint64_t detail_rows = 0;
  float top = 0;
  float height = 0;
  float header_height = 0;
  uint16_t depth = 0;
  bool is_folder = false;
  bool is_link = false;
  bool executable = false;
  bool broken_link = false;
  bool quiet = false;
  bool chevron = false;
  bool closed = false;
  bool selected = false;
  bool header_in_view = true;
  UnsavedMark unsaved = UnsavedMark::None;

  FileOrFolderId entry() const {
    return kind == 1 ? FileOrFolderId{FolderId{index}} : FileOrFolderId{FileId{index}};
  }
};

// A sticky line's facts with its place in the stack and its offset in rows.
struct StickyFacts {
  size_t position = 0;
  double offset = 0;
  RowFacts facts;
};

// The lines of an inline content as the explorer counts them: the line
// breaks, plus one when the last line is not empty; at least 1.
uint32_t inline_line_count(const core::content::ContentSnapshot& content);
// Decimal digits of n (1 for 0).
uint64_t decimal_digits(uint64_t n);

// The paths of a side's files with unsaved edits, sorted, so that the
// question "does a folder hold one" is one search.
class UnsavedPaths {
 public:
  UnsavedPaths() = default;
  explicit UnsavedPaths(const std::vector<std::string>& sorted) : paths_(&sorted) {}
  static std::vector<std::string> collect(const view::explorer::ExplorerPanel& panel,
                                          const core::coordinator::explorer::PanelContents& contents);
  // Whether a path lies below `folder`, component by component.
  bool inside(std::string_view folder) const;

 private:
  const std::vector<std::string>* paths_ = nullptr;
};

// What the facts of one frame's rows are built from.
struct FactsInputs {
  const view::explorer::ExplorerPanel& panel;
  // The coordinator's contents of this side; none before it published.
  const core::coordinator::explorer::PanelContents* contents = nullptr;
  const view::roll::NaturalRowMetrics& metrics;
  float content_row_height = 0;
  // The range in view, in the rows' coordinates.
  double view_top = 0;
  double view_bottom = 0;
  // The scroll offset on whole device pixels; tops are relative to it.
  double snapped_scroll = 0;
  UnsavedPaths unsaved;
};

RowFacts entry_facts(const FactsInputs& in, const view::roll::PositionedEntry& e);
// A sticky line: one header line at the top of its slot.
RowFacts sticky_facts(const view::explorer::ExplorerPanel& panel, FileOrFolderId entry, float row_height);
// The depth of an entry below the panel's current folder, by its parents.
uint16_t depth_below_cwd(const view::explorer::ExplorerPanel& panel, FileOrFolderId entry);
// (row position, absolute host path) of every folder row.
std::vector<std::pair<size_t, std::filesystem::path>> branch_paths(const view::explorer::ExplorerPanel& panel,
                                                                   const std::vector<RowFacts>& rows);

}  // namespace quibra::ui::explorer_view
