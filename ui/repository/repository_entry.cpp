// The ways into a repository tab: its state made on first draw with the
// open job, links and the folder dialog, queued selections, the restore
// record, compare sides seen as repositories, and the git chip.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/repo/refs.h"
#include "core/vfs/vfs_path.h"
#include "fmt/format.h"
#include "terminal/untrusted.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/message_view.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_jump.h"
#include "ui/repository/repository_view.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace wr = app::workbench_restore;
using app::TabId;
using core::repo::ObjectId;
using view::repo::RowId;

namespace {


// A fresh link number: the wall clock in nanoseconds mixed with the
// process id, so two programs started at once still differ.
std::uint64_t fresh_link() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 gives a negative count, which is taken as 0.
  const std::uint64_t clock = ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
  // The process id lands in the upper 32 bits, so two processes that read the same nanosecond
  // still get different numbers.
  return clock ^ (static_cast<std::uint64_t>(::getpid()) << 32);
}

// Two lower-case digits per byte, with a leading zero where needed: a byte of 10 becomes "0a".
std::string full_hex(const ObjectId& id) {
  std::string out;
  out.reserve(40);
  for (std::uint8_t b : id) out += fmt::format("{:02x}", b);
  return out;
}

// The first folder from `path` up that holds a ".git" entry.
std::optional<fs::path> work_tree_root_of(const fs::path& path) {
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    if (core::repo::is_worktree_root(at)) return at;
    // The parent of "/" is "/" itself, so without this stop an absolute path with no repository
    // above it would loop for good. A relative path ends by becoming empty instead.
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

Notice repository_warning(std::string message) {
  Notice n;
  n.kind = NoticeKind::Git;
  n.level = NoticeLevel::Warning;
  n.message = std::move(message);
  return n;
}

// Reduces the worktrees to the main mark and the full hash of the head. A worktree without a head
// id keeps the default head.
std::vector<Worktree> follower_worktrees(const std::vector<core::repo::Worktree>& from) {
  std::vector<Worktree> out;
  for (const auto& w : from) {
    Worktree t;
    t.main = w.is_main;
    if (w.head_id) t.head = full_hex(*w.head_id);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

std::string repository_full_hex(const ObjectId& id) { return full_hex(id); }

// These fields are copies, so they go stale until this runs again after the panel or the
// repository changes. repository_opened calls it once s.repository is set; called earlier, it
// would leave toolbar.open false.
void repository_sync_follower_fields(RepositoryTabState& s) {
  s.worktrees = follower_worktrees(s.panel.worktrees);
  s.caption_summary = s.panel.caption_summary();
  s.toolbar.open = s.repository != nullptr;
}

// The returned function holds the line and not the wake itself, so a worker that keeps it does not
// keep a closed tab's wake alive. Calls made while a task is already posted are merged into that
// one task.
std::function<void()> RepositoryWake::callback(const std::shared_ptr<RepositoryWake>& wake) {
  return [line = wake->line] {
    if (line->pending.exchange(true)) return;
    line->post([line] {
      // Cleared before on_wake runs, so that a call arriving during on_wake posts a new task and
      // is not lost.
      line->pending.store(false);
      if (auto target = line->target.lock(); target && target->on_wake) target->on_wake();
    });
  };
}

// --- the state and its open job ---

void UiRoot::ensure_repository_tab(TabId tab, const fs::path& path, const std::optional<std::string>& select) {
  // Runs in full the first time a tab is seen; later calls go straight to the ticker, which starts
  // once.
  if (!repository_tabs.contains(tab)) {
    RepositoryRestoreBits bits;
    // Taking the node out of the map means the restored bits are used once and do not linger
    // beside the live state.
    if (auto node = repository_restore_bits.extract(tab)) bits = std::move(node.mapped());
    // Background answers carry this number. If the tab's state has been replaced by the time one
    // arrives, the numbers differ and the answer is dropped.
    const std::uint64_t generation = ++repository_generation_counter;

    RepositoryTabState s;
    s.path = path;
    s.link_select = select;
    s.generation = generation;
    s.panel = view::repo::RepositoryPanel(path);
    // The tip itself comes through the pending selection, once names are read.
    if (bits.filter_tip || bits.first_parent)
      s.panel.set_filter(view::repo::HistoryFilter{std::nullopt, {}, bits.first_parent});
    s.follower = bits.link.value_or(fresh_link());
    // A selection from the link wins over the restored one, and a restored filter tip on the next
    // line replaces both. The "filter:" prefix tells repository_apply_select to filter the history
    // by that name and not merely select it.
    s.pending_select = select ? select : bits.select;
    if (bits.filter_tip) s.pending_select = "filter:" + *bits.filter_tip;

    s.walker_wake = std::make_shared<RepositoryWake>();
    s.walker_wake->line->post = app_->executor().foreground_poster();
    // The line refers to its wake weakly, as callback's lock shows, so the two do not keep each
    // other alive.
    s.walker_wake->line->target = s.walker_wake;
    s.walker_wake->on_wake = [self = weak_self, tab, generation] {
      if (auto root = self.upgrade()) root->get().repository_wake(tab, generation);
    };
    // The state is in the map before the job starts, because repository_opened looks it up there
    // and ignores an answer for a tab it cannot find.
    repository_tabs.emplace(tab, std::move(s));

    app_->executor()
        .background<base::IoResult<std::shared_ptr<const core::repo::Repository>>>(
            [path, hook = repository_read_hook](const base::CancellationToken&) {
              if (hook) hook("open");
              return core::repo::Repository::open(path);
            },
            [self = weak_self, tab, generation](base::IoResult<std::shared_ptr<const core::repo::Repository>> opened) {
              if (auto root = self.upgrade()) root->get().repository_opened(tab, generation, std::move(opened));
            })
        .detach();
  }
  ensure_fetch_ticker();
}

void UiRoot::repository_opened(TabId tab, std::uint64_t generation,
                               base::IoResult<std::shared_ptr<const core::repo::Repository>> opened) {
  auto it = repository_tabs.find(tab);
  // The tab may have gone, or come back with a new state, while the repository was being opened.
  if (it == repository_tabs.end() || it->second.generation != generation) return;
  RepositoryTabState& s = it->second;
  if (opened) {
    const core::repo::RepositoryInfo& info = (*opened)->info();
    // A repository without a work tree is shown under its git folder. The panel made on first draw
    // had only the path it was given, so it is replaced here, and its filter is carried over to
    // keep the restored first-parent setting.
    view::repo::RepositoryPanel panel(info.work_tree.empty() ? info.git_dir : info.work_tree);
    panel.set_filter(s.panel.filter);
    s.panel = std::move(panel);
    s.repository = std::move(*opened);
    s.load_error.reset();
    repository_sync_follower_fields(s);
    // The pending selection is not applied here, since it needs the names that this read brings
    // in.
    repository_refresh_refs(tab);
  } else {
    // s.repository stays null, so repository_queue_select goes on parking selections in
    // pending_select.
    s.load_error = repository_shown_text(opened.error().message);
  }
  refresh();
}

// --- opening a folder ---

RouteOutcome UiRoot::open_repository_uri(const fs::path& path, const std::optional<std::string>& select) {
  // The link is made from the repository's root, so folders inside one repository lead to the same
  // link: /a/repo/src/../lib becomes /a/repo/lib and then /a/repo if that holds the ".git" entry.
  // Without one above it, the given folder itself is used.
  const fs::path given = path.lexically_normal();
  const fs::path root = work_tree_root_of(given).value_or(given);
  const app::QuibraURI link{app::QuibraURI::Repo{root, std::nullopt}};
  bool queued_elsewhere = false;
  if (select)
    if (auto found = shell->find_tab_elsewhere(link, this)) {
      // The tab is in another window, whose own root must hold the selection. The flag then keeps
      // the code after the routing from queueing it a second time.
      found->root->repository_queue_select(found->tab, *select);
      queued_elsewhere = true;
    }
  RouteOutcome outcome = open_uri_anywhere(link);
  if (const auto* here = std::get_if<RouteHere>(&outcome); here && select && !queued_elsewhere)
    repository_queue_select(here->tab, *select);
  return outcome;
}

void UiRoot::open_repository_at(const fs::path& path, const std::optional<std::string>& select) {
  const RouteOutcome outcome = open_repository_uri(path, select);
  if (const auto* failed = std::get_if<RouteFailure>(&outcome)) notify_user(repository_warning(failed->text));
  refresh();
}

void UiRoot::open_repository_dialog() {
  const std::shared_ptr<toolkit::NativeServices> services = shell->native_services;
  if (!services) {
    notify_user(repository_warning("Could not open the folder dialog: no folder dialog on this desktop"));
    return refresh();
  }
  toolkit::PickOptions options;
  options.kind = toolkit::PickOptions::Kind::OpenFolders;
  options.title = "Open Repository";
  options.multiple = false;
  // The picker may outlive the window: the answer finds the root view, if
  // it is still there.
  services->pick_paths(options, [self = weak_self](std::optional<std::vector<fs::path>> picked) {
    // No answer or an empty list changes nothing and shows no message.
    if (!picked || picked->empty()) return;
    auto root = self.upgrade();
    if (!root) return;
    UiRoot& r = root->get();
    const fs::path& folder = picked->front();
    // Checked before opening, so a folder outside a repository gives a warning and not a tab that
    // fails to load. A folder deep inside one is fine, as open_repository_at climbs to the root
    // itself.
    if (work_tree_root_of(folder.lexically_normal()))
      return r.open_repository_at(folder, std::nullopt);
    r.notify_user(repository_warning(fmt::format("{} is not inside a git repository", folder.string())));
    r.refresh();
  });
}

// --- selections ---

void UiRoot::repository_queue_select(TabId tab, std::string text) {
  // Where the text waits depends on how far the tab has come. Before its first draw it goes to the
  // restore bits, which ensure_repository_tab picks up; while the repository or its names are
  // still being read it goes to pending_select; after that it is applied at once. A newer text
  // replaces one still waiting.
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) {
    repository_restore_bits[tab].select = std::move(text);
    return;
  }
  RepositoryTabState& s = it->second;
  if (!s.repository || s.refs_running) {
    s.pending_select = std::move(text);
    return;
  }
  repository_apply_pending_select(tab, std::move(text));
}

void UiRoot::repository_apply_pending_select(TabId tab, std::string text) {
  // True can come only from the filter path, which hands back set_filter's result; the walk
  // through history is then started again. A plain selection returns false and leaves the walker
  // running.
  if (repository_apply_select(tab, std::move(text))) {
    auto it = repository_tabs.find(tab);
    if (it != repository_tabs.end() && it->second.walker) repository_restart_walker(tab);
  }
}

bool UiRoot::repository_apply_select(TabId tab, std::string text) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return false;
  RepositoryTabState& s = it->second;
  // "filter:main" sets focus and leaves "main" as the rest. A bare "filter:" leaves an empty rest
  // and returns false below, though it has by then cancelled a resolve still running.
  const bool focus = text.size() > 6 && text.starts_with("filter:");
  std::string rest = focus ? text.substr(7) : text;
  // A newer selection wins over a resolve still running.
  s.resolving_select.reset();
  if (!s.repository || rest.empty()) return false;
  // Names already read are answered without touching the disk. Other text, such as a hash or
  // "main~3", goes to the background job below.
  if (auto id = s.panel.refs.target_of(rest)) return repository_select_resolved(tab, rest, *id, focus);

  // Any revision text: ":/text" walks the whole history, so not here.
  s.resolving_select = text;
  app_->executor()
      .background<std::optional<ObjectId>>(
          [repo = s.repository, rest, hook = repository_read_hook](const base::CancellationToken&) {
            if (hook) hook("resolve");
            auto id = repo->resolve(rest);
            return id ? std::optional<ObjectId>(*id) : std::nullopt;
          },
          [self = weak_self, tab, generation = s.generation, text, focus](std::optional<ObjectId> id) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            auto at = r.repository_tabs.find(tab);
            // All three must still hold: the tab is there, its state is the same one, and no newer
            // selection has cleared or replaced the text.
            if (at == r.repository_tabs.end() || at->second.generation != generation ||
                at->second.resolving_select != text)
              return;
            at->second.resolving_select.reset();
            // Text that names no commit leaves the selection as it was.
            if (!id) return;
            // The caller got its false long ago, so this callback restarts the walker itself. A
            // filter set here is named by the short hash and not by the text that was typed.
            if (r.repository_select_resolved(tab, core::repo::short_hash(*id), *id, focus) && at->second.walker)
              r.repository_restart_walker(tab);
            r.refresh();
          })
      .detach();
  return false;
}

