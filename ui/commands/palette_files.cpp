/*
 * Searches the active comparison's files by name for the palette, shows the matches as rows and
 * jumps to a chosen one. sync_palette_file_search keeps at most one background search, whose
 * answer lands in palette_file_search.results for file_section to read. Results hold pair ids
 * rather than names, so each use looks them up in the current session and must allow for ids that
 * no longer fit. The tab, query and revision stored with a search decide whether it can be reused.
 */
#include "ui/commands/palette_files.h"

#include <fmt/format.h>
#include <utility>

#include "core/compare/name_search.h"
#include "toolkit/application.h"
#include "ui/chrome/visible_text.h"
#include "ui/commands/palette.h"
#include "ui/frame/notice.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using core::model::FileAlignId;
using core::model::SideId;

namespace palette_files {

namespace {

// With no default label, a compiler can warn when a new status lacks a word; a value outside the
// list falls through to an empty text.
std::string_view status_word(core::model::PairStatus status) {
  using enum core::model::PairStatus;
  switch (status) {
    case Identical: return "matching";
    case Different: return "different";
    case LeftOnly: return "left only";
    case RightOnly: return "right only";
    case Moved: return "moved";
  }
  return {};
}

}  // namespace

// The left side gives the name when it has the file, otherwise the right. The detail joins folder
// and status, as in "src/ui · different"; a file without a parent folder gets the status alone.
std::optional<PaletteFile> palette_file(const SearchableSession& searchable, FileAlignId pair) {
  if (!searchable.session) return std::nullopt;
  const core::model::Session& session = *searchable.session;
  if (pair.index() >= session.file_aligns.size()) return std::nullopt;
  const core::model::FileAlign& align = session.file_align(pair);
  const uint32_t side = align.sides[0] ? 0 : 1;
  if (!align.sides[side]) return std::nullopt;
  const core::model::FileStat& file = session.side(SideId{side}).file(*align.sides[side]);
  PaletteFile out{.name = file.name, .detail = {}, .pair = pair};
  if (file.parent) out.detail = session.folder_display_path(SideId{side}, *file.parent);
  // Statuses may be absent or cover fewer pairs than the session has; the detail is then just the
  // folder.
  if (searchable.statuses && pair.index() < searchable.statuses->files.size()) {
    if (!out.detail.empty()) out.detail += " \u00b7 ";
    out.detail += status_word(searchable.statuses->files[pair.index()]);
  }
  return out;
}

PaletteRow file_row(const PaletteFile& file) {
  PaletteRow row = PaletteRow::make(palette_target::RevealFile{file.pair}, visible_text::for_display(file.name, true));
  if (!file.detail.empty()) row.detail = visible_text::for_display(file.detail, true);
  row.icon = "icons/file.svg";
  return row;
}

PaletteRow more_row(size_t more) {
  PaletteRow row = PaletteRow::make(palette_target::Nothing{}, fmt::format("{} more \u2014 keep typing", more));
  row.disabled = true;
  return row;
}

// One leading + is allowed, then digits only: "+42" gives 42, while "", "+", "0" and "4a" give
// nothing.
std::optional<uint32_t> parse_line_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
    // Checked after each digit, so n is at most UINT32_MAX before the next step and the 64-bit
    // product cannot overflow. 4294967295 passes; 4294967296 is refused at its last digit.
    if (n > UINT32_MAX) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  return uint32_t(n);
}

}  // namespace palette_files

// Everything is taken from one snapshot, so the session, its statuses and the generation used as
// the revision belong together.
std::optional<SearchableSession> UiRoot::searchable_session(app::TabId tab) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return std::nullopt;
  const auto snapshot = it->second.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  if (!ready || !ready->session) return std::nullopt;
  return SearchableSession{ready->session, ready->statuses, snapshot->generation, snapshot->scan_done};
}

