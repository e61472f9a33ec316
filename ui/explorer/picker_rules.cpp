/*
 * Turns volumes and history into one flat list of rows and answers two questions about such a
 * list: which row fits a root, and where a key moves the highlight. The sections come in a fixed
 * order, volumes, recent folders, comparisons. Positions returned by the functions count over the
 * whole list, while a row's own index counts inside its section. Nothing here keeps state, so an
 * answer holds only for the rows passed in.
 */
#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "ui/explorer/picker.h"

namespace quibra::ui::explorer_picker {

namespace fs = std::filesystem;

namespace {

// The path as text with its trailing separators dropped: "/a/" and "/a"
// name one folder, and "/" becomes empty.
std::string picker_compare_form(const fs::path& path) {
  // Text is compared as it stands: case counts and ".." is not resolved.
  std::string text = base::to_valid_utf8(path.native());
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// The parts point into `text`, so its string must outlive them. Empty parts are dropped:
// "/mnt//disk" gives "mnt" and "disk", "/" gives none.
std::vector<std::string_view> picker_components(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t cut = text.find_first_of("/\\");
    const std::string_view part = text.substr(0, cut);
    if (!part.empty()) out.push_back(part);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

std::string_view section_title(PickerSection section) {
  switch (section) {
    case PickerSection::Volumes: return "Volumes";
    case PickerSection::RecentFolders: return "Recent folders (fills this panel)";
    case PickerSection::RecentComparisons: return "Recent comparisons (fills both panels)";
  }
  return {};
}

std::string_view row_id_name(PickerSection section) {
  switch (section) {
    case PickerSection::Volumes: return "explorer-root-volume";
    case PickerSection::RecentFolders: return "explorer-root-recent";
    case PickerSection::RecentComparisons: return "explorer-root-history";
  }
  return {};
}

// Stays unique across the sides only while an index is below `kSideStride`.
std::string row_path(const PickerRow& row, size_t side) {
  return fmt::format("{}[{}]", row_id_name(row.section), side * kSideStride + row.index);
}

std::vector<PickerRow> rows_from(std::span<const app::RootEntry> volumes, std::span<const app::RootEntry> recent,
                                 std::span<const std::array<app::RootEntry, 2>> pairs) {
  std::vector<PickerRow> out;
  for (const app::RootEntry& v : volumes) {
    std::string shown = base::to_valid_utf8(v.path.native());
    // The list size serves as the index in the section only because volumes are added first.
    PickerRow row{.label = v.label, .target = {PickerTarget::Folder{v.path}},
                  .index = uint32_t(out.size()), .section = PickerSection::Volumes};
    // "Home" for "/home/u" shows the path as detail; "/mnt/usb" for "/mnt/usb/" shows none.
    if (picker_compare_form(fs::path(v.label)) != picker_compare_form(fs::path(shown))) row.detail = std::move(shown);
    out.push_back(std::move(row));
  }
  const size_t folders = std::min(recent.size(), kHistoryRows);
  for (size_t i = 0; i < folders; ++i) {
    const app::RootEntry& e = recent[i];
    const std::string shown = base::to_valid_utf8(e.path.native());
    PickerRow row{.label = e.label, .target = {PickerTarget::Folder{e.path}}, .index = uint32_t(i),
                  .section = PickerSection::RecentFolders};
    // "proj" for "/home/u/proj" leaves "/home/u/". The strict size test keeps a label equal to the
    // path from giving an empty detail.
    if (shown.size() > e.label.size() && shown.ends_with(e.label))
      row.detail = shown.substr(0, shown.size() - e.label.size());
    out.push_back(std::move(row));
  }
  const size_t compared = std::min(pairs.size(), kHistoryRows);
  for (size_t i = 0; i < compared; ++i) {
    const auto& [left, right] = pairs[i];
    out.push_back(PickerRow{
        .label = left.label + " \u2194 " + right.label,
        .tooltip = base::to_valid_utf8(left.path.native()) + "\n" + base::to_valid_utf8(right.path.native()),
        .target = {PickerTarget::Pair{left.path, right.path}},
        .index = uint32_t(i),
        .section = PickerSection::RecentComparisons});
  }
  return out;
}

// Looks for an equal folder in all sections first, then for a holding volume. Comparison rows
// never match.
std::optional<size_t> match_row(const std::vector<PickerRow>& rows, const fs::path& root) {
  const std::string wanted = picker_compare_form(root);
  for (size_t i = 0; i < rows.size(); ++i)
    if (const auto* f = std::get_if<PickerTarget::Folder>(&rows[i].target.value))
      if (picker_compare_form(f->path) == wanted) return i;
  // Prefixes by whole components: "/mnt/disk" holds "/mnt/disk/a", never "/mnt/disk2".
  const std::vector<std::string_view> parts = picker_components(wanted);
  std::optional<size_t> best;
  size_t best_depth = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].section != PickerSection::Volumes) continue;
    const auto* f = std::get_if<PickerTarget::Folder>(&rows[i].target.value);
    if (!f) continue;
    const std::string form = picker_compare_form(f->path);
    const std::vector<std::string_view> volume = picker_components(form);
    // The size test must come first, as `std::equal` would read past a shorter `parts`. A volume
    // "/" has no components and so holds every root, at depth 0.
    if (volume.size() > parts.size() || !std::equal(volume.begin(), volume.end(), parts.begin())) continue;
    if (!best || volume.size() >= best_depth) best = i, best_depth = volume.size();
  }
  return best;
}

size_t moved_row(const view::list_nav::ListMove& move, std::optional<size_t> current, size_t count, size_t page) {
  using view::list_nav::ListMove;
  // Signed, so a page up from row 1 by 3 gives -2 and clamps to 0 instead of wrapping.
  const int64_t last = int64_t(count) - 1;
  const auto stepped = [&](int64_t by) -> size_t {
    if (!current) return 0;
    return size_t(std::clamp(int64_t(*current) + by, int64_t(0), last));
  };
  return std::visit(
      [&](const auto& m) -> size_t {
        using M = std::decay_t<decltype(m)>;
        // End and Right fall to the last branch, as would any new kind of move.
        if constexpr (std::is_same_v<M, ListMove::Step>) return stepped(m.n);
        else if constexpr (std::is_same_v<M, ListMove::Page>) return stepped(int64_t(m.n) * int64_t(page));
        else if constexpr (std::is_same_v<M, ListMove::Home> || std::is_same_v<M, ListMove::Left>) return 0;
        else return size_t(last);
      },
      move.value);
}

}  // namespace quibra::ui::explorer_picker
