// Files opened inline: the set of open files, their views and their upkeep
// frame by frame, the stored analyses, hashes and zooms, and the line focus.
#include <algorithm>

#include "base/hash.h"
#include "view/explorer.h"
#include "view/explorer_paths.h"

namespace quibra::view::explorer {

namespace {

FileOrFolderId of(FileId id) { return FileOrFolderId{id}; }

// The row builder divides by it.
constexpr uint32_t kLeastBytesPerRow = 8;

}  // namespace

// Returns whether the file is open afterwards. Closing gives up the line focus if it is in this
// file, so that it does not name a row of content no longer shown; a focus in another file stays.
bool ExplorerPanel::toggle_content(FileId f) {
  content_changed(f);
  if (!open_inline.contains(f)) {
    open_inline.insert(f);
    return true;
  }
  if (content_focus && content_focus->file == f) leave_content_focus();
  close_inline_state(f);
  return false;
}

std::optional<FileId> ExplorerPanel::open_content_at_path(const Path& path) const {
  // Open files are few; the lowest id keeps the answer stable.
  std::optional<FileId> found;
  for (const FileId f : open_inline)
    if (f.index() < file_paths.size() && (!found || f < *found) && paths::same(file_paths[f.index()], path)) found = f;
  return found;
}

// Brings the view of an open file in line with its content, wrap width and text measure. A first
// view or a new revision is built, while a new measure or width only rewraps. True means the
// content's size or the row height changed; an edit that keeps the row count and width returns
// false.
bool ExplorerPanel::sync_content_view(FileId f, const ContentSnapshot& content, WrapWidth wrap,
                                      const TextMeasure& measure, float row_height) {
  if (!open_inline.contains(f)) return false;
  bool changed = false;
  if (row_height != content_row_height) {
    content_row_height = row_height;
    // The row height is shared by the inline files, so a new one resizes the row of every open
    // file, not just this one.
    for (const FileId open : open_inline) row_changed(of(open));
    changed = true;
  }
  // A file has a text view or a binary view, not both; sync_binary_view does the reverse. With |=
  // the erase runs even when changed is already true, where || would skip it.
  changed |= binary_views.erase(f) > 0;
  const solo_view::SoloViewInputs inputs{wrap, content.revision.value, measure.key()};
  bool fresh = false;
  uint32_t rows_before = 0;
  float width_before = 0;
  auto it = content_views.find(f);
  if (it == content_views.end()) {
    it = content_views.emplace(f, SoloView::build(content, inputs, measure, {})).first;
    fresh = true;
  } else {
    SoloView& view = it->second;
    // Noted before the view is changed in place, for the comparison at the end.
    rows_before = view.row_count();
    width_before = view.content_width;
    // Tested first because a rebuild also takes in the new wrap and measure through inputs.
    if (view.revision != inputs.revision) {
      // An edit keeps the lines the user hid.
      view = SoloView::build(content, inputs, measure, std::move(view.hidden));
    } else if (view.measure_key != inputs.measure_key) {
      view.rewrap(content, wrap, measure);
    } else if (view.width.kind != wrap.kind || (wrap.kind == WrapWidth::Kind::Wrap && view.width.width != wrap.width)) {
      // A differing width counts only while wrapping: going from 400 to 300 rewraps, but with
      // wrapping off the number is ignored.
      view.rewrap(content, wrap, measure);
    }
  }
  SoloView& view = it->second;
  // Runs on each call, as tail_file can change while the inputs stay the same, and before the
  // comparison, so that a change it makes to the rows or width is noticed.
  view.set_tail(content, tail_file == f);
  if (fresh || view.row_count() != rows_before || view.content_width != width_before || changed) {
    content_changed(f);
    return true;
  }
  return false;
}

// A view equal to the stored one reports no change, so the caller may pass it again each frame.
bool ExplorerPanel::sync_binary_view(FileId f, SoloBinary binary, float row_height) {
  if (!open_inline.contains(f)) return false;
  // Raised before the comparison below: a width of 4 is stored as 8, and when 4 comes again it is
  // raised too and compares equal.
  if (auto* hex = std::get_if<solo_binary::HexSolo>(&binary.value))
    hex->bytes_per_row = std::max(hex->bytes_per_row, kLeastBytesPerRow);
  bool changed = false;
  if (row_height != content_row_height) {
    content_row_height = row_height;
    for (const FileId open : open_inline) row_changed(of(open));
    changed = true;
  }
  changed |= content_views.erase(f) > 0;
  if (auto it = binary_views.find(f); it == binary_views.end()) {
    binary_views.emplace(f, std::move(binary));
    changed = true;
  } else if (!(it->second == binary)) {
    it->second = std::move(binary);
    changed = true;
  }
  if (changed) content_changed(f);
  return changed;
}

// Both erases run before the test, since joining them with || would skip the second. The file
// itself stays open.
void ExplorerPanel::drop_content_view(FileId f) {
  const bool text = content_views.erase(f) > 0;
  const bool binary = binary_views.erase(f) > 0;
  if (text || binary) content_changed(f);
}

bool ExplorerPanel::set_content_leading(FileId f, float width) {
  if (!open_inline.contains(f)) return false;
  // try_emplace leaves an existing width alone, so a first width is told from a repeated or
  // changed one.
  const auto [it, added] = content_leadings.try_emplace(f, width);
  if (!added) {
    if (it->second == width) return false;
    it->second = width;
  }
  content_changed(f);
  return true;
}

const SoloView* ExplorerPanel::content_view(FileId f) const {
  const auto it = content_views.find(f);
  return it == content_views.end() ? nullptr : &it->second;
}

const SoloBinary* ExplorerPanel::binary_view(FileId f) const {
  const auto it = binary_views.find(f);
  return it == binary_views.end() ? nullptr : &it->second;
}

std::optional<std::pair<double, double>> ExplorerPanel::content_row_extent(FileId f, uint32_t row) const {
  const std::optional<uint32_t> n = content_rows(f);
  if (!n || *n == 0 || !rows) return std::nullopt;
  const std::optional<std::pair<double, double>> at = rows->locate(of(f));
  if (!at) return std::nullopt;
  // The content block is the last n rows of the file's row.
  const double h = content_row_height;
  // With the file's row at 100 and 70 high, and three content rows of 20, the content starts at
  // 100 + 70 - 60 = 110, and row 2 at 150.
  return std::pair{double(row) * h + (at->first + at->second - double(*n) * h), h};
}

const FileAnalysis* ExplorerPanel::analysis(FileId f) const {
  const auto it = analyses.find(f);
  return it == analyses.end() ? nullptr : &it->second;
}

// An empty value removes the analysis, also for a closed file; a new value is kept only while the
// file is open. The row is marked as changed only if its details are showing.
void ExplorerPanel::set_analysis(FileId f, std::optional<FileAnalysis> value) {
  bool changed = false;
  if (!value) {
    changed = analyses.erase(f) > 0;
  } else if (open_inline.contains(f)) {
    const auto it = analyses.find(f);
    if (it == analyses.end()) {
      analyses.emplace(f, std::move(*value));
      changed = true;
    } else if (!(it->second == *value)) {
      it->second = std::move(*value);
      changed = true;
    }
  }
  if (changed && details.shows(of(f))) {
    ++details.generation;
    ++row_changes.details;
    row_changed(of(f));
  }
}

// The digest is kept in the file's record, so unlike an analysis it may be set while the file is
// closed.
void ExplorerPanel::set_content_hash(FileId f, const std::optional<Digest>& digest) {
  if (f.index() >= side.files.size()) return;
  std::optional<Digest>& stored = side.file(f).digest;
  // Presence is compared first, so the digests are read only when both exist. Two missing ones
  // count as equal.
  if (stored.has_value() == digest.has_value() && (!stored || base::digests_equal(*stored, *digest))) return;
  stored = digest;
  if (details.shows(of(f))) {
    ++details.generation;
    ++row_changes.details;
    row_changed(of(f));
  }
}

ImageZoom ExplorerPanel::image_zoom(FileId f) const {
  const auto it = image_zooms.find(f);
  return it == image_zooms.end() ? ImageZoom{} : it->second;
}

void ExplorerPanel::set_image_zoom(FileId f, ImageZoom zoom) {
  if (!open_inline.contains(f)) return;
  // Written as a negation so that NaN ends here too. No entry means the default zoom, which
  // image_zoom returns.
  if (!(zoom.zoom > 1)) {
    image_zooms.erase(f);
    return;
  }
  // The visible part never leaves the image.
  const float lo = 0.5f / zoom.zoom, hi = 1 - 0.5f / zoom.zoom;
  // At zoom 2 half the visible part is 0.25, so the centre stays between 0.25 and 0.75. A zoom
  // above 1 keeps lo below hi, as clamp requires.
  zoom.center_x = std::clamp(zoom.center_x, lo, hi);
  zoom.center_y = std::clamp(zoom.center_y, lo, hi);
  image_zooms.insert_or_assign(f, zoom);
}

// A row past the end becomes the last one. The line focus replaces the row focus, so taking it
// clears focus, anchor and selection.
bool ExplorerPanel::set_content_focus(FileId f, uint32_t row, bool extend) {
  const uint32_t n = content_rows(f).value_or(0);
  if (n == 0) return false;
  row = std::min(row, n - 1);
  const bool same_file = content_focus && content_focus->file == f;
  const ContentFocus next{f, row, extend && same_file ? content_focus->anchor_line : row};
  // While a row focus is still set, the same line is not a repeat, because that focus has to be
  // cleared.
  if (same_file && *content_focus == next && !focus) return false;
  content_focus = next;
  keep_revealing = false;
  focus.reset();
  anchor.reset();
  reset_selection();
  return true;
}

// Moves the line and leaves anchor_line, so the range grows or shrinks. False when already at the
// edge.
bool ExplorerPanel::extend_content_focus(int64_t delta) {
  if (!content_focus) return false;
  const uint32_t n = content_rows(content_focus->file).value_or(0);
  if (n == 0) return false;
  // Clamped first, so that no sum overflows.
  delta = std::clamp<int64_t>(delta, -int64_t(n), int64_t(n));
  const uint32_t line = uint32_t(std::clamp<int64_t>(int64_t(content_focus->line) + delta, 0, int64_t(n) - 1));
  if (line == content_focus->line) return false;
  content_focus->line = line;
  keep_revealing = false;
  focus.reset();
  anchor.reset();
  reset_selection();
  return true;
}

}  // namespace quibra::view::explorer