// The tab must be in repository_tabs, since at() throws otherwise; both callers have just found
// it. The result is true only when a focus changed the filter, which is how callers know to
// restart the walker.
bool UiRoot::repository_select_resolved(TabId tab, const std::string& name, const ObjectId& id, bool focus) {
  RepositoryTabState& s = repository_tabs.at(tab);
  view::repo::RepositoryPanel& panel = s.panel;
  // Only the name and tip change; the first-parent setting is kept.
  if (focus) return panel.set_filter(view::repo::HistoryFilter{name, id, panel.filter.first_parent});

  std::optional<std::size_t> worktree;
  for (std::size_t i = 0; i < panel.worktrees.size() && !worktree; ++i) {
    const core::repo::Worktree& w = panel.worktrees[i];
    const auto* on = std::get_if<core::repo::HeadState::OnBranch>(&w.head.value);
    // A worktree matches by its name, its path or the branch it has checked out, and the first
    // match wins. So "main" selects the worktree that is on main rather than main's commit.
    if (w.name == name || w.path == fs::path(name) || (on && on->branch == name)) worktree = i;
  }
  if (worktree) {
    bool selected = false;
    // The worktree's row in the reference list is preferred, so that the tree marks it too. The
    // history row is used when the list has no such row.
    for (const view::repo::RefRow& row : panel.ref_rows)
      if (const auto* w = std::get_if<view::repo::RefRow::Worktree>(&row.value); w && w->worktree == *worktree) {
        s.tree_selected = panel.ref_key(row);
        panel.select_ref(row, false);
        selected = true;
        break;
      }
    if (!selected) panel.select(RowId{RowId::Worktree{*worktree}}, false);
  } else {
    panel.select(RowId{RowId::Commit{id}}, false);
  }
  if (panel.selection)
    if (auto row = panel.reveal_row(*panel.selection))
      if (auto shown = panel.display_of(*row)) {
        const float row_h = std::max(s.history_row_height, 1.0f);
        // Puts the row in the middle of the page. With rows 20 high and 11 to a page, row 50 gives
        // 1000 - 0.5 * (220 - 20) = 900, so the offset is -900. Row 2 gives -60, which the next
        // line holds at 0 so the list does not scroll above its top.
        const float centred = float(*shown) * row_h - 0.5f * (float(s.history_page_rows) * row_h - row_h);
        s.history_scroll.state().offset.y = -std::max(centred, 0.0f);
      }
  repository_update_detail(tab);
  return false;
}

