// What search in all files shows and how it steps: the frame's copy of a
// scan, the indicator's spans, the status line, the panel's lines, the hit
// badge, the next or previous file with matches, and the explorer's
// collection steps. Pure: nothing here keeps state or holds a scan's lock.
#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "core/vfs/vfs_path.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/editing/multi_search.h"
#include "ui/compare_view/text_measure.h"
#include "ui/transfers/texts.h"

namespace quibra::ui::multi_search {

using core::model::FileAlignId;
using transfers::grouped;
using transfers::size_text;

namespace {

// Zero takes the plural, as in "0 files".
const char* noun(uint64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// `group` selects grouped digits, which the indicator uses, or plain ones, which the status line
// uses.
std::string files_phrase(uint64_t n, bool group) {
  return fmt::format("{} {}", group ? grouped(n) : std::to_string(n), noun(n, "file", "files"));
}

// A "+" marks a total that is a lower bound because some count was capped: 5 capped hits read "5+
// hits". The noun follows the number alone, so a capped 1 reads "1+ hit".
std::string hits_phrase(const ScanView& v, bool group) {
  return fmt::format("{}{} {}", group ? grouped(v.hits) : std::to_string(v.hits), v.hits_capped ? "+" : "",
                     noun(v.hits, "hit", "hits"));
}

// The separator is added once there is text before it, so a single part stands without a dot.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

// Decides the indicator's warning. Skipped binary files and a scan stopped by the user are normal
// outcomes and do not count here.
bool went_wrong(const ScanView& v) { return v.unreadable > 0 || v.folders_not_listed > 0 || v.listing_stopped; }

}  // namespace

// Turns one progress reading into plain values, so the text functions below can work on a view
// without touching the scan. Tests can fill in a view by hand for the same reason.
ScanView scan_view_of(const core::search_scan::ScanProgress& p,
                      const std::vector<core::search_scan::ScanFailure>& failures, uint64_t files_with_matches) {
  ScanView v;
  // 1 is done and 2 is stopped. Any other value is shown as running, 0 among them.
  v.state = p.state == 1 ? ScanView::State::Done : p.state == 2 ? ScanView::State::Stopped : ScanView::State::Running;
  if (p.current) v.current = p.current->string();
  // A negative duration is raised to zero first, because the casts to unsigned below would turn it
  // into a huge number.
  const auto elapsed = std::max(p.elapsed, std::chrono::steady_clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  v.elapsed_seconds = uint64_t(seconds.count());
  // This is the part below one second, so it stays under 1,000,000,000 and fits 32 bits. 2.5 s
  // becomes 2 seconds and 500,000,000 nanoseconds.
  v.elapsed_nanos = uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds).count());
  v.files_searched = p.files_done;
  v.files_total = p.files_found;
  v.bytes_searched = p.bytes_done;
  v.bytes_total = p.bytes_total;
  v.hits = p.hits_total;
  v.hits_capped = p.some_capped;
  v.not_searched = p.binary_skipped;
  v.unreadable = p.failure_count;
  v.folders_listed = p.folders_walked;
  v.folders_not_listed = p.folders_unreadable;
  v.listing_stopped = p.folder_limit_hit;
  v.totals_growing = p.walking;
  v.files_with_matches = files_with_matches;
  if (v.unreadable > 0)
    for (const core::search_scan::ScanFailure& f : failures) {
      // The list is cut here even if the caller passes more, while `unreadable` keeps the full
      // number. panel_lines uses the difference for its "and N more" line.
      if (v.failures.size() == kListedFailures) break;
      // A failure that carries no path is shown as "an open file". Long paths are shortened in the
      // middle, so both their beginning and the file name's end stay visible.
      v.failures.push_back({f.path ? truncate_middle(f.path->string(), kFailurePathChars) : "an open file", f.message});
    }
  return v;
}

ScanView scan_view(const core::search_scan::SearchScan& scan, uint64_t files_with_matches) {
  // The progress is read once and used for the whole view, so the figures in it come from the same
  // reading.
  const core::search_scan::ScanProgress p = scan.progress();
  // The failures are fetched only when there are some to list.
  return scan_view_of(p, p.failure_count > 0 ? scan.failures(kListedFailures) : std::vector<core::search_scan::ScanFailure>{},
                      files_with_matches);
}

// A finished scan is 100 even if there was nothing to search. Otherwise the share goes by bytes
// when a byte total is known, and by files when not: 1 of 4 files without bytes gives 25.
double ring_percent(const ScanView& v) {
  if (v.state == ScanView::State::Done) return 100;
  const bool by_bytes = v.bytes_total > 0;
  const uint64_t total = by_bytes ? v.bytes_total : v.files_total;
  // Without this return a scan with no known total would divide zero by zero.
  if (total == 0) return 0;
  // Limited to the total, so work counted ahead of it cannot give more than 100 percent.
  const uint64_t done = std::min(by_bytes ? v.bytes_searched : v.files_searched, total);
  return std::clamp(double(done) / double(total) * 100.0, 0.0, 100.0);
}

Spans scan_indicator_spans(const ScanView& v, float scale) {
  Spans out;
  out.warning = went_wrong(v);
  switch (v.state) {
    case ScanView::State::Running:
      out.spans.push_back({"Searching", std::nullopt});
      // No percentage is shown while folders are still being listed, because a growing total could
      // make it fall. It is rounded down, so 99.6 reads "99%" and a running scan does not claim
      // 100 early. The fixed width keeps the text after it from shifting as digits are added.
      if (!v.totals_growing)
        out.spans.push_back({fmt::format("{:.0f}%", std::floor(ring_percent(v))), kPercentSpanWidth * scale});
      if (v.files_with_matches > 0) out.spans.push_back({"· " + files_phrase(v.files_with_matches, true), std::nullopt});
      break;
    case ScanView::State::Stopped:
      out.spans.push_back({v.files_with_matches > 0 ? "Stopped · " + files_phrase(v.files_with_matches, true)
                                                    : std::string("Stopped · no matches"),
                           std::nullopt});
      break;
    case ScanView::State::Done:
      out.spans.push_back({v.files_with_matches > 0 ? files_phrase(v.files_with_matches, true) + " · " + hits_phrase(v, true)
                                                    : std::string("No matches"),
                           std::nullopt});
      break;
  }
  return out;
}

// Builds the status line from the parts that apply. A scan at 3 of 10 files with 5 hits in 2 of
// them starts "2 files · 5 hits · searching 3 of 10".
std::string multi_search_status(const ScanView& v) {
  std::vector<std::string> parts;
  const bool running = v.state == ScanView::State::Running;
  // While the scan runs without a match, this part is left out, since a match may still come.
  if (v.files_with_matches > 0)
    parts.push_back(files_phrase(v.files_with_matches, false) + " · " + hits_phrase(v, false));
  else if (!running)
    parts.push_back("No matches in " + files_phrase(v.files_total, false));
  if (running) {
    parts.push_back(fmt::format("searching {} of {}", v.files_searched, v.files_total));
    // Bytes and the current file appear after the first full second, so a short scan does not
    // flash them.
    if (v.elapsed_seconds >= 1) {
      if (v.bytes_total > 0)
        parts.push_back(fmt::format("{} of {}", size_text(std::min(v.bytes_searched, v.bytes_total)),
                                    size_text(v.bytes_total)));
      if (v.current) {
        // The file name is empty for a path that ends in a separator, and then the part is left
        // out.
        const std::filesystem::path name = std::filesystem::path(*v.current).filename();
        if (!name.empty()) parts.push_back(truncate_middle(core::vfs::lossy_text(name.string()), 32));
      }
    }
  } else if (v.state == ScanView::State::Stopped) {
    parts.push_back(fmt::format("stopped at {} of {}", v.files_searched, v.files_total));
  }
  if (v.unreadable > 0) parts.push_back(fmt::format("{} unreadable", v.unreadable));
  if (v.folders_listed > 0) {
    const std::string folders = fmt::format("{} {}", grouped(v.folders_listed), noun(v.folders_listed, "folder", "folders"));
    // The order of the tests matters: a listing cut off at its limit is reported as such, whether
    // or not the totals are still marked as growing.
    if (v.listing_stopped) parts.push_back("stopped listing at " + folders);
    else if (v.totals_growing) parts.push_back("listed " + folders);
    else parts.push_back("searched " + folders);
    if (v.folders_not_listed > 0)
      parts.push_back(fmt::format("{} {} not listed", grouped(v.folders_not_listed),
                                  noun(v.folders_not_listed, "folder", "folders")));
  }
  return join(parts);
}

// The first line of figures in the panel. The noun follows the total, as in "Searched 1 of 1
// file".
std::string panel_summary(const ScanView& v) {
  const bool running = v.state == ScanView::State::Running;
  const char* word = running ? "Searching" : v.state == ScanView::State::Done ? "Searched" : "Stopped at";
  std::vector<std::string> parts{fmt::format("{} {} of {} {}", word, grouped(v.files_searched), grouped(v.files_total),
                                             noun(v.files_total, "file", "files"))};
  if (v.bytes_total > 0)
    parts.push_back(running ? fmt::format("{} of {}", size_text(std::min(v.bytes_searched, v.bytes_total)),
                                          size_text(v.bytes_total))
                            : size_text(v.bytes_total));
  if (v.folders_listed > 0)
    parts.push_back(fmt::format("{} {}", grouped(v.folders_listed), noun(v.folders_listed, "folder", "folders")));
  if (!running) {
    // The duration is shown once the scan has ended. 2 seconds and 540,000,000 nanoseconds give
    // 2.54, printed as "2.5 s".
    const double seconds = double(v.elapsed_seconds) + double(v.elapsed_nanos) / 1e9;
    parts.push_back(fmt::format("{:.1f} s", seconds));
  }
  return join(parts);
}

// The lines come in the order in which they are shown: title, progress, figures, matches, then
// problems. Warnings mark what could not be searched or listed, while skipped binary files stay
// muted.
std::vector<PanelLine> panel_lines(const ScanView& v) {
  using K = PanelLine::Kind;
  using T = PanelLine::Tone;
  const bool running = v.state == ScanView::State::Running;
  std::vector<PanelLine> lines;
  lines.push_back({K::Title, T::Normal, "Search in all files"});
  // A Progress line has no text. It marks the place of the bar, which is present while the scan
  // runs.
  if (running) lines.push_back({K::Progress, T::Normal, {}});
  lines.push_back({K::Text, T::Muted, panel_summary(v)});
  // A no-break space keeps the line's height while no file is being read.
  if (running)
    lines.push_back({K::Text, T::Muted, v.current ? truncate_middle(*v.current, kFailurePathChars) : "\u00a0"});
  if (v.files_with_matches > 0)
    lines.push_back({K::Text, T::Normal,
                     fmt::format("{} {} · {}", grouped(v.files_with_matches),
                                 noun(v.files_with_matches, "file with matches", "files with matches"),
                                 hits_phrase(v, true))});
  else
    lines.push_back({K::Text, T::Normal, running ? "No matches yet" : "No matches"});
  if (v.not_searched > 0)
    lines.push_back({K::Text, T::Muted,
                     fmt::format("{} {} not searched", grouped(v.not_searched),
                                 noun(v.not_searched, "binary file", "binary files"))});
  if (v.listing_stopped)
    lines.push_back({K::Text, T::Warning,
                     fmt::format("Stopped listing at {} {}", grouped(v.folders_listed),
                                 noun(v.folders_listed, "folder", "folders"))});
  if (v.folders_not_listed > 0)
    lines.push_back({K::Text, T::Warning,
                     fmt::format("{} {} could not be listed", grouped(v.folders_not_listed),
                                 noun(v.folders_not_listed, "folder", "folders"))});
  for (const ScanView::Failure& f : v.failures) lines.push_back({K::Text, T::Warning, f.path + ": " + f.error});
  // The comparison also protects the subtraction: both numbers are unsigned and would wrap if the
  // list were longer than the count. With 12 unreadable files and 5 listed, the line says "and 7
  // more could not be read".
  if (v.unreadable > v.failures.size())
    lines.push_back(
        {K::Text, T::Muted, fmt::format("and {} more could not be read", grouped(v.unreadable - v.failures.size()))});
  return lines;
}

// A count of 12 that is both approximate and a lower bound becomes "≈12+".
std::string hit_count_text(const view::stage::FileHitCount& hits) {
  // Built on every frame for every badge shown: no format parsing.
  std::string out = hits.approximate ? "≈" : "";
  out += std::to_string(hits.count);
  if (hits.at_least) out += '+';
  return out;
}

// The sizes follow the surrounding text: for a text size of 14 the badge uses round(11.9) = 12,
// with round(4.8) = 5 of padding at each side. The padding is at least 2 and the corner radius at
// most 4 or half the height.
toolkit::AnyElement hit_count_badge(const view::stage::FileHitCount& hits, float height, float text_size,
                                    toolkit::Window& window) {
  const toolkit::Theme& t = toolkit::theme::global(window.app()).active;
  const float size = std::round(text_size * 0.85f);
  return toolkit::into_any(toolkit::div()
                               .id("hit-count-badge")
                               .flex()
                               .items_center()
                               .flex_none()
                               .h(toolkit::px(height))
                               .pad_x(toolkit::px(std::max(2.0f, std::round(size * 0.4f))))
                               .rounded(std::min(height / 2, 4.0f))
                               .bg(t.colors.warning.with_alpha(0.25f))
                               .text_size(toolkit::px(size))
                               .text_color(t.colors.foreground)
                               .child(toolkit::text(hit_count_text(hits)).whitespace_nowrap()));
}

// Stores the files in their given order together with a map from file to index, so a step can find
// its place without a search. If a file occurs twice, emplace keeps its first index.
template <class K>
FileOrder<K> FileOrder<K>::of(std::vector<K> files) {
  FileOrder<K> o;
  o.rank.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) o.rank.emplace(files[i], i);
  // Moved after the loop, which still reads the files from the parameter.
  o.files = std::move(files);
  return o;
}

