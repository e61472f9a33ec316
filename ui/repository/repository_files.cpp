// The detail pane: what the selection changes, its changed files, and a
// click on a file, which shows that file's change in the follower, or the
// two whole sides with the file revealed where one side lacks it.
#include "ui/repository/repository_files.h"

#include <algorithm>

#include "core/vfs/vfs_path.h"
#include "fmt/format.h"
#include "terminal/untrusted.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/selectable_text.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_view.h"
#include "view/repo_texts.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;
using view::repo::RowId;
namespace fs = std::filesystem;

std::string repository_full_hex(const core::repo::ObjectId& id);

namespace {

constexpr std::size_t kShownFiles = 500;
constexpr std::size_t kShownLine = 1000;
constexpr const char* kNoDetail = "Select a commit, a branch or a worktree to see its change.";

std::optional<std::size_t> worktree_of(const RowId& row) {
  if (const auto* w = std::get_if<RowId::Worktree>(&row.value)) return w->index;
  if (const auto* w = std::get_if<RowId::Staged>(&row.value)) return w->index;
  if (const auto* w = std::get_if<RowId::Unstaged>(&row.value)) return w->index;
  return std::nullopt;
}

const core::repo::Worktree* worktree_at(const view::repo::RepositoryPanel& panel, const fs::path& folder) {
  for (const core::repo::Worktree& w : panel.worktrees)
    if (w.path == folder) return &w;
  return nullptr;
}

// The message's lines, each made one printable line.
std::string shown_note(std::string_view note) {
  std::string out;
  for (std::size_t start = 0; start <= note.size();) {
    const std::size_t end = std::min(note.find('\n', start), note.size());
    if (!out.empty() || start > 0) out += '\n';
    out += terminal::untrusted::one_line(note.substr(start, end - start), kShownLine);
    start = end + 1;
  }
  return out;
}

}  // namespace

namespace repository_view {

std::optional<Detail> uncommitted_detail(const view::repo::RepositoryPanel& panel, const RowId& selection) {
  const std::optional<std::size_t> index = worktree_of(selection);
  if (!index || *index >= panel.worktrees.size()) return std::nullopt;
  const core::repo::Worktree& worktree = panel.worktrees[*index];
  static const core::repo::WorktreeStatus kUnread;
  const core::repo::WorktreeStatus* read = panel.status_of(worktree.path);
  const core::repo::WorktreeStatus& status = read ? *read : kUnread;

  const bool staged = !std::holds_alternative<RowId::Unstaged>(selection.value);
  const bool unstaged = !std::holds_alternative<RowId::Staged>(selection.value);
  Detail d;
  if (staged)
    for (auto& [path, kind] : status.staged_files())
      d.files.push_back(DetailFile{std::move(path), std::string(1, kind.code()), DetailFile::Stage::Staged});
  if (unstaged)
    for (auto& [path, kind] : status.unstaged_files())
      d.files.push_back(DetailFile{std::move(path), std::string(1, kind.code()), DetailFile::Stage::Unstaged});

  std::string summary;
  if (!unstaged) {
    d.title = "Staged changes";
    summary = view::repo::summarize_staged(status);
    d.note = "The index of this worktree against its HEAD: what the next commit records.";
  } else if (!staged) {
    d.title = "Unstaged changes";
    summary = view::repo::summarize_unstaged(status);
    d.note = "The files of this worktree against its index; the follower shows them live.";
  } else {
    d.title = "Uncommitted changes";
    summary = view::repo::summarize(status);
    d.note = "The working copy of this worktree against its HEAD; the follower shows it live.";
  }
  d.meta = fmt::format("{} · {}", worktree.name, summary);
  d.worktree = worktree.path;
  d.selection = selection;
  return d;
}

std::optional<std::string> side_uri(const fs::path& repository, const ComparedSide& side,
                                    const std::optional<std::string>& path) {
  using core::vfs::VfsSegment;
  std::string text;
  std::vector<VfsSegment> meant;
  if (const auto* c = std::get_if<ComparedSide::Commit>(&side.value)) {
    const std::string id = repository_full_hex(c->id);
    text = path ? fmt::format("{}@{}:{}", repository.string(), id, *path) : fmt::format("{}@{}", repository.string(), id);
    meant = {VfsSegment::host(repository), VfsSegment::revision(id, path.value_or(""))};
  } else if (const auto* i = std::get_if<ComparedSide::Index>(&side.value)) {
    text = path ? fmt::format("{}@:{}", i->path.string(), *path) : fmt::format("{}@:", i->path.string());
    meant = {VfsSegment::host(i->path), VfsSegment::revision(":", path.value_or(""))};
  } else if (const auto* w = std::get_if<ComparedSide::WorkingCopy>(&side.value)) {
    const fs::path at = path ? w->path / *path : w->path;
    text = at.string();
    meant = {VfsSegment::host(at)};
  } else {
    return std::nullopt;
  }
  // The text is all a compare tab gets: it must name this place again.
  if (core::vfs::VfsPath::from_host(fs::path(text)).segments() != meant) return std::nullopt;
  return text;
}

}  // namespace repository_view

