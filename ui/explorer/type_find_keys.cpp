// The window's type-to-find: typed characters build a query that moves the
// selection to the best matching row, Down and Up step between matches,
// Escape ends it. There is no timer: the query lives until a key ends it or
// a key is aimed at another list: the compare view's rows, an explorer
// side's rows or root picker, and a repository's refs tree and history.
#include "ui/explorer/type_find.h"

#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace type_find {

namespace {

// C0 and C1 controls and DEL, read from UTF-8; a broken sequence counts as
// no control.
bool holds_control(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = uint8_t(text[i]);
    if (b < 0x20 || b == 0x7f) return true;
    if (b == 0xc2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80 && uint8_t(text[i + 1]) <= 0x9f) return true;
  }
  return false;
}

}  // namespace

FindKey find_key(const toolkit::Keystroke& k) {
  using Kind = FindKey::Kind;
  std::string key = k.key;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (key == "up" && !k.modifiers.shift) return {Kind::Up, {}};
  if (key == "down" && !k.modifiers.shift) return {Kind::Down, {}};
  if (key == "enter") return {Kind::Enter, {}};
  if (key == "escape") return {Kind::Escape, {}};
  if (key == "backspace") return {Kind::Backspace, {}};
  if (key == "space") return {Kind::Text, " "};
  if (key == "tab" || key == "delete") return {Kind::Other, {}};
  if (k.key_char && !k.key_char->empty() && !holds_control(*k.key_char)) return {Kind::Text, *k.key_char};
  if (k.key.size() == 1 && k.key[0] > 0x20 && k.key[0] < 0x7f) {
    char c = k.key[0];
    if (k.modifiers.shift && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return {Kind::Text, std::string(1, c)};
  }
  return {Kind::Other, {}};
}

}  // namespace type_find

namespace {

// The explorer side a type-to-find would search in the tab: the active one,
// unless the keys go to an inline file's lines or the side shows neither a
// panel nor its root picker.
std::optional<size_t> type_find_explorer_side(const std::map<app::TabId, ExplorerTabState>& tabs, app::TabId tab) {
  auto it = tabs.find(tab);
  if (it == tabs.end()) return std::nullopt;
  const ExplorerTabState& s = it->second;
  const size_t side = s.active_panel == 1 ? 1 : 0;
  if (const std::optional<ExplorerPanel>& p = s.panels[side]) {
    if (!p->panel || p->panel->content_focus) return std::nullopt;
    return side;
  }
  if (s.empty_mode[side] != EmptyPanelMode::Picker) return std::nullopt;
  return side;
}

// The query less its last character.
void drop_last_char(std::string& text) {
  while (!text.empty() && (uint8_t(text.back()) & 0xc0) == 0x80) text.pop_back();
  if (!text.empty()) text.pop_back();
}

}  // namespace

bool UiRoot::handle_type_find_keystroke(const toolkit::Keystroke& k) {
  if (stand_in_takes("type_find", k)) return true;
  if (k.modifiers.control || k.modifiers.alt || k.modifiers.platform) return false;
  const app::TabId tab = state.tabs().active_tab().id;
  struct Aim {
    FindTarget target;
    size_t side = 0;
  };
  std::optional<Aim> aim;
  if (auto compare = compare_tabs.find(tab); compare != compare_tabs.end()) {
    // Keys on a file's lines are the lines' own.
    const bool text_focus = (editor.text_focus && editor.text_focus->tab == tab) ||
                            (editor.hex_focus && editor.hex_focus->focus.tab == tab) ||
                            compare->second.stage.aligned.content_selection.focus.has_value();
    if (!text_focus) aim = Aim{FindTarget::Compare};
  } else if (auto repository = repository_tabs.find(tab); repository != repository_tabs.end()) {
    aim = Aim{repository->second.history_focused ? FindTarget::RepositoryHistory : FindTarget::RepositoryTree};
  } else if (const std::optional<size_t> side = type_find_explorer_side(explorer_tabs, tab)) {
    aim = Aim{FindTarget::Explorer, *side};
  }
  if (!aim) {
    type_find_close();
    return false;
  }
  if (open_type_find && (open_type_find->target != aim->target || open_type_find->tab != tab ||
                         (aim->target == FindTarget::Explorer && open_type_find->side != aim->side)))
    type_find_close();
  const bool repository_list = aim->target == FindTarget::RepositoryTree || aim->target == FindTarget::RepositoryHistory;

  const auto search = [&](std::string query, FindStep step) {
    const bool found = type_find_run(tab, aim->target, uint8_t(aim->side), query, step);
    open_type_find = TypeFind{aim->target, aim->side, tab, std::move(query), !found};
    refresh();
    return true;
  };
  using Kind = type_find::FindKey::Kind;
  const type_find::FindKey key = type_find::find_key(k);
  if (!open_type_find) {
    // A space alone starts nothing: it stays free for the view's own use,
    // as "/" does for a repository's find.
    if (key.kind != Kind::Text || key.text == " " || (repository_list && key.text == "/")) return false;
    return search(key.text, FindStep::Typed);
  }
  switch (key.kind) {
    case Kind::Text:
      return search(open_type_find->query + key.text, FindStep::Typed);
    case Kind::Backspace: {
      std::string query = open_type_find->query;
      drop_last_char(query);
      if (query.empty()) {
        type_find_close();
        return true;
      }
      return search(std::move(query), FindStep::Typed);
    }
    case Kind::Down:
      return search(open_type_find->query, FindStep::Next);
    case Kind::Up:
      return search(open_type_find->query, FindStep::Previous);
    case Kind::Escape:
      type_find_close();
      return true;
    case Kind::Enter:
    case Kind::Other:
      // Enter goes on with the row the search selected.
      type_find_close();
      return false;
  }
  return false;
}

bool UiRoot::type_find_run(app::TabId tab, FindTarget target, uint8_t side, std::string_view query, FindStep step) {
  switch (target) {
    case FindTarget::Compare:
      return compare_type_find(tab, query, step);
    case FindTarget::Explorer:
      return window_ && explorer_type_find(tab, side, query, step, *window_);
    case FindTarget::RepositoryTree:
    case FindTarget::RepositoryHistory:
      return repository_type_find(tab, target, query, step);
  }
  return false;
}

void UiRoot::type_find_close() {
  if (!open_type_find) return;
  open_type_find.reset();
  refresh();
}

}  // namespace quibra::ui