// Steps to the next or previous match, first within the current file and then by file order,
// wrapping at both ends. A `chosen` file takes the place of the current match's file and skips the
// step inside it. A direction of 0 counts as forward.
template <class K>
FileStep<K> step_through_files(std::span<const K> matches, std::optional<size_t> current, std::optional<K> chosen,
                               int direction, const FileOrder<K>& files) {
  const bool forward = direction >= 0;
  // An index left over from a longer match list is treated as no current match.
  if (current && *current >= matches.size()) current.reset();
  std::optional<K> current_file = chosen;
  if (!current_file && current) current_file = matches[*current];
  // Inside one file, match by match.
  if (!chosen && current) {
    // Signed arithmetic lets a step back from index 0 give -1, which the range check rejects. With
    // matches in files A, A, B, a forward step from 0 goes to 1. From 1 the neighbour belongs to
    // B, so the file order below decides.
    const int64_t next = int64_t(*current) + (forward ? 1 : -1);
    if (next >= 0 && next < int64_t(matches.size()) && matches[size_t(next)] == *current_file) return {size_t(next)};
  }
  if (files.files.empty()) return {};
  const size_t n = files.files.size();
  // Without a current file, or with one that is not in the order, a forward step starts at the
  // first file and a backward step at the last.
  size_t target = forward ? 0 : n - 1;
  if (current_file)
    if (const std::optional<size_t> at = files.index_of(*current_file))
      target = forward ? (*at + 1) % n : (*at + n - 1) % n;
  const K& file = files.files[target];
  // Forward lands on the file's first match and backward on its last, so repeated steps pass
  // through the matches in one direction.
  if (forward) {
    if (auto it = std::find(matches.begin(), matches.end(), file); it != matches.end())
      return {size_t(it - matches.begin())};
  } else {
    for (size_t i = matches.size(); i-- > 0;)
      if (matches[i] == file) return {i};
  }
  // The file is in the order but has no entry in `matches`, so the step names the file itself
  // instead of a match index.
  return {file};
}

