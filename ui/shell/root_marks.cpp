// The folders of restored tabs: checked on probe threads while the window
// goes on, then marked, gated or offered for closing.
#include "ui/shell/root_marks.h"

#include <fmt/format.h>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;
using app::root_check::RootState;
namespace fs = std::filesystem;

namespace root_marks {

std::string missing_notice_text(std::size_t tabs) {
  if (tabs == 1) return "1 restored tab points at a folder that no longer exists";
  return fmt::format("{} restored tabs point at folders that no longer exist", tabs);
}

std::string tooltip_of(const TabRoots& roots) {
  static constexpr const char* kSides[] = {"Left", "Right"};
  std::string out;
  for (size_t side = 0; side < roots.roots.size(); ++side) {
    const auto& r = roots.roots[side];
    if (!r || r->state.kind == RootState::Kind::Reachable) continue;
    if (!out.empty()) out += '\n';
    if (r->state.kind == RootState::Kind::Missing)
      out += fmt::format("{} folder is gone: {}", kSides[side], r->path.string());
    else
      out += fmt::format("{} folder is unreachable ({}): {}", kSides[side], r->state.reason, r->path.string());
  }
  return out;
}

}  // namespace root_marks

namespace {

// The folders a tab points at, left first; none for a tab without folders.
std::array<std::optional<fs::path>, 2> folders_of(const app::Tab& tab) {
  if (const auto* c = tab.context.get<app::CompareSessionContext>()) return {c->left, c->right};
  if (const auto* e = tab.context.get<app::ExplorerContext>()) return {e->left, e->right};
  if (const auto* r = tab.context.get<app::RepositoryContext>()) return {r->path, std::nullopt};
  return {};
}

// A registered tab: which check it is and where its roots sit in the probe list.
struct Probed {
  TabId tab;
  std::uint64_t check = 0;
  std::array<std::optional<size_t>, 2> slots;
};

}  // namespace

void UiRoot::check_recorded_tabs(const std::vector<TabId>& tabs, bool announce) {
  std::vector<fs::path> probe;
  std::vector<Probed> registered;
  for (TabId id : tabs) {
    auto index = state.tabs().index_of(id);
    if (!index) continue;
    // Only tabs that came from a record, or were marked before, are looked at.
    if (!restored_tabs.contains(id) && !root_marks.contains(id)) continue;
    auto folders = folders_of(state.tabs().tabs()[*index]);
    if (!folders[0] && !folders[1]) continue;
    Probed p{id, ++root_checks, {}};
    TabRoots entry{.checking = true, .roots = {}, .check = p.check};
    for (size_t side = 0; side < 2; ++side) {
      if (!folders[side]) continue;
      p.slots[side] = probe.size();
      entry.roots[side] = RootEntry{*folders[side], RootState::reachable()};
      probe.push_back(*folders[side]);
    }
    root_marks.insert_or_assign(id, std::move(entry));
    registered.push_back(p);
  }
  if (registered.empty()) return;
  refresh();

  // The wait runs on the background executor; the answer comes back to the
  // interface thread, for a root view that may be gone by then.
  auto prober = root_prober;
  auto limit = root_probe_limit;
  app_->executor()
      .background<std::vector<RootState>>(
          [probe = std::move(probe), prober, limit](const base::CancellationToken&) {
            return app::root_check::check_roots(probe, prober, limit);
          },
          [weak = weak_self, registered = std::move(registered), announce](std::vector<RootState> states) {
            auto r = weak.upgrade();
            if (!r) return;
            UiRoot& root = r->get();
            ++root.root_answers;
            size_t missing = 0;
            for (const Probed& p : registered) {
              if (!root.state.tabs().index_of(p.tab)) continue;
              auto it = root.root_marks.find(p.tab);
              // Replaced by a newer check, or removed meanwhile: not ours.
              if (it == root.root_marks.end() || !it->second.checking || it->second.check != p.check) continue;
              TabRoots& entry = it->second;
              for (size_t side = 0; side < 2; ++side)
                if (p.slots[side] && entry.roots[side]) entry.roots[side]->state = states[*p.slots[side]];
              entry.checking = false;
              if (entry.any(RootState::Kind::Missing))
                ++missing;
              else if (!entry.any(RootState::Kind::Unreachable))
                root.root_marks.erase(it);
            }
            if (announce && missing > 0)
              root.notify_user(Notice{.primary = NoticeAction::of(NoticeAction::Kind::CloseMissingTabs),
                                      .secondary = std::nullopt,
                                      .kind = NoticeKind::General,
                                      .tab = std::nullopt,
                                      .message = root_marks::missing_notice_text(missing),
                                      .title = std::nullopt,
                                      .sticky = true,
                                      .level = NoticeLevel::Warning});
            root.refresh();
          })
      .detach();
}