// --- restore ---

std::expected<TabId, std::string> UiRoot::open_repository_with_restore(const fs::path& path,
                                                                       const std::optional<std::string>& select,
                                                                       RepositoryRestoreBits bits) {
  // Here the restored selection wins and the argument only fills a gap.
  if (!bits.select) bits.select = select;
  // The link carries no selection; it travels in the bits instead.
  const RouteOutcome outcome = open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Repo{path, std::nullopt}}, true);
  if (const auto* failed = std::get_if<RouteFailure>(&outcome)) return std::unexpected(failed->text);
  const auto* here = std::get_if<RouteHere>(&outcome);
  // The caller needs a tab of this window, so a route that ends elsewhere counts as a failure.
  if (!here) return std::unexpected(std::string("the tab did not open in this window"));
  // A tab that already has its state will not read the bits again, so they would only lie there
  // and go stale. For a new tab they wait for the first draw.
  if (repository_tabs.contains(here->tab))
    repository_restore_bits.erase(here->tab);
  else
    repository_restore_bits.insert_or_assign(here->tab, std::move(bits));
  return here->tab;
}

// A tab that has been drawn is described by its live state. One that has not is described by its
// link, with the waiting restore bits laid over it, so saving before the first draw loses neither.
wr::TabRestore UiRoot::repository_tab_restore(TabId tab) const {
  wr::TabRestore::Repository out;
  if (auto it = repository_tabs.find(tab); it != repository_tabs.end()) {
    const RepositoryTabState& s = it->second;
    const view::repo::RepositoryPanel& panel = s.panel;
    out.path = core::vfs::lossy_text(s.path.native());
    std::optional<std::string> select;
    if (panel.selection) {
      if (const auto* commit = std::get_if<RowId::Commit>(&panel.selection->value)) {
        // A commit is saved by a branch name if one points at it, else by a tag, else by its full
        // hash. A saved branch name is looked up afresh on restore, so it follows the branch if it
        // has moved.
        for (const auto& b : panel.refs.branches)
          if (b.id == commit->id) {
            select = b.name;
            break;
          }
        if (!select)
          for (const auto& t : panel.refs.tags)
            if (t.id == commit->id) {
              select = t.name;
              break;
            }
        if (!select) select = full_hex(commit->id);
      } else {
        const std::size_t index = std::visit(
            [](const auto& v) -> std::size_t {
              // A kind of row with no index counts as 0, the first worktree.
              if constexpr (requires { v.index; }) return v.index;
              else return 0;
            },
            panel.selection->value);
        if (index < panel.worktrees.size()) select = panel.worktrees[index].name;
      }
    }
    // Empty text selects nothing in repository_apply_select, so it is saved as no selection.
    if (select && select->empty()) select.reset();
    out.select = std::move(select);
    out.filter_tip = panel.filter.tip;
    out.first_parent = panel.filter.first_parent;
    out.link = s.follower;
    return wr::TabRestore{std::move(out)};
  }
  const RepositoryRestoreBits* bits = nullptr;
  if (auto b = repository_restore_bits.find(tab); b != repository_restore_bits.end()) bits = &b->second;
  if (auto index = state.tabs().index_of(tab))
    if (const auto* repo = state.tabs().tabs()[*index].link.get<app::QuibraURI::Repo>()) {
      out.path = core::vfs::lossy_text(repo->path.native());
      out.select = repo->select;
    }
  if (bits) {
    // Bits without a selection leave the link's own in place.
    if (bits->select) out.select = bits->select;
    out.link = bits->link;
    out.filter_tip = bits->filter_tip;
    out.first_parent = bits->first_parent;
  }
  return wr::TabRestore{std::move(out)};
}