// Requires a count above zero, because the remainder by zero is undefined.
size_t wrapped_step(std::optional<size_t> current, int step, size_t count) {
  const int64_t n = int64_t(count);
  if (!current) return step < 0 ? size_t(n - 1) : 0;
  // The second remainder makes a negative result positive: from 0 by -1 among 5, -1 % 5 is -1, and
  // (-1 + 5) % 5 is 4. Steps longer than the list wrap too.
  return size_t(((int64_t(*current) + step) % n + n) % n);
}

// The templates are defined in this source file, so the key types used elsewhere have to be
// instantiated here. A further type without its lines here would fail to link.
template struct FileOrder<FileAlignId>;
template struct FileOrder<view::search::ListedFile>;
template FileStep<FileAlignId> step_through_files(std::span<const FileAlignId>, std::optional<size_t>,
                                                  std::optional<FileAlignId>, int, const FileOrder<FileAlignId>&);
template FileStep<view::search::ListedFile> step_through_files(std::span<const view::search::ListedFile>,
                                                               std::optional<size_t>,
                                                               std::optional<view::search::ListedFile>, int,
                                                               const FileOrder<view::search::ListedFile>&);

// Sorts the found files by position. Files for which `position` gives nothing are dropped, so the
// result can be shorter than `found`.
FileOrder<FileAlignId> order_found_files(std::vector<FileAlignId> found,
                                         const std::function<std::optional<double>(FileAlignId)>& position) {
  std::vector<std::pair<double, FileAlignId>> placed;
  placed.reserve(found.size());
  for (const FileAlignId f : found)
    if (const std::optional<double> at = position(f)) placed.emplace_back(*at, f);
  // Files at equal positions keep the order in which they were found. strong_order is a total
  // order even for NaN, where a plain less-than would break what the sort requires of its
  // comparison.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
  std::vector<FileAlignId> files;
  files.reserve(placed.size());
  for (const auto& [_, f] : placed) files.push_back(f);
  return FileOrder<FileAlignId>::of(std::move(files));
}

