/*
 * Keeps a tree of rows and a stack of open levels, and turns keys and pointer events into
 * highlights, opened submenus and one final dismissal. Keys act on the deepest open level, while
 * pointer calls name the level they mean. Both reach the same picking step, which opens a submenu
 * or runs the row's action and then dismisses. Once dismissed, the model ignores further keys and
 * pointer calls.
 */
#include "toolkit/components/menu_model.h"

#include "base/invariant.h"

namespace quibra::toolkit {

MenuItem MenuItem::row(std::string id, std::string label, std::function<void()> action) {
  MenuItem m;
  m.id = std::move(id);
  m.label = std::move(label);
  m.action = std::move(action);
  return m;
}

MenuItem MenuItem::separator() {
  MenuItem m;
  m.kind = Kind::Separator;
  return m;
}

MenuItem MenuItem::sub(std::string id, std::string label, std::vector<MenuItem> items) {
  MenuItem m;
  m.kind = Kind::Submenu;
  m.id = std::move(id);
  m.label = std::move(label);
  m.submenu = std::move(items);
  return m;
}

MenuItem MenuItem::label_row(std::string id, std::string label) {
  MenuItem m;
  m.kind = Kind::Label;
  m.id = std::move(id);
  m.label = std::move(label);
  return m;
}

MenuItem& MenuItem::with_key(std::string_view keystroke) {
  key_hint = Keystroke::parse(keystroke);
  return *this;
}
MenuItem& MenuItem::with_checked(bool on) {
  checked = on;
  return *this;
}
MenuItem& MenuItem::with_disabled(bool off) {
  disabled = off;
  return *this;
}
MenuItem& MenuItem::with_icon(std::string path) {
  icon = std::move(path);
  return *this;
}

bool MenuItem::selectable() const {
  if (disabled) return false;
  switch (kind) {
    case Kind::Action:
    case Kind::Custom:
      return true;
    // An empty submenu counts as unselectable, so no level without rows can be opened through a
    // key, a hover or a click.
    case Kind::Submenu:
      return !submenu.empty();
    case Kind::Separator:
    case Kind::Label:
      return false;
  }
  return false;
}

// Level 0 stays for the life of the menu: left and escape pop only when more than one level is
// open, and close_above keeps at least one. Key handling relies on this when it takes
// levels_.back().
MenuModel::MenuModel(std::vector<MenuItem> items) : items_(std::move(items)) {
  levels_.push_back({std::nullopt, 0});
}

const std::vector<MenuItem>& MenuModel::level_items(size_t level) const {
  QUIBRA_INVARIANT(level < levels_.size(), "menu level is open");
  const std::vector<MenuItem>* items = &items_;
  // Starts at the root list and follows one opener per level. If level 1 has opener 4, its rows
  // are items_[4].submenu; the opener of level 0 is not read.
  for (size_t l = 1; l <= level; ++l) items = &(*items)[levels_[l].opener].submenu;
  return *items;
}

std::optional<size_t> MenuModel::highlighted(size_t level) const {
  return level < levels_.size() ? levels_[level].highlighted : std::nullopt;
}

// Tries `from` itself first, then wraps round until each row was tried once. An empty list or one
// with no selectable row gives none.
std::optional<size_t> MenuModel::first_selectable(const std::vector<MenuItem>& items, size_t from,
                                                  int step) const {
  size_t n = items.size();
  for (size_t k = 0; k < n; ++k) {
    // Adding n before taking k away keeps the unsigned value from dropping below zero: from 0 with
    // 6 rows and k 1 gives 5.
    size_t i = step < 0 ? (from + n - k) % n : (from + k) % n;
    if (items[i].selectable()) return i;
  }
  return std::nullopt;
}

void MenuModel::move(int step) {
  Level& l = levels_.back();
  const auto& items = level_items(levels_.size() - 1);
  size_t n = items.size();
  if (n == 0) return;
  size_t from;
  // Without a highlight, down starts at the first row and up at the last. Otherwise the search
  // starts one row further, wrapping: from row 5 of 6, down gives (5 + 6 + 1) % 6 = 0.
  if (!l.highlighted) from = step > 0 ? 0 : n - 1;
  else from = (*l.highlighted + n + size_t(step > 0 ? 1 : n - 1)) % n;
  if (auto i = first_selectable(items, from, step)) l.highlighted = *i;
}

void MenuModel::close_above(size_t level) {
  if (levels_.size() > level + 1) levels_.resize(level + 1);
}

void MenuModel::open_submenu(size_t level, size_t index, bool highlight_first) {
  // Deeper levels go first, so the level pushed at the end lands at exactly level + 1.
  close_above(level);
  const MenuItem& item = level_items(level)[index];
  QUIBRA_INVARIANT(item.kind == MenuItem::Kind::Submenu, "only submenu rows open a level");
  levels_[level].highlighted = index;
  Level sub{std::nullopt, index};
  if (highlight_first) sub.highlighted = first_selectable(item.submenu, 0, 1);
  levels_.push_back(sub);
}

void MenuModel::dismiss(MenuDismissReason reason) {
  if (dismissed_) return;
  // Set before the listeners run, so a listener that calls cancel gets an early return. The list
  // is moved out as well, so a listener that registers another does not change the vector being
  // walked.
  dismissed_ = reason;
  auto listeners = std::move(on_dismissed_);
  for (auto& f : listeners) f(reason);
}

void MenuModel::pick(size_t level, size_t index) {
  if (dismissed_ || level >= levels_.size()) return;
  const auto& items = level_items(level);
  if (index >= items.size() || !items[index].selectable()) return;
  const MenuItem& item = items[index];
  if (item.kind == MenuItem::Kind::Submenu) return open_submenu(level, index, true);
  // Copy first: the action may rebuild whatever owns this menu.
  auto action = item.action;
  if (action) action();
  dismiss(MenuDismissReason::Picked);
}

bool MenuModel::handle_key(const Keystroke& k) {
  if (dismissed_) return false;
  if (k.modifiers.control || k.modifiers.alt || k.modifiers.platform) return false;
  const std::string& key = k.key;
  Level& l = levels_.back();
  const auto* items = &level_items(levels_.size() - 1);
  if (key == "down") return move(1), true;
  if (key == "up") return move(-1), true;
  if (key == "home") {
    if (auto i = first_selectable(*items, 0, 1)) l.highlighted = *i;
    return true;
  }
  if (key == "end") {
    if (!items->empty())
      if (auto i = first_selectable(*items, items->size() - 1, -1)) l.highlighted = *i;
    return true;
  }
  if (key == "right") {
    if (l.highlighted && (*items)[*l.highlighted].kind == MenuItem::Kind::Submenu &&
        (*items)[*l.highlighted].selectable())
      open_submenu(levels_.size() - 1, *l.highlighted, true);
    // The key is reported as handled even when nothing opens, as with left on level 0.
    return true;
  }
  if (key == "left") {
    // The parent level still highlights the row that opened the submenu, so enter can reopen it.
    if (levels_.size() > 1) levels_.pop_back();
    return true;
  }
  if (key == "escape") {
    if (levels_.size() > 1) levels_.pop_back();
    else dismiss(MenuDismissReason::Cancelled);
    return true;
  }
  if (key == "enter" || key == "space") {
    if (l.highlighted) pick(levels_.size() - 1, *l.highlighted);
    return true;
  }
  return false;
}

void MenuModel::hover(size_t level, size_t index) {
  if (dismissed_ || level >= levels_.size()) return;
  const auto& items = level_items(level);
  if (index >= items.size() || !items[index].selectable()) return;
  if (items[index].kind == MenuItem::Kind::Submenu) {
    // A submenu already open from this row is left as it is; reopening it would lose its highlight
    // and any deeper levels.
    if (!(levels_.size() > level + 1 && levels_[level + 1].opener == index)) open_submenu(level, index, false);
    return;
  }
  close_above(level);
  levels_[level].highlighted = index;
}

void MenuModel::click(size_t level, size_t index) {
  if (dismissed_ || level >= levels_.size()) return;
  const auto& items = level_items(level);
  // Going through hover opens the submenu with nothing highlighted, while pick would highlight its
  // first selectable row.
  if (index < items.size() && items[index].kind == MenuItem::Kind::Submenu) return hover(level, index);
  pick(level, index);
}

void MenuModel::cancel() { dismiss(MenuDismissReason::Cancelled); }

}  // namespace quibra::toolkit