// --- compare sides, captions, heads ---

std::optional<RepositoryTarget> UiRoot::repository_target_of_side(std::string_view text) {
  const core::vfs::VfsPath location = core::vfs::VfsPath::from_host(fs::path(std::string(text)));
  std::optional<fs::path> host;
  std::optional<std::string> revision;
  for (const core::vfs::VfsSegment& segment : location.segments()) {
    if (const auto* h = segment.as_host()) host = h->path;
    else if (const auto* r = segment.as_revision()) revision = r->rev;
    else return std::nullopt;
  }
  if (!host) return std::nullopt;
  auto root = work_tree_root_of(host->lexically_normal());
  if (!root) return std::nullopt;
  return RepositoryTarget{*root, revision, RepositoryTarget::Side::Left};
}

namespace repository_jump {

std::vector<RepositoryTarget> resolve_targets(const std::optional<std::string>& left,
                                              const std::optional<std::string>& right) {
  std::vector<RepositoryTarget> out;
  const std::pair<const std::optional<std::string>*, RepositoryTarget::Side> sides[] = {
      {&left, RepositoryTarget::Side::Left}, {&right, RepositoryTarget::Side::Right}};
  for (const auto& [text, side] : sides) {
    if (!*text) continue;
    auto target = UiRoot::repository_target_of_side(**text);
    if (!target) continue;
    // Two sides in one repository give a single target. The left one is handled first, so its
    // revision is kept and the right one's is dropped.
    if (std::any_of(out.begin(), out.end(), [&](const RepositoryTarget& t) { return t.root == target->root; }))
      continue;
    target->side = side;
    out.push_back(std::move(*target));
  }
  return out;
}

}  // namespace repository_jump

