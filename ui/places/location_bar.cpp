// The location bar's editing: typing a root, committing it after a check off
// the interface thread, the refusals, and retargeting a compare tab behind
// the unsaved-edits question.
#include <fmt/format.h>

#include "app/typed_path.h"
#include "base/ascii.h"
#include "core/vfs/vfs_path.h"
#include "toolkit/window.h"
#include "ui/explorer/roots.h"
#include "ui/frame/ui_root.h"
#include "ui/places/path_runs.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::QuibraURI;
using app::TabId;

namespace {

constexpr const char* kOtherIsFile = "The other side is a file: choose a file";
constexpr const char* kOtherIsFolder = "The other side is a folder: choose a folder";

// Null when the tab is not in the state. The deferred steps below carry a TabId and search again,
// since the tab may be closed while they wait.
const app::Tab* find_tab(const app::AppState& state, TabId id) {
  for (const app::Tab& t : state.tabs().tabs())
    if (t.id == id) return &t;
  return nullptr;
}

// Replaces one side of the tab's present pair. Any side other than 0 counts as the right one, so
// callers turn away values above 1 first.
QuibraURI compare_link(const app::CompareSessionContext& ctx, size_t side, const fs::path& path) {
  QuibraURI::Compare c{ctx.left, ctx.right};
  (side == 0 ? c.left : c.right) = path;
  return QuibraURI{c};
}

// The work-tree top at or above a host folder; none for other locations.
std::optional<fs::path> work_tree_of(const fs::path& path) {
  const core::vfs::VfsPath chain = core::vfs::VfsPath::from_host(path);
  // A path with more than one segment, or whose only segment is not a host one, has no folder
  // chain on disk to climb.
  if (chain.segments().size() != 1 || !chain.segments()[0].as_host()) return std::nullopt;
  std::error_code ec;
  // Climbs one parent at a time: with /a/.git on disk, /a/b/c gives /a. A failed absolute() yields
  // an empty path, so the loop is skipped and the answer is none. The test is for existence only,
  // so a .git file, as linked work trees have, counts like a folder.
  for (fs::path at = fs::absolute(path, ec); !at.empty(); at = at.parent_path()) {
    if (fs::exists(at / ".git", ec)) return at;
    // The root directory is its own parent, so without this stop the climb would never end.
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

std::string UiRoot::location_typed(size_t side) const {
  QUIBRA_INVARIANT(side < location_inputs.size(), "a location side is 0 or 1");
  return std::string(base::trim_ascii_space(location_inputs[side].text()));
}

// The text a commit acts on: the highlighted suggestion when this side has one, otherwise what was
// typed, after typed_path has turned it into a path. The index is checked against the suggestions
// as they are now, so a highlight beyond their end falls back to the typed text.
std::string UiRoot::location_effective_typed(size_t side) const {
  if (location_edit && location_edit->side == side && location_edit->highlight &&
      *location_edit->highlight < location_edit->suggestions.size())
    return location_edit->suggestions[*location_edit->highlight].string();
  // Empty text is returned before any conversion, because location_commit relies on an empty
  // result to mean that nothing was entered.
  const std::string typed = location_typed(side);
  if (typed.empty()) return typed;
  return app::typed_path::typed_path(typed).string();
}

// Closes the edit on either side and queues the bar's notice for withdrawal, which matters because
// refusals are sticky. The committed flag is only ever raised here, and a cancelled edit leaves it
// as it was.
void UiRoot::location_end_edit(bool committed) {
  location_edit.reset();
  if (committed) location_committed = true;
  withdrawn_notices.push_back(NoticeKind::LocationBar);
  refresh();
}

void UiRoot::location_refuse(size_t side, const std::string& message) {
  // Keeps the edit open with its text and marks it, so that location_cancel no longer discards
  // what the user still has to correct.
  if (location_edit && location_edit->side == side) location_edit->refused = true;
  notify_user(Notice{.primary = std::nullopt,
                     .secondary = std::nullopt,
                     .kind = NoticeKind::LocationBar,
                     .tab = std::nullopt,
                     .message = message,
                     .title = std::nullopt,
                     .sticky = true,
                     .level = NoticeLevel::Error});
  refresh();
}

void UiRoot::location_cancel(size_t side) {
  if (!location_edit || location_edit->side != side || location_edit->refused) return;
  location_end_edit(false);
}

// Unlike location_cancel, this also closes an edit that was refused. The edit is reset before the
// blur, so a cancel that runs because of the lost focus finds nothing to end.
void UiRoot::location_escape() {
  if (!location_edit) return;
  location_edit.reset();
  window().blur();
  withdrawn_notices.push_back(NoticeKind::LocationBar);
  refresh();
}

// Decides from the tab's context what to check and who continues. Empty or unchanged text just
// closes the edit; otherwise a disk check goes to location_probe, and the continuation either
// applies the path or refuses it. While a check is running a second commit is ignored, so one edit
// never has two of them.
void UiRoot::location_commit(size_t side) {
  if (!location_edit || location_edit->side != side || location_edit->probing) return;
  const std::string text = location_effective_typed(side);
  const app::Tab* tab = find_tab(state, location_edit->tab);
  if (!tab) return location_end_edit(true);
  const TabId id = tab->id;
  const fs::path path(text);
  const LocationContinuation explorer_location_commit = [](UiRoot& r, TabId tab, size_t side, const fs::path& path,
                                                             const LocationProbeOutcome& outcome) {
    r.explorer_location_commit(tab, side, path, outcome);
  };

  const LocationContinuation repository_location_commit = [](UiRoot& r, TabId, size_t side, const fs::path& path,
                                                               const LocationProbeOutcome& outcome) {
    r.repository_location_commit(side, path, outcome);
  };
  // Marks the edit as probing before the work is handed over, since the result is accepted only
  // while that mark is set.
  auto start = [&](std::function<LocationProbeOutcome(const fs::path&)> check, LocationContinuation then) {
    location_edit->probing = true;
    refresh();
    location_probe(id, side, path, std::move(check), std::move(then));
  };

  if (const auto* compare = tab->context.get<app::CompareSessionContext>()) {
    if (side > 1) return location_end_edit(true);
    const fs::path& current = side == 0 ? compare->left : compare->right;
    if (text.empty() || text == current.string()) return location_end_edit(true);
    // The resolve, the other side's kind and the probe all read the disk:
    // none of it may hold up the window.
    QuibraURI link = compare_link(*compare, side, path);
    // The link and the other side are copied out here, so the background work never reads the
    // tab's state, which belongs to the interface thread.
    const std::string other = (side == 0 ? compare->right : compare->left).string();
    return start(
        [link, other](const fs::path& p) {
          LocationProbeOutcome out;
          auto resolved = app::SessionResolver::resolve(link);
          if (!resolved) {
            // A resolver failure travels in the is_dir error, so compare_location_commit has one
            // place to refuse both it and an unreadable path.
            out.is_dir = std::unexpected(resolved.error().message());
            return out;
          }
          out.resolved = std::move(*resolved);
          out.other = RootKind::of(other);
          out.is_dir = explorer_view::probe_root_is_dir(p);
          return out;
        },
        [](UiRoot& r, TabId t, size_t s, const fs::path& p, const LocationProbeOutcome& o) {
          r.compare_location_commit(t, s, p, o);
        });
  }
  if (tab->context.get<app::ExplorerContext>()) {
    // Stays empty when the side has no bar or no place, and then any text that is not empty counts
    // as a change.
    std::string place;
    if (side < 2)
      if (auto bar = explorer_location_bar(id).sides[side]; bar && bar->place) place = *bar->place;
    if (text.empty() || text == place) return location_end_edit(true);
    return start([](const fs::path& p) { return LocationProbeOutcome{explorer_view::probe_root_is_dir(p)}; },
                 explorer_location_commit);
  }
  if (tab->context.get<app::RepositoryContext>()) {
    auto it = repository_tabs.find(id);
    const std::string folder = it == repository_tabs.end() ? std::string() : it->second.path.string();
    if (text.empty() || text == folder) return location_end_edit(true);
    return start(
        [](const fs::path& p) {
          // Only a readable folder is searched for a work tree. Finding none is no error: resolved
          // stays empty and the continuation receives the bare folder result.
          LocationProbeOutcome out{explorer_view::probe_root_is_dir(p)};
          // The work tree's top, when found, rides along as a repository link.
          if (out.is_dir && *out.is_dir)
            if (auto top = work_tree_of(p)) out.resolved = app::SessionContext{app::RepositoryContext{*top, {}}};
          return out;
        },
        repository_location_commit);
  }
  // Tabs of other kinds have no root to change, so the edit simply closes.
  location_end_edit(true);
}

// Runs the check on a background thread and the continuation afterwards with the root in hand.
// Nothing but copies and a weak root handle crosses over, so a window closed meanwhile just drops
// the result.
void UiRoot::location_probe(TabId tab, size_t side, fs::path path,
                            std::function<LocationProbeOutcome(const fs::path&)> check, LocationContinuation then) {
  app_->executor()
      .background<LocationProbeOutcome>(
          [path, check = std::move(check), hook = location_probe_hook](const base::CancellationToken&) {
            if (hook) hook();
            return check(path);
          },
          [self = weak_self, tab, side, path, then = std::move(then)](LocationProbeOutcome outcome) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            std::optional<LocationEdit>& edit = r.location_edit;
            // The edit may have been escaped, moved to another tab or side, or started afresh
            // during the check. A result that finds no matching probing edit is discarded.
            if (!edit || edit->tab != tab || edit->side != side || !edit->probing) return;
            // Cleared before the continuation runs, so that after a refusal the corrected text can
            // be committed again.
            edit->probing = false;
            // Typed on or moved the highlight meanwhile: the newer text waits
            // for its own Enter.
            if (r.location_effective_typed(side) != path.string()) return r.refresh();
            then(r, tab, side, path, outcome);
          })
      .detach();
}

void UiRoot::compare_location_commit(TabId tab, size_t side, const fs::path& path,
                                     const LocationProbeOutcome& outcome) {
  if (!outcome.is_dir) return location_refuse(side, outcome.is_dir.error());
  const bool other_file = outcome.other == RootKind::File;
  // The two sides must be of one kind. A folder against a file gives true == true and is refused
  // as kOtherIsFile; a file against a folder gives false == false and is refused as
  // kOtherIsFolder. Any other side that is not RootKind::File is held to the folder rule.
  if (*outcome.is_dir == other_file) return location_refuse(side, other_file ? kOtherIsFile : kOtherIsFolder);
  location_end_edit(true);
  compare_location_set_side(tab, side, path, outcome.resolved);
}

// Points one side of a compare tab at a new path. A typed commit arrives with its context already
// resolved and goes straight on, while a picked path arrives without one and is resolved in the
// background first. A tab that is gone or no longer compares is left alone.
void UiRoot::compare_location_set_side(TabId tab, size_t side, const fs::path& path,
                                       std::optional<app::SessionContext> resolved) {
  const app::Tab* t = find_tab(state, tab);
  if (!t || side > 1) return;
  const auto* compare = t->context.get<app::CompareSessionContext>();
  if (!compare) return;
  QuibraURI link = compare_link(*compare, side, path);
  if (resolved) return request_retarget(tab, link, std::move(resolved));
  app_->executor()
      .background<std::expected<app::SessionContext, std::string>>(
          [link](const base::CancellationToken&) -> std::expected<app::SessionContext, std::string> {
            auto context = app::SessionResolver::resolve(link);
            if (!context) return std::unexpected(context.error().message());
            return std::move(*context);
          },
          [self = weak_self, tab, link](std::expected<app::SessionContext, std::string> context) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            // When resolving fails the tab keeps its present pair and the user gets a warning.
            if (!context) return r.notify_user(plain_notice(context.error(), NoticeLevel::Warning));
            r.request_retarget(tab, link, std::move(*context));
          })
      .detach();
}

// Retargets at once when no edits would be lost; otherwise the link is parked in pending_retarget
// until the question about unsaved edits is settled.
void UiRoot::request_retarget(TabId tab, const QuibraURI& link, std::optional<app::SessionContext> resolved) {
  auto carry_out = [&] {
    if (resolved) return retarget_by_user(tab, link, *resolved);
    retarget_by_user(tab, link);
  };
  auto it = compare_tabs.find(tab);
  // Another tab, here or in another window, keeps the model and its edits.
  const bool shared = it != compare_tabs.end() && it->second.model && it->second.model.use_count() > 1;
  // A shared model outlives this tab's retarget, so dirty edits call for the question only when
  // this tab is the model's sole holder.
  if (shared || !tab_is_dirty(tab)) {
    carry_out();
  } else {
    pending_retarget = std::pair(tab, link);
    // The context is stored along with the link it was resolved for. Without a context the old one
    // is cleared, so an earlier request's context cannot linger beside the new link.
    if (resolved)
      pending_retarget_resolved = std::pair(link, std::move(*resolved));
    else
      pending_retarget_resolved.reset();
  }
  refresh();
}

void UiRoot::location_change(TabId tab, size_t side, RootKind mode) {
  if (!native_services) return;
  toolkit::PickOptions options;
  options.kind = mode == RootKind::File ? toolkit::PickOptions::Kind::OpenFiles
                                        : toolkit::PickOptions::Kind::OpenFolders;
  options.title = "Choose";
  options.accept_label = "Choose";
  options.multiple = false;
  native_services->pick_paths(options, [self = weak_self, tab, side, mode](
                                           std::optional<std::vector<fs::path>> paths) {
    auto root = self.upgrade();
    // Covers a root that is gone, a dismissed dialog and an empty choice alike. The tab is then
    // looked up again, as it may have closed while the dialog was up.
    if (!root || !paths || paths->empty()) return;
    UiRoot& r = root->get();
    const fs::path chosen = paths->front();
    const app::Tab* t = find_tab(r.state, tab);
    if (!t) return;
    if (t->context.get<app::CompareSessionContext>()) {
      // Whether the choice is a folder is the disk's to say: ask off the
      // interface thread.
      r.app_->executor()
          .background<fs::path>(
              [chosen, mode](const base::CancellationToken&) {
                std::error_code ec;
                // Archive mode still accepts a folder: only a choice that is not a directory is
                // turned into a file root. If the query fails, is_directory gives false, so the
                // path is treated as a file.
                if (mode == RootKind::Archive && !fs::is_directory(chosen, ec)) return explorer_view::file_root(chosen);
                return chosen;
              },
              [self, tab, side](fs::path path) {
                // No context is passed along, so compare_location_set_side resolves the link
                // itself in the background.
                if (auto again = self.upgrade()) again->get().compare_location_set_side(tab, side, path);
              })
          .detach();
    } else if (t->context.get<app::ExplorerContext>()) {
      r.app_->executor()
          .background<fs::path>([chosen](const base::CancellationToken&) { return explorer_view::dropped_root(chosen); },
                                [self, tab, side](fs::path root_path) {
                                  if (auto again = self.upgrade()) again->get().explorer_reroot_side(tab, side, root_path);
                                })
          .detach();
    } else if (t->context.get<app::RepositoryContext>()) {
      r.open_repository_at(chosen, std::nullopt);
    }
  });
}

// Opens the pair as an explore link, through the usual routing or in a tab of its own. The id is
// kept only when a tab resulted in this window, and the trace then names the new tab first and the
// originating one second.
void UiRoot::location_explore(TabId tab, std::optional<fs::path> left, std::optional<fs::path> right, bool new_tab) {
  const QuibraURI link{QuibraURI::Explore{std::move(left), std::move(right)}};
  std::optional<TabId> opened;
  if (!new_tab) {
    RouteOutcome outcome = open_uri_in_tab_from(link, false);
    if (auto* failed = std::get_if<RouteFailure>(&outcome))
      notify_user(plain_notice(failed->text, NoticeLevel::Warning));
    else if (auto* here = std::get_if<RouteHere>(&outcome))
      opened = here->tab;
  } else if (auto context = app::SessionResolver::resolve(link)) {
    opened = state.add_tab(link, std::move(*context));
  } else {
    // The context from the condition above is still in scope in this branch and holds the error.
    notify_user(plain_notice(context.error().message(), NoticeLevel::Warning));
  }
  if (opened) trace_seam(fmt::format("link_pair {} {}", opened->value, tab.value));
  refresh();
}

// Answers at once from the cache and never waits for the disk. The texts that are due for a read
// go to background tasks, and a refresh follows once an answer turns out different, so a caller
// may briefly see an outdated kind.
RootKind UiRoot::root_kind(const std::string& text) {
  const RootKind kind = root_facts.kind(text, RootFacts::Clock::now());
  for (std::string& queued : root_facts.take_queued()) {
    ++root_fact_reads;
    app_->executor()
        .background<RootKind>([queued](const base::CancellationToken&) { return RootKind::of(queued); },
                              [self = weak_self, queued](RootKind read) {
                                auto root = self.upgrade();
                                if (!root) return;
                                // Redraws only on a real change. Refreshing after every read would
                                // ask for the kinds again and could keep the window redrawing for
                                // nothing.
                                if (root->get().root_facts.fill(queued, read, RootFacts::Clock::now()))
                                  root->get().refresh();
                              })
        .detach();
  }
  return kind;
}

void RootFacts::touch(Entry& e) {
  // Splicing moves the node to the front without invalidating iterators, so e.order stays good and
  // no lookup is needed.
  order_.splice(order_.begin(), order_, e.order);
}

RootKind RootFacts::kind(const std::string& text, Clock::time_point now) {
  auto it = entries_.find(text);
  if (it == entries_.end()) {
    // Makes room before inserting, so the cache never grows past kCapacity. The back of order_ is
    // the text asked for longest ago, because each lookup moves its entry to the front.
    if (entries_.size() >= kCapacity) {
      // The map entry goes first because its key is read from the very list node that pop_back
      // destroys.
      entries_.erase(order_.back());
      order_.pop_back();
    }
    order_.push_front(text);
    // An unknown text counts as a folder until its first read arrives. With no read time set it is
    // stale at once and gets queued below.
    it = entries_.emplace(text, Entry{RootKind::Folder, std::nullopt, false, order_.begin()}).first;
  } else {
    touch(it->second);
  }
  Entry& e = it->second;
  const bool stale = !e.read_at || now - *e.read_at > kFresh;
  // The queued flag stays set until fill, so asking again on each frame while a read is under way
  // does not queue the text twice.
  if (stale && !e.queued) {
    e.queued = true;
    queued_.push_back(text);
  }
  return e.kind;
}

// Hands over the list and leaves an empty one behind, so each queued text is started once. The
// entries keep their queued flags until fill clears them.
std::vector<std::string> RootFacts::take_queued() { return std::exchange(queued_, {}); }

bool RootFacts::fill(const std::string& text, RootKind kind, Clock::time_point now) {
  auto it = entries_.find(text);
  if (it == entries_.end()) return false;  // dropped meanwhile
  Entry& e = it->second;
  // Compared before the overwrite. A first read that finds a folder reports no change, since the
  // entry began as one, and so causes no redraw.
  const bool changed = e.kind != kind;
  e.kind = kind;
  e.read_at = now;
  e.queued = false;
  return changed;
}

}  // namespace quibra::ui