// Returns true while a search for this tab and text is under way, and false when there is nothing
// to wait for, either because no search applies or because the stored results are current.
bool UiRoot::sync_palette_file_search(PaletteMode mode, std::string_view text) {
  PaletteFileSearch& search = palette_file_search;
  auto stop = [&] {
    search.cancel();
    search.results.reset();
    return false;
  };
  if (mode != PaletteMode::Navigate) return stop();
  std::string q = core::name_search::prepare_query(text);
  if (q.empty()) return stop();
  const app::TabId tab = state.tabs().active_tab().id;
  std::optional<SearchableSession> searchable = searchable_session(tab);
  if (!searchable) return stop();
  // The revision is left out on purpose of this test: a search under way may finish even if the
  // scan has moved on. Its results carry the older revision, so the next call finds them stale and
  // starts again.
  if (search.running && search.running->tab == tab && search.running->query == q) return true;
  search.cancel();
  if (search.results && search.results->tab == tab && search.results->query == q &&
      search.results->revision == searchable->revision)
    return false;

  base::CancellationToken cancel;
  const uint64_t revision = searchable->revision;
  const toolkit::WeakEntity<UiRoot> self = weak_self;
  using Answer = std::optional<core::name_search::NameSearch>;
  // The task sees only the model it was handed; the flag is the one `cancel`
  // sets, so a superseded search stops at its next poll.
  toolkit::TaskHandle task = app_->executor().background<Answer>(
      [session = searchable->session, q, cancel](const base::CancellationToken&) {
        return core::name_search::search_file_names(*session, q, palette_files::kLimit, cancel);
      },
      [self, tab, q, cancel](Answer answer) {
        auto root = self.upgrade();
        if (!root) return;
        UiRoot& r = root->get();
        PaletteFileSearch& s = r.palette_file_search;
        // Compares the token, not the query, so a late answer is dropped even when the same text
        // was searched again in the meantime.
        if (!s.running || !s.running->cancel.same_as(cancel)) return;
        // Copied before reset() destroys the running record. The handle is detached first because
        // this callback belongs to that same task.
        const uint64_t started = s.running->revision;
        s.running->task.detach();
        s.running.reset();
        // Without an answer the earlier results stay, but the refresh still runs because the
        // search is no longer under way.
        if (answer && !cancel.is_cancelled())
          s.results = PaletteFileSearch::Results{q, std::move(answer->matches), answer->more, tab, started};
        r.refresh();
      });
  // The callback ignores answers while running is unset, so it must not run before this
  // assignment. The moves come last, after both lambdas have taken their copies.
  search.running = PaletteFileSearch::Running{std::move(q), std::move(task), std::move(cancel), tab, revision};
  return true;
}

// Pairs that the session can no longer resolve are skipped, so the list may be shorter than the
// one passed in.
std::vector<PaletteFile> UiRoot::palette_files(const SearchableSession& searchable,
                                               const std::vector<FileAlignId>& pairs) const {
  std::vector<PaletteFile> out;
  out.reserve(pairs.size());
  for (FileAlignId pair : pairs)
    if (std::optional<PaletteFile> f = palette_files::palette_file(searchable, pair)) out.push_back(std::move(*f));
  return out;
}

PaletteSection UiRoot::file_section() {
  const auto& results = palette_file_search.results;
  const app::TabId active = state.tabs().active_tab().id;
  // Only the tab is compared, so rows from an earlier query or revision stay visible until a new
  // answer replaces them.
  if (!results || results->tab != active) return {};
  const std::optional<SearchableSession> searchable = searchable_session(active);
  if (!searchable) return {};
  PaletteSection s;
  s.title = searchable->scan_complete ? "Files in This Comparison" : "Files in This Comparison (still scanning)";
  for (const PaletteFile& f : palette_files(*searchable, results->pairs)) s.rows.push_back(palette_files::file_row(f));
  if (results->more > 0) s.rows.push_back(palette_files::more_row(results->more));
  return s;
}

// The row may have been built from an older session, so the pair is checked again before anything
// moves.
void UiRoot::reveal_file_pair(app::TabId tab, FileAlignId pair) {
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return;
  if (pair.index() >= ready->session->file_aligns.size()) return;
  const core::model::FileAlign& align = ready->session->file_align(pair);
  if (!align.sides[0] && !align.sides[1]) return;
  // The same choice as in palette_file, so the selected side is the one whose name the row showed.
  const SideId side{align.sides[0] ? 0u : 1u};
  // The jump comes before the selection: if it fails, the user gets a notice and the selected row
  // stays as it was.
  if (!aligned_jump_to(tab, core::model::AlignId::file(pair))) {
    Notice notice = plain_notice("That file is not shown in this tab", NoticeLevel::Info);
    notify_user(std::move(notice));
    return;
  }
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end())
    it->second.stage.aligned.select_row({core::model::AlignId::file(pair), side});
  refresh();
}

}  // namespace quibra::ui