namespace repository_files {

std::optional<FileSides> file_sides(const view::repo::RepositoryPanel& panel, const Detail& detail,
                                    const DetailFile& file) {
  FileSides out;
  if (file.stage != DetailFile::Stage::None) {
    if (!detail.worktree) return std::nullopt;
    const core::repo::Worktree* w = worktree_at(panel, *detail.worktree);
    if (!w) return std::nullopt;
    if (file.stage == DetailFile::Stage::Staged) {
      out.left = w->head_id ? ComparedSide{ComparedSide::Commit{*w->head_id}} : ComparedSide{ComparedSide::Empty{}};
      out.right = ComparedSide{ComparedSide::Index{w->path}};
    } else {
      out.left = ComparedSide{ComparedSide::Index{w->path}};
      out.right = ComparedSide{ComparedSide::WorkingCopy{w->path}};
    }
  } else {
    const auto* commit = std::get_if<RowId::Commit>(&detail.selection.value);
    if (!commit) return std::nullopt;
    const std::optional<std::size_t> row = panel.row_index(detail.selection);
    if (!row || *row >= panel.rows.size()) return std::nullopt;
    const auto* info = std::get_if<core::repo::CommitInfo>(&panel.rows[*row].kind.value);
    if (!info) return std::nullopt;
    out.left = info->parents.empty() ? ComparedSide{ComparedSide::Empty{}}
                                     : ComparedSide{ComparedSide::Commit{info->parents.front()}};
    out.right = ComparedSide{ComparedSide::Commit{commit->id}};
  }
  // One side lacks the file, or it moved: the whole sides show where.
  out.open_files = file.status != "?" && file.status != "A" && file.status != "D" && file.status != "R";
  return out;
}

}  // namespace repository_files

std::optional<FileSides> UiRoot::repository_file_target(TabId tab, const DetailFile& file) const {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.detail) return std::nullopt;
  return repository_files::file_sides(it->second.panel, *it->second.detail, file);
}

void UiRoot::repository_file_clicked(TabId tab, std::size_t index, bool twice) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.detail || index >= it->second.detail->files.size()) return;
  const RepositoryTabState& st = it->second;
  const DetailFile file = st.detail->files[index];
  const std::optional<FileSides> sides = repository_file_target(tab, file);
  if (!sides) return;
  std::optional<std::string> left, right, reveal;
  if (sides->open_files) {
    left = repository_view::side_uri(st.path, sides->left, file.path);
    right = repository_view::side_uri(st.path, sides->right, file.path);
  }
  if (!left || !right) {
    // The whole sides, also when a file's own location would not read back.
    left = repository_view::side_uri(st.path, sides->left);
    right = repository_view::side_uri(st.path, sides->right);
    reveal = file.path;
  }
  if (!left || !right) return;
  const app::QuibraURI uri{app::QuibraURI::Compare{*left, *right}};
  const FollowerEntry entry = st.follower;
  if (twice) repository_open_follower_on(tab, std::pair{*left, *right});
  else repository_follow_uri(tab, uri);

  for (const auto& [follower, followed] : follower_tabs) {
    if (followed != entry || !state.tabs().index_of(follower)) continue;
    if (reveal) repository_reveals.insert_or_assign(follower, RepositoryReveal{uri, *reveal});
    else repository_reveals.erase(follower);
    break;
  }
  refresh();
}