std::optional<RootMark> UiRoot::root_mark(TabId tab) const {
  auto it = root_marks.find(tab);
  if (it == root_marks.end() || it->second.checking) return std::nullopt;
  const TabRoots& entry = it->second;
  if (entry.any(RootState::Kind::Missing)) return RootMark{RootMarkKind::Missing, root_marks::tooltip_of(entry)};
  if (entry.any(RootState::Kind::Unreachable))
    return RootMark{RootMarkKind::Unreachable, root_marks::tooltip_of(entry)};
  return std::nullopt;
}

std::vector<TabId> UiRoot::tabs_with_missing_folders() const {
  std::vector<TabId> out;
  for (const app::Tab& t : state.tabs().tabs()) {
    auto it = root_marks.find(t.id);
    if (it != root_marks.end() && !it->second.checking && it->second.any(RootState::Kind::Missing))
      out.push_back(t.id);
  }
  return out;
}

void UiRoot::close_tabs_with_missing_folders() {
  std::vector<TabId> tabs = tabs_with_missing_folders();
  // The notice that offered this has done its work.
  withdrawn_notices.push_back(NoticeKind::General);
  refresh();
  if (!tabs.empty()) request_close_tabs(tabs);
}

std::optional<AnyElement> UiRoot::recorded_tab_gate(TabId tab) {
  auto it = root_marks.find(tab);
  if (it == root_marks.end()) return std::nullopt;
  const TabRoots& entry = it->second;
  if (!entry.checking && !entry.any(RootState::Kind::Missing)) return std::nullopt;
  const Theme& theme = theme::global(window().app()).active;
  if (entry.checking)
    return into_any(div().id("recorded-tab-gate").size_full().flex_col().items_center().justify_center()
                        .bg(theme.colors.background).text_color(theme.colors.muted_foreground)
                        .child(text("Checking folders…")));
  static constexpr const char* kSides[] = {"left", "right"};
  Div gate = div().id("recorded-tab-gate").size_full().flex_col().items_center().justify_center().gap(rems(1))
                 .bg(theme.colors.background).text_color(theme.colors.foreground);
  for (size_t side = 0; side < entry.roots.size(); ++side) {
    const auto& r = entry.roots[side];
    if (!r || r->state.kind != RootState::Kind::Missing) continue;
    gate.child(div().flex_col().items_center().gap(rems(0.25f))
                   .child(text(fmt::format("The {} folder is gone", kSides[side])))
                   .child(div().text_color(theme.colors.muted_foreground).child(text(r->path.string()))));
  }
  gate.child(div().id("missing-root-close").flex_none().pad_x(px(10)).pad_y(px(6)).rounded(6).border(1)
                 .border_color(theme.colors.border).bg(theme.colors.secondary_background)
                 .hover([&](StyleBuilder& st) { st.bg(theme.colors.secondary_hover); })
                 .on_click([this, tab](const ClickEvent&, Window& w) {
                   request_close_tab(tab);
                   w.refresh();
                 })
                 .child("Close Tab"));
  return into_any(std::move(gate));
}

}  // namespace quibra::ui
