// What the explorer's compare would compare, and comparing a selected folder
// with the other panel's folder. Entries are named by their compare paths,
// so a panel inside an archive or a revision is compared in the location
// syntax.
#include "base/invariant.h"
#include "ui/explorer/explorer_location.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

using core::model::FileOrFolderId;

const CompareEntry& CompareOffer::left() const {
  if (const auto* across = std::get_if<AcrossPanels>(&value)) return across->left;
  return std::get<WithinPanel>(value).first;
}

const CompareEntry& CompareOffer::right() const {
  if (const auto* across = std::get_if<AcrossPanels>(&value)) return across->right;
  return std::get<WithinPanel>(value).second;
}

namespace {

const ExplorerPanel* offer_panel(const ExplorerTabState& s, size_t side) {
  const std::optional<ExplorerPanel>& p = s.panels[side];
  return p && p->panel ? &*p : nullptr;
}

// A panel the user can see: mounted and not the hidden one.
const ExplorerPanel* usable_panel(const ExplorerTabState& s, size_t side) {
  if (s.panel_closed && s.closed_side == side) return nullptr;
  return offer_panel(s, side);
}

CompareEntry offer_entry(const ExplorerPanel& panel, FileOrFolderId entry) {
  return CompareEntry{entry, explorer_location::explorer_compare_path(panel, entry)};
}

// The focused row, else the folder the panel shows.
CompareEntry offer_shown_entry(const ExplorerPanel& panel) {
  const view::explorer::ExplorerPanel& p = *panel.panel;
  return offer_entry(panel, p.focus.value_or(FileOrFolderId{p.cwd}));
}

}  // namespace

std::optional<CompareOffer> UiRoot::explorer_compare_offer(app::TabId tab) const {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return std::nullopt;
  const ExplorerTabState& s = it->second;
  const size_t active = s.active_panel == 1 ? 1 : 0;
  if (const ExplorerPanel* here = usable_panel(s, active)) {
    const std::vector<FileOrFolderId> selected = here->panel->selected();
    if (selected.size() == 2)
      return CompareOffer{
          CompareOffer::WithinPanel{offer_entry(*here, selected[0]), offer_entry(*here, selected[1]), active}};
    if (selected.size() > 2) return std::nullopt;
  }
  // A pair chosen in the other panel is not this compare's to split.
  if (const ExplorerPanel* there = usable_panel(s, 1 - active); there && there->panel->selected_count() > 1)
    return std::nullopt;
  const ExplorerPanel* left = offer_panel(s, 0);
  const ExplorerPanel* right = offer_panel(s, 1);
  if (!left || !right) return std::nullopt;
  return CompareOffer{CompareOffer::AcrossPanels{offer_shown_entry(*left), offer_shown_entry(*right)}};
}

void UiRoot::explorer_compare_with_folder(app::TabId tab, uint8_t side) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  const ExplorerPanel* here = offer_panel(it->second, side);
  const ExplorerPanel* there = offer_panel(it->second, 1 - side);
  if (!here || !there) return;
  const std::vector<FileOrFolderId> selected = here->panel->selected();
  if (selected.size() != 1 || !std::holds_alternative<core::model::FolderId>(selected.front().value)) return;
  std::filesystem::path folder = explorer_location::explorer_compare_path(*here, selected.front());
  std::filesystem::path other =
      explorer_location::explorer_compare_path(*there, FileOrFolderId{there->panel->cwd});
  // Left and right follow the panels.
  if (side == 1) std::swap(folder, other);
  const app::QuibraURI link{app::QuibraURI::Compare{std::move(folder), std::move(other)}};
  auto jumped = jump_to_comparison(tab, link, false);
  set_explorer_notice(tab, jumped ? std::nullopt : std::optional<std::string>(std::move(jumped.error())));
}

}  // namespace quibra::ui
