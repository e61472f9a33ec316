// The facts of an explorer panel's rows in view and of its sticky lines.
#include "ui/explorer/facts.h"

#include <algorithm>
#include <cmath>

#include "app/explorer_roots.h"
#include "base/invariant.h"
#include "ui/terminal_view/terminal_view.h"

namespace quibra::ui::explorer_view {

namespace fs = std::filesystem;
using view::explorer::ExplorerPanel;

// An empty file still counts as one line, so the gutter width derived from this number has a line
// to number.
uint32_t inline_line_count(const core::content::ContentSnapshot& content) {
  // Both the line index and the rope leave a final line break without a
  // line of its own, so their counts already follow the rule.
  return std::max<uint32_t>(content.line_count(), 1);
}

// Zero takes one digit, which is why the count starts at 1. For 1234 the loop divides three times,
// down to 1, and returns 4.
uint64_t decimal_digits(uint64_t n) {
  uint64_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

std::vector<std::string> UnsavedPaths::collect(const ExplorerPanel& panel,
                                               const core::coordinator::explorer::PanelContents& contents) {
  std::vector<std::string> out;
  // A content whose file id lies beyond the panel's table has no path there and is skipped. Only
  // unsaved files are collected.
  for (const auto& [file, content] : contents.contents)
    if (content.dirty && file.index() < panel.file_paths.size()) out.push_back(panel.file_paths[file.index()].native());
  // The binary search in inside depends on this order.
  std::sort(out.begin(), out.end());
  return out;
}

// Tells whether an unsaved file lies anywhere below the folder, by a binary search over the sorted
// paths and a check of the single path it lands on. No paths or an empty folder name give false,
// and the latter must be ruled out before back() is called.
bool UnsavedPaths::inside(std::string_view folder) const {
  if (!paths_ || paths_->empty() || folder.empty()) return false;
  // Everything below the folder starts with "folder/" and sorts as one run
  // beginning at the first path not below that text.
  const bool slashed = folder.back() == '/';
  // The character after the prefix must be a slash, so "/a/b" contains "/a/b/c" but not "/a/bc". A
  // folder that already ends in a slash, such as "/", needs no second one. The folder's own path
  // does not count as below itself.
  const auto below = [&](const std::string& p) {
    if (p.size() <= folder.size()) return false;
    return p.compare(0, folder.size(), folder) == 0 && (slashed || p[folder.size()] == '/');
  };
  // Orders a path against the text "folder/" without building that string. For "/a/b", the path
  // "/a/b-x" comes before "/a/b/c" because '-' sorts before '/', so it has to be skipped. The int
  // parameter only satisfies lower_bound, and the 0 passed for it is not used.
  const auto before = [&](const std::string& p, int) {
    const int c = p.compare(0, folder.size(), folder);
    if (c != 0) return c < 0;
    if (slashed) return false;
    return p.size() == folder.size() || p[folder.size()] < '/';
  };
  auto it = std::lower_bound(paths_->begin(), paths_->end(), 0, before);
  // If anything lies below the folder, the first path not before it is such a path, so one check
  // is enough.
  return it != paths_->end() && below(*it);
}

namespace {

bool folder_is_link(const core::model::FolderStat& f) { return f.via_link || f.link_target; }
bool file_is_link(const core::model::FileStat& f) {
  return f.link_state != core::model::LinkState::Plain || f.link_target;
}

// The name, link and column facts every row shows, and the marks of the panel.
void common_facts(const ExplorerPanel& panel, FileOrFolderId entry, RowFacts& out) {
  out.quiet = panel.is_quiet(entry);
  out.selected = panel.is_selected(entry);
  if (const FolderId* d = std::get_if<FolderId>(&entry.value)) {
    // The tables are indexed without a further check, here and later in entry_facts, so an id from
    // another listing must be stopped at this point.
    QUIBRA_INVARIANT(d->index() < panel.folder_paths.size(), "a row's folder is in the panel's table");
    const core::model::FolderStat& f = panel.folder(*d);
    out.kind = 1;
    out.index = d->index();
    out.is_folder = true;
    out.name = f.name;
    out.is_link = folder_is_link(f);
    out.modified = f.modified;
    out.closed = panel.is_collapsed(*d);
    // The folder's chevron is left to the callers: entry_facts takes it from the positioned entry
    // and sticky_facts asks the panel.
    return;
  }
  const FileId file = std::get<FileId>(entry.value);
  QUIBRA_INVARIANT(file.index() < panel.file_paths.size(), "a row's file is in the panel's table");
  const core::model::FileStat& f = panel.file(file);
  out.kind = 0;
  out.index = file.index();
  out.name = f.name;
  out.is_link = file_is_link(f);
  out.executable = f.executable;
  // A link counts as broken only when its target is known to be missing. An unset value means that
  // this is not known.
  out.broken_link = f.target_exists.has_value() && !*f.target_exists;
  out.size = f.size;
  out.modified = f.modified;
  out.chevron = !app::explorer_roots::is_archive_name(f.name);
  out.closed = !panel.content_open(file);
}

// Zero means that the file shows no inline rows, and entry_facts then treats the entry's full
// height as header.
uint32_t content_rows_of(const ExplorerPanel& panel, FileId file) {
  if (const auto* v = panel.content_view(file)) return v->row_count();
  if (const auto* b = panel.binary_view(file)) return b->display_rows();
  return 0;
}

// Gathers what is needed to paint rows first up to but not including last. The result is empty
// when the range is empty, when the coordinator holds no content for the file, or when the panel
// has neither a text nor a binary view of it.
std::optional<ContentFacts> content_facts(const FactsInputs& in, FileId file, uint32_t first, uint32_t last,
                                          float top_offset) {
  if (!in.contents || last <= first) return std::nullopt;
  const auto it = in.contents->contents.find(file);
  if (it == in.contents->contents.end()) return std::nullopt;
  const core::content::ContentSnapshot& content = it->second;
  ContentFacts c{.content = content, .rows = TextRows{}};
  if (const auto* v = in.panel.content_view(file)) {
    c.rows = TextRows{v->rows(content, first, last)};
    // The digits come from the whole file's line count and not from the rows in view, so the
    // gutter keeps its width while scrolling.
    c.gutter_digits = decimal_digits(inline_line_count(content));
    c.total_rows = v->row_count();
  } else if (const auto* b = in.panel.binary_view(file)) {
    if (const auto* image = std::get_if<view::image_view::ImageSolo>(&b->value))
      c.rows = ImageRows{*image};
    else
      c.rows = HexRows{std::nullopt, b->offset_digits().value_or(8)};
    c.total_rows = b->display_rows();
  } else {
    return std::nullopt;
  }
  if (const auto* a = in.panel.analysis(file)) c.reading = *a;
  // Highlights are looked up by file and revision together, so those made for an earlier text are
  // not laid over the current one.
  const auto h = in.contents->highlights.find({file, content.revision});
  if (h != in.contents->highlights.end()) c.highlights = h->second;
  c.file = file.index();
  c.first_row = first;
  c.top_offset = top_offset;
  c.height = float(double(last - first) * in.content_row_height);
  return c;
}

}  // namespace

// Cuts an entry down to the part worth painting. With top 100, height 1020 and 50 content rows of
// 20, the header is 20 and content starts at 120. A view from 510 to 890 then gives rows 19 up to
// 39 and a box from 500 to 900.
RowFacts entry_facts(const FactsInputs& in, const view::roll::PositionedEntry& e) {
  const ExplorerPanel& panel = in.panel;
  RowFacts out;
  const FileOrFolderId entry = e.entry.entry;
  common_facts(panel, entry, out);
  out.depth = e.entry.depth;
  const double top = e.top;
  const double height = e.entry.height;
  double box_start = top;
  double box_end = top + height;
  out.header_height = float(height);

  if (const FolderId* d = std::get_if<FolderId>(&entry.value)) {
    out.chevron = e.entry.expandable;
    // Only a closed folder is marked this way. When it is open, the rows of its files can carry
    // their own marks.
    if (out.closed && in.unsaved.inside(panel.folder_paths[d->index()].native())) out.unsaved = UnsavedMark::Inside;
  } else {
    const FileId file = std::get<FileId>(entry.value);
    out.hits = panel.found_hits(file);
    if (in.contents) {
      const auto it = in.contents->contents.find(file);
      if (it != in.contents->contents.end() && it->second.dirty) out.unsaved = UnsavedMark::Own;
    }
    const uint32_t m = content_rows_of(panel, file);
    const double ch = in.content_row_height;
    // The entry's height includes its content rows, so the header is what remains. The lower bound
    // keeps rounding from making it negative.
    const double header = std::max(height - double(m) * ch, 0.0);
    out.header_height = float(header);
    if (m > 0 && ch > 0) {
      const double content_top = top + header;
      // The limits are applied before the cast because converting a negative, NaN or too large
      // double to uint32_t is undefined.
      const auto clamp_row = [m](double r) {
        if (std::isnan(r) || r <= 0) return uint32_t(0);
        return r >= double(m) ? m : uint32_t(r);
      };
      const uint32_t first = clamp_row(std::floor((in.view_top - content_top) / ch));
      // Rounding down for first and up for last keeps rows that are only partly in view. Content
      // wholly below the view gives 0 for both, which leaves the header alone.
      const uint32_t last = std::max(clamp_row(std::ceil((in.view_bottom - content_top) / ch)), first);
      out.header_in_view = first == 0;
      const double first_top = content_top + double(first) * ch;
      // While row 0 is in range the box begins at the header. After that it begins at the first
      // row kept, so the content's offset inside the box is either the header's height or zero.
      box_start = first == 0 ? top : first_top;
      box_end = content_top + double(last) * ch;
      out.content = content_facts(in, file, first, last, float(first_top - box_start));
    }
  }

  if ((out.details = panel.detail_block(entry))) {
    // The budget is copied for this row, so laying out one row's details cannot use up another's.
    uint64_t remaining = in.metrics.measure_budget;
    out.detail_rows = view::item_details::layout(*out.details, out.depth, in.metrics, remaining).lines;
  }
  // Positions stay in double until the scroll is subtracted. A float cannot hold every whole
  // number above 16777216, so converting earlier would make rows far down a long list jump.
  out.top = float(box_start - in.snapped_scroll);
  out.height = float(box_end - box_start);
  return out;
}

// Counts the folders between the entry and the current folder. With the current folder at a, the
// file a/b/c/f.txt passes c and b and gets 2, while a direct child gets 0. An entry outside the
// current folder is counted up to the root, where the missing parent ends the loop.
uint16_t depth_below_cwd(const ExplorerPanel& panel, FileOrFolderId entry) {
  std::optional<FolderId> parent;
  if (const FolderId* d = std::get_if<FolderId>(&entry.value))
    parent = panel.folder(*d).parent;
  else
    parent = panel.file(std::get<FileId>(entry.value)).parent;
  uint16_t depth = 0;
  while (parent && *parent != panel.cwd) {
    ++depth;
    parent = panel.folder(*parent).parent;
  }
  return depth;
}

// A sticky line has no positioned entry to read from, so depth and chevron are worked out from the
// panel. It is all header, and content, hits and unsaved marks stay unset.
RowFacts sticky_facts(const ExplorerPanel& panel, FileOrFolderId entry, float row_height) {
  RowFacts out;
  common_facts(panel, entry, out);
  if (const FolderId* d = std::get_if<FolderId>(&entry.value)) out.chevron = panel.expandable(*d);
  out.depth = depth_below_cwd(panel, entry);
  out.height = out.header_height = row_height;
  return out;
}

// Pairs each folder's path with its position in rows, not with a running count: a file followed by
// two folders gives 1 and 2. Folders whose path does not come out absolute are left out.
std::vector<std::pair<size_t, fs::path>> branch_paths(const ExplorerPanel& panel, const std::vector<RowFacts>& rows) {
  std::vector<std::pair<size_t, fs::path>> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_folder) continue;
    fs::path p = terminal_view::absolute_host_path(panel.folder_paths[rows[i].index]);
    if (p.is_absolute()) out.emplace_back(i, std::move(p));
  }
  return out;
}

}  // namespace quibra::ui::explorer_view
