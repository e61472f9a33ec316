#include "view/roll.h"

#include <cmath>
#include <limits>

#include "base/invariant.h"

namespace quibra::view::roll {

namespace {

constexpr float kMinAvailable = 40;
// More breaks than this count as "unbounded" lines.
constexpr size_t kMaxHeaderBreaks = 65534;

}  // namespace

bool NaturalRowMetricsKey::operator==(const NaturalRowMetricsKey& o) const {
  if (single_line != o.single_line || measure != o.measure) return false;
  if (!(line_height == o.line_height && left_inset == o.left_inset && indent == o.indent &&
        right_inset == o.right_inset && detail_right_inset == o.detail_right_inset))
    return false;
  return single_line || width == o.width;
}

NaturalRowMetricsKey NaturalRowMetrics::key() const {
  QUIBRA_INVARIANT(measure != nullptr, "row metrics have a measure");
  return {single_line, width, measure->key(), line_height, left_inset, indent, right_inset, detail_right_inset};
}

float NaturalRowMetrics::available(uint16_t depth) const {
  const float a = width - left_inset - indent * static_cast<float>(depth) - right_inset;
  return a > kMinAvailable ? a : kMinAvailable;
}

RowLayout NaturalRowMetrics::row_layout(std::string_view text, uint16_t depth, LayoutBudget& budget) const {
  QUIBRA_INVARIANT(measure != nullptr, "row metrics have a measure");
  float text_width;
  bool exact = false;
  if (budget.exhausted || budget.remaining < text.size()) {
    budget.exhausted = true;
    text_width = char_width * static_cast<float>(measure::count_chars(text));
  } else {
    budget.remaining -= text.size();
    budget.used += text.size();
    text_width = measure->line_width(text);
    exact = true;
  }
  RowLayout out;
  out.line_height = line_height;
  if (!single_line && exact) {
    const float avail = available(depth);
    if (text_width > avail) out.lines = static_cast<uint32_t>(measure->wrap_boundaries(text, avail).size()) + 1;
  }
  out.height = static_cast<float>(out.lines) * line_height;
  out.width = left_inset + indent * static_cast<float>(depth) + text_width + right_inset;
  return out;
}

HeaderLayout NaturalRowMetrics::header_layout(std::string_view text, uint16_t depth, uint64_t& remaining) const {
  QUIBRA_INVARIANT(measure != nullptr, "row metrics have a measure");
  HeaderLayout out;
  float text_width;
  if (remaining >= text.size()) {
    remaining -= text.size();
    text_width = measure->line_width(text);
    if (!single_line) {
      const float avail = available(depth);
      if (text_width > avail) {
        const size_t breaks = measure->wrap_boundaries(text, avail).size();
        out.lines = breaks > kMaxHeaderBreaks ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(breaks) + 1;
      }
    }
  } else {
    remaining = 0;
    text_width = char_width * static_cast<float>(measure::count_chars(text));
  }
  out.width = left_inset + indent * static_cast<float>(depth) + right_inset + text_width;
  return out;
}

}  // namespace quibra::view::roll

namespace quibra::view::roll {

NaturalRoll NaturalRoll::from_entries(std::vector<NaturalRollEntry> entries, size_t files, size_t folders) {
  NaturalRoll out;
  out.file_rows.assign(files, kNoRow);
  out.folder_rows.assign(folders, kNoRow);
  for (size_t i = 0; i < entries.size(); ++i) {
    const FileOrFolderId& e = entries[i].entry;
    if (const FileId* f = std::get_if<FileId>(&e.value)) {
      QUIBRA_INVARIANT(f->index() < files, "row entry inside the file table");
      out.file_rows[f->index()] = uint32_t(i);
    } else {
      const FolderId d = std::get<FolderId>(e.value);
      QUIBRA_INVARIANT(d.index() < folders, "row entry inside the folder table");
      out.folder_rows[d.index()] = uint32_t(i);
    }
  }
  out.tree = base::SumTree<NaturalRollEntry>::from_items(std::move(entries));
  return out;
}

std::optional<uint32_t> NaturalRoll::row_of(FileOrFolderId entry) const {
  const std::vector<uint32_t>* table = &folder_rows;
  uint32_t index;
  if (const FileId* f = std::get_if<FileId>(&entry.value)) {
    table = &file_rows;
    index = f->index();
  } else {
    index = std::get<FolderId>(entry.value).index();
  }
  if (index >= table->size() || (*table)[index] == kNoRow) return std::nullopt;
  return (*table)[index];
}

double NaturalRoll::top_of_row(uint64_t row) const {
  auto c = tree.cursor();
  c.seek_index(row);
  return c.start().height;
}

std::optional<std::pair<double, double>> NaturalRoll::locate(FileOrFolderId entry) const {
  const std::optional<uint32_t> row = row_of(entry);
  if (!row) return std::nullopt;
  auto c = tree.cursor();
  c.seek_index(*row);
  if (c.at_end()) return std::nullopt;
  return std::pair{c.start().height, c.item()->height};
}

std::optional<std::pair<double, double>> NaturalRoll::locate_linear(FileOrFolderId entry) const {
  double y = 0;
  for (const NaturalRollEntry& e : tree) {
    if (e.entry == entry) return std::pair{y, e.height};
    y += e.height;
  }
  return std::nullopt;
}

std::optional<std::pair<uint64_t, double>> NaturalRoll::row_at(double y) const {
  if (std::isnan(y) || y < 0 || y >= total()) return std::nullopt;
  auto c = tree.cursor();
  c.seek(PixelY{}, y, base::Bias::Right);
  if (c.at_end()) return std::nullopt;
  return std::pair{c.index(), c.start().height};
}

std::optional<std::pair<FileOrFolderId, double>> NaturalRoll::entry_at(double y) const {
  const auto at = row_at(y);
  if (!at) return std::nullopt;
  return std::pair{tree.at(at->first)->entry, at->second};
}

std::vector<PositionedEntry> NaturalRoll::entries_in_range(double top, double bottom) {
  std::vector<PositionedEntry> out;
  if (!(top < bottom) && !std::isnan(top)) return out;
  if (std::isnan(top)) top = 0;
  if (!(top < bottom)) return out;
  auto c = tree.cursor();
  c.seek(PixelY{}, std::max(top, 0.0), base::Bias::Right);
  for (; !c.at_end() && c.start().height < bottom; c.next()) out.push_back({*c.item(), c.start().height});
  served += out.size();
  return out;
}

std::optional<double> restore_anchor(const NaturalRoll& rows, std::pair<FileOrFolderId, double> anchor) {
  const auto at = rows.locate(anchor.first);
  if (!at) return std::nullopt;
  const double offset = std::isnan(anchor.second) ? 0.0 : std::clamp(anchor.second, 0.0, at->second);
  return std::clamp(at->first + offset, 0.0, std::max(rows.total(), 0.0));
}

}  // namespace quibra::view::roll