std::map<TabId, std::string> UiRoot::repository_caption_summaries() const {
  std::map<TabId, std::string> out;
  for (const auto& [tab, s] : repository_tabs)
    if (auto summary = s.panel.caption_summary()) out.emplace(tab, std::move(*summary));
  return out;
}

// Answers at once with what is stored, even if it is old, and starts a read when needed. The first
// call for a path therefore gives nothing, and the branch appears once store has run. The reading
// mark keeps repeated calls from starting a second read.
std::optional<std::string> RepoHeads::of(const fs::path& path, Clock::time_point now) {
  Entry& e = entries_[path.lexically_normal()];
  const bool fresh = e.read_at && now - *e.read_at < kFresh;
  if (!fresh && !e.reading && read) {
    e.reading = true;
    read(path.lexically_normal());
  }
  return e.branch;
}

// An empty branch is stored with its time as well, so a folder that is no worktree is not read
// again until kFresh has passed.
void RepoHeads::store(const fs::path& path, std::optional<std::string> branch, Clock::time_point now) {
  Entry& e = entries_[path.lexically_normal()];
  e.read_at = now;
  e.branch = std::move(branch);
  e.reading = false;
  if (entries_.size() > kMostEntries)
    std::erase_if(entries_, [&](const auto& entry) {
      return !entry.second.reading && (!entry.second.read_at || now - *entry.second.read_at >= kFresh);
    });
}