// --- the pane ---

AnyElement UiRoot::repository_detail(TabId tab, float height, float files_width) {
  const GlobalTheme& global = theme::global(window().app());
  const Theme& theme = global.active;
  const Rgba background = repository_background(global);
  const Rgba dim = theme.colors.muted_foreground;
  const float s = effective_zoom();
  auto it = repository_tabs.find(tab);
  const auto pad_right = [](const ScrollHandle& h, float base) { return base + (h.max_offset().y > 0 ? 10.0f : 0.0f); };

  if (it == repository_tabs.end() || !it->second.detail) {
    ScrollHandle handle = it != repository_tabs.end() ? it->second.detail_scroll : scroll_handle({"repo-detail", tab.value});
    Div column = div().id("repo-detail-scroll").flex_col().size_full().overflow_y_scroll().track_scroll(handle)
                     .pt(rems(0.5f)).pb(rems(0.5f)).pl(px(12 * s)).pr(px(pad_right(handle, 12)))
                     .text_size(px(12 * s)).text_color(dim).child(std::string(kNoDetail));
    return into_any(div().id("repo-detail").relative().flex_none().w_full().h(px(height)).bg(background)
                        .child(std::move(column))
                        .child(scroll_chrome_with(ScrollAreaId{"repo-detail", tab.value}, handle, {})));
  }
  RepositoryTabState& st = it->second;
  const Detail& d = *st.detail;
  WeakEntity<UiRoot> self = weak_self;

  // The message column.
  Div meta = div().flex_row().flex_wrap().items_center().gap_x(px(6 * s)).gap_y(px(3 * s));
  meta.child(div().text_size(px(11.5f * s)).text_color(dim)
                 .child(selectable_text(repository_shown_text(d.meta)).id("repo-detail-meta")));
  if (d.hash) {
    meta.child(div().id("repo-detail-hash").rounded(3).pad_x(rems(0.25f)).text_size(px(11.5f * s)).text_color(dim)
                   .cursor_pointer().whitespace_nowrap()
                   .hover([bg = theme.colors.secondary_hover, fg = theme.colors.foreground](StyleBuilder& b) {
                     b.bg(bg).text_color(fg);
                   })
                   .tooltip([](Window& w) { return into_any(tooltip_content(w, "Copy the full hash")); })
                   .on_mouse_down(MouseButton::Left,
                                  [self, tab, hash = *d.hash](const MouseDownEvent&, Window& w) {
                                    w.platform().write_to_clipboard(ClipboardItem{hash, {}});
                                    auto root = self.upgrade();
                                    if (!root) return;
                                    UiRoot& r = root->get();
                                    if (auto at = r.repository_tabs.find(tab); at != r.repository_tabs.end() && at->second.detail)
                                      at->second.detail->copied = true;
                                    r.refresh();
                                  })
                   .child(d.copied ? std::string("copied") : d.hash->substr(0, 7)));
  }
  if (auto row = st.panel.row_index(d.selection); row && *row < st.panel.rows.size())
    for (const view::repo::Chip& chip : st.panel.rows[*row].chips) meta.child(repository_chip(chip, background, 2));

  Div message = div().id("repo-detail-scroll").flex_col().flex_1().min_w(px(0)).h_full().overflow_y_scroll()
                    .track_scroll(st.detail_scroll).gap(rems(0.25f)).pt(rems(0.5f)).pb(rems(0.5f)).pl(px(12 * s))
                    .pr(px(pad_right(st.detail_scroll, 12)));
  message.child(div().font_weight(600).text_size(px(12.5f * s)).text_color(theme.colors.foreground)
                    .child(selectable_text(repository_shown_text(d.title)).id("repo-detail-title")));
  message.child(std::move(meta));
  if (d.note)
    message.child(div().text_size(px(11.5f * s)).text_color(dim)
                      .child(selectable_text(shown_note(*d.note)).id("repo-detail-note")));
  Div message_box = div().relative().flex_1().min_w(px(0)).h_full();
  message_box.child(std::move(message));
  message_box.child(scroll_chrome_with(ScrollAreaId{"repo-detail", tab.value}, st.detail_scroll, {}));

  // The files column.
  const bool grouped = std::holds_alternative<RowId::Worktree>(d.selection.value);
  const bool hover_live = scroll_hover_live(ScrollAreaId{"repo-detail-files", tab.value});
  Div files = div().id("repo-detail-files").flex_col().size_full().overflow_y_scroll().track_scroll(st.detail_files_scroll)
                  .pt(rems(0.5f)).pb(rems(0.5f)).pl(px(8 * s)).pr(px(pad_right(st.detail_files_scroll, 8)))
                  .font_family(content_monospace_face()).text_size(px(11.5f * s));
  const std::size_t shown = std::min(d.files.size(), kShownFiles);
  for (std::size_t i = 0; i < shown; ++i) {
    const DetailFile& f = d.files[i];
    if (grouped && (i == 0 || d.files[i - 1].stage != f.stage))
      files.child(div().font_family(theme.font_family).text_color(dim).when(i > 0, [&](Div& h) { h.pt(px(4 * s)); })
                      .child(f.stage == DetailFile::Stage::Staged ? "Staged" : "Unstaged"));
    Div row = div().id(ElementId("repo-detail-file", i)).flex_row().items_center().gap(rems(0.5f)).cursor_pointer();
    if (hover_live) row.hover([c = theme.colors.secondary_hover](StyleBuilder& b) { b.bg(c); });
    row.child(div().flex_none().w(px(12 * s)).text_color(dim).child(terminal::untrusted::one_line(f.status, 1)));
    row.child(div().flex_1().min_w(px(0)).truncate().text_color(theme.colors.foreground)
                  .child(terminal::untrusted::one_line(f.path, kShownLine)));
    row.on_mouse_down(MouseButton::Left, [self, tab, i](const MouseDownEvent& e, Window&) {
      if (auto root = self.upgrade()) root->get().repository_file_clicked(tab, i, e.click_count > 1);
    });
    if (d.worktree)
      row.on_mouse_down(MouseButton::Right,
                        [self, tab, worktree = *d.worktree, f](const MouseDownEvent& e, Window&) {
                          if (auto root = self.upgrade())
                            root->get().repository_file_menu(tab, worktree, f.path, f.stage == DetailFile::Stage::Staged,
                                                             f.status, e.position);
                        });
    files.child(std::move(row));
  }
  if (d.files.size() > kShownFiles)
    files.child(div().text_color(dim).child(fmt::format("… {} more", d.files.size() - kShownFiles)));
  files.child(div().flex_none().h(px(8.5f * s)));
  Div files_box = div().relative().flex_none().w(px(files_width)).h_full();
  files_box.child(std::move(files));
  files_box.child(scroll_chrome_with(ScrollAreaId{"repo-detail-files", tab.value}, st.detail_files_scroll, {}));

  return into_any(div().id("repo-detail").flex_row().flex_none().w_full().h(px(height)).bg(background)
                      .child(std::move(message_box))
                      .child(repository_divider(Divider::RepositoryDetailFiles))
                      .child(std::move(files_box)));
}

}  // namespace quibra::ui