// Returns the cached order until the hits pointer or one of the two counters changes. The
// callbacks are not compared, so a change in what they return must show in one of those three. The
// returned reference is to the cache's own order, which a later rebuild replaces.
const FileOrder<FileAlignId>& FoundOrderCache::get(const std::shared_ptr<const view::stage::FileHits>& fresh,
                                                   uint64_t generation_now, uint64_t projections_now,
                                                   const std::function<std::vector<FileAlignId>()>& found,
                                                   const std::function<std::optional<double>(FileAlignId)>& position) {
  // The check on `builds` makes the first call build even when its arguments equal the initial
  // values. Hits are compared by pointer, not by content, and the stored shared pointer keeps the
  // old object alive, so a new one cannot have the same address.
  if (builds > 0 && fresh == hits && generation_now == generation && projections_now == projections) return order;
  hits = fresh;
  generation = generation_now;
  projections = projections_now;
  // Null hits give an empty order without calling `found` or `position`.
  order = fresh ? order_found_files(found(), position) : FileOrder<FileAlignId>{};
  ++builds;
  return order;
}

std::vector<PanelWalk> panels_walked(const std::array<std::optional<PanelPlace>, 2>& panels,
                                     std::optional<uint8_t> sides, std::optional<uint32_t> leave_out) {
  std::vector<PanelWalk> out;
  for (uint32_t p = 0; p < 2; ++p) {
    // Skips a panel that is absent, on a side not asked for, or left out. An empty `leave_out`
    // equals neither index, so it excludes nothing. With both panels present and `sides` 1, the
    // result is panel 1 alone.
    if (!panels[p] || (sides && *sides != p) || leave_out == p) continue;
    out.push_back({p, *panels[p]});
  }
  return out;
}

// Maps the open files' contents by path. Files for which `path_of` gives no path are left out.
std::unordered_map<std::filesystem::path, core::content::ContentSnapshot, core::search_scan::PathHash> open_contents(
    std::vector<std::pair<core::model::FileId, core::content::ContentSnapshot>> open,
    const std::function<std::optional<std::filesystem::path>(core::model::FileId)>& path_of) {
  // Sorting by id makes the result independent of the input order: when two ids lead to the same
  // path, insert_or_assign lets the higher id win. Entries with an equal id keep their order, so
  // the later one wins.
  std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::unordered_map<std::filesystem::path, core::content::ContentSnapshot, core::search_scan::PathHash> out;
  for (auto& [file, content] : open)
    if (std::optional<std::filesystem::path> path = path_of(file)) out.insert_or_assign(std::move(*path), content);
  return out;
}

}  // namespace quibra::ui::multi_search