void UiRoot::install_repository_heads() {
  repository_heads.read = [self = weak_self, this](const fs::path& path) {
    app_->executor()
        .background<std::optional<std::string>>(
            [path](const base::CancellationToken&) -> std::optional<std::string> {
              if (!core::repo::is_worktree_root(path)) return std::nullopt;
              return core::repo::checked_out(path);
            },
            [self, path](std::optional<std::string> branch) {
              auto root = self.upgrade();
              if (!root) return;
              UiRoot& r = root->get();
              // Compared before store overwrites the old branch. An answer that changes nothing
              // causes no redraw.
              const bool changed = r.repository_heads.of_cached(path) != branch;
              r.repository_heads.store(path, std::move(branch), r.now());
              if (changed) r.refresh();
            })
        .detach();
  };
}

// Unlike of, this starts no read and adds no entry.
std::optional<std::string> RepoHeads::of_cached(const fs::path& path) const {
  auto it = entries_.find(path.lexically_normal());
  return it == entries_.end() ? std::nullopt : it->second.branch;
}

toolkit::AnyElement UiRoot::git_chip(toolkit::ElementId id, std::string branch, fs::path folder, float text_size) {
  using namespace toolkit;
  const Theme& theme = theme_of(*window_);
  const float size = 0.8f * text_size;
  WeakEntity<UiRoot> self = weak_self;
  return into_any(
      div().id(std::move(id)).flex_row().items_center().gap(px(3)).pad_x(px(4)).rounded(4)
          .bg(theme.colors.secondary_background).text_size(px(size)).whitespace_nowrap().cursor_pointer()
          .hover([c = theme.colors.secondary_hover](StyleBuilder& b) { b.bg(c); })
          .on_mouse_down(MouseButton::Left,
                         [self, folder](const MouseDownEvent&, Window& w) {
                           // Keeps the press from also acting on the element the chip sits in.
                           w.stop_propagation();
                           if (auto root = self.upgrade()) root->get().open_repository_at(folder, std::nullopt);
                         })
          .child(svg_asset("icons/git-branch.svg").color(theme.colors.muted_foreground).size(px(size)))
          .child(text("git").font_weight(600))
          .child(div().child(std::move(branch))));
}

}  // namespace quibra::ui
