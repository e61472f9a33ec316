/*
 * Turns the menu tables into popups that hang below the title bar's and toolbar's buttons, and
 * carries out the chosen row. A press or a pointer move resolves the entries against the present
 * state, open_resolved_popup builds the popup from them, and the button whose key is open draws
 * it. A choice comes back through run_menu_row, which closes the menu before it acts. One popup is
 * open at a time: its key, the popup and the token that keeps its dismiss callback valid are set
 * together and cleared together.
 */
#include "ui/chrome/menu_bar.h"

#include <cmath>

#include "toolkit/components/look.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/commands/registry.h"
#include "ui/commands/keybindings.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using namespace toolkit;

namespace menu_bar {

namespace {

// Makes an id part from a label: "Copy All" becomes "copy-all". Anything but ASCII letters,
// digits, spaces and dashes is dropped, so labels that differ only in such characters get the same
// id.
std::string slug(std::string_view label) {
  std::string out;
  for (char c : label) {
    if (c >= 'A' && c <= 'Z') out += char(c - 'A' + 'a');
    else if (c == ' ') out += '-';
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += c;
  }
  return out;
}

}  // namespace

// A command's row is named by the command's id and so keeps its name when the label changes.
// Submenus and system actions are named by their label. A separator gives an empty id.
std::string row_id(const ResolvedItem& item) {
  if (const auto* sub = std::get_if<ResolvedItem::Submenu>(&item.value)) return "menu-sub-" + slug(sub->label);
  const auto* row = std::get_if<ResolvedItem::Item>(&item.value);
  if (!row) return {};
  if (const auto* c = std::get_if<menus::MenuCommand>(&row->dispatch)) return "menu-row-" + c->id;
  if (std::holds_alternative<menus::Quit>(row->dispatch)) return "menu-row-quit";
  return "menu-row-" + slug(row->label);
}

// These chords are fixed here and don't follow the user's key bindings, unlike those of command
// entries. An unknown id gives neither icon nor shortcut, and its row shows the label alone.
EditorChrome editor_menu_chrome(std::string_view pseudo_id) {
  struct Row {
    std::string_view id;
    const char* icon;
    std::vector<KeyToken> keys;
  };
  const Row rows[] = {
      {"menu.editor.undo", "icons/undo-2.svg", {KeyToken::ctrl(), KeyToken::chr('z')}},
      {"menu.editor.redo", "icons/redo-2.svg", {KeyToken::ctrl(), KeyToken::shift(), KeyToken::chr('z')}},
      {"menu.editor.cut", "icons/scissors.svg", {KeyToken::ctrl(), KeyToken::chr('x')}},
      {"menu.editor.copy", "icons/copy.svg", {KeyToken::ctrl(), KeyToken::chr('c')}},
      {"menu.editor.paste", "icons/clipboard-paste.svg", {KeyToken::ctrl(), KeyToken::chr('v')}},
      {"menu.editor.select_all", "icons/text-select.svg", {KeyToken::ctrl(), KeyToken::chr('a')}},
  };
  for (const Row& r : rows)
    if (r.id == pseudo_id) return {std::string(r.icon), key_tokens_to_display(r.keys)};
  return {};
}

AnyElement command_like_item(Window& window, const ResolvedItem::Item& item, bool, float scale) {
  const Theme& t = theme::global(window.app()).active;
  // The check's cell is there even when nothing is checked, so checked and unchecked rows line up.
  Div check = div().flex().items_center().justify_center().flex_none().size(px(14 * scale));
  if (item.checked) check.child(svg(icons::check()).size(px(12 * scale)));
  Div row = div().flex_row().items_center().w_full().gap(px(8 * scale)).child(std::move(check));
  if (item.icon) row.child(svg_asset(*item.icon).size(px(14 * scale)).flex_none());
  row.child(div().flex_1().child(text(item.label)));
  // At least one rem between the label and its shortcut.
  if (item.shortcut)
    row.child(div().flex_none().ml(px(window.rem_size() * scale)).text_color(t.colors.muted_foreground)
                  .child(text(*item.shortcut)));
  return into_any(std::move(row));
}

// Calls populate_popup_menu, which calls back here for each submenu, so nesting may go to any
// depth. The rows start out empty, so separators are tidied for each submenu by itself.
MenuItem append_item(const ResolvedItem::Submenu& submenu, const Choose& choose, float scale) {
  std::vector<MenuItem> rows;
  const ResolvedItem copy = ResolvedItem{submenu}.shallow_clone();
  populate_popup_menu(rows, std::get<ResolvedItem::Submenu>(copy.value).items, choose, scale);
  return MenuItem::sub(row_id(copy), submenu.label, std::move(rows));
}

// Appends to what the popup already holds and leaves those rows alone. A separator goes in only
// after a row added by this call, and one at the end is taken off again: separator, A, separator,
// separator, B, separator becomes A, separator, B. This matters because resolving can drop the
// commands between two separators.
void populate_popup_menu(std::vector<MenuItem>& popup, std::span<const ResolvedItem> items, const Choose& choose,
                         float scale) {
  const size_t start = popup.size();
  // The size test comes first, so back() is never called on an empty list and a row from before
  // this call doesn't count.
  auto after_row = [&] { return popup.size() > start && popup.back().kind != MenuItem::Kind::Separator; };
  for (const ResolvedItem& item : items) {
    if (std::holds_alternative<ResolvedItem::Separator>(item.value)) {
      if (after_row()) popup.push_back(MenuItem::separator());
      continue;
    }
    if (const auto* sub = std::get_if<ResolvedItem::Submenu>(&item.value)) {
      popup.push_back(append_item(*sub, choose, scale));
      continue;
    }
    // Separators and submenus have left the loop by now. For any other kind std::get would throw,
    // so a new kind needs its branch above.
    const auto& row = std::get<ResolvedItem::Item>(item.value);
    // Both callbacks hold copies of the row. The list they come from is gone by the time the popup
    // is drawn or clicked: open_resolved_popup's items end with that call.
    MenuItem m = custom_menu_row(
        row_id(item),
        [row, scale](Window& w, bool highlighted) { return command_like_item(w, row, highlighted, scale); },
        [choose, item] { choose(item); });
    m.label = row.label;
    m.icon = row.icon;
    m.checked = row.checked;
    m.disabled = row.disabled;
    popup.push_back(std::move(m));
  }
  // One removal is enough, since two separators never follow each other.
  if (popup.size() > start && popup.back().kind == MenuItem::Kind::Separator) popup.pop_back();
}

}  // namespace menu_bar

// --- resolving ---

std::optional<ResolvedItem> UiRoot::resolve_entry(const MenuEntry& entry) {
  using Item = ResolvedItem::Item;
  // Gives no item in two cases only: a command the registry doesn't know, and one whose state is
  // Hidden. A disabled command stays in the menu as a disabled row.
  return std::visit(
      [&](const auto& e) -> std::optional<ResolvedItem> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, MenuEntry::Separator>) {
          return ResolvedItem{ResolvedItem::Separator{}};
        } else if constexpr (std::is_same_v<E, MenuEntry::Command>) {
          const CommandRegistry& registry = dispatcher->registry();
          const CommandDescriptor* d = registry.find(e.id);
          if (!d) return std::nullopt;
          ActionContext context{*this, settings, ActionTriggerSource::Menu};
          // A command without a condition counts as enabled. The answer is a snapshot, so an open
          // menu doesn't follow later changes until it's resolved again.
          const CommandState state_now = d->when ? d->when(context) : CommandState::Enabled;
          if (state_now == CommandState::Hidden) return std::nullopt;
          Item item{.shortcut = std::nullopt,
                    .dispatch = menus::MenuCommand{std::string(e.id)},
                    .label = std::string(e.label),
                    .icon = d->icon ? command_icon_path(*d->icon) : std::nullopt,
                    .checked = e.check.is_checked(*this),
                    .disabled = state_now == CommandState::Disabled};
          // Which binding is shown can depend on whether the active tab is an explorer. The
          // shortcut stays empty when the command has no bindings or none of them is to be shown
          // here.
          const bool explorer = state.tabs().active_tab().context.get<app::ExplorerContext>() != nullptr;
          if (const auto bindings = registry.effective_bindings(e.id, key_bindings.get()))
            if (const auto shown = shown_binding(e.id, *bindings, kRunningOs, explorer))
              item.shortcut = key_tokens_to_display(shown->keys);
          return ResolvedItem{std::move(item)};
        } else if constexpr (std::is_same_v<E, MenuEntry::EditorItem>) {
          menu_bar::EditorChrome chrome = menu_bar::editor_menu_chrome(e.id);
          return ResolvedItem{Item{.shortcut = std::move(chrome.shortcut),
                                   .dispatch = menus::MenuCommand{std::string(e.id)},
                                   .label = std::string(e.label),
                                   .icon = std::move(chrome.icon)}};
        } else if constexpr (std::is_same_v<E, MenuEntry::QuitItem>) {
          // Written out here, not looked up among the bindings, so the text has to change by hand
          // if the key for quitting does.
          const KeyToken keys[] = {KeyToken::ctrl(), KeyToken::chr('q')};
          return ResolvedItem{Item{.shortcut = key_tokens_to_display(keys),
                                   .dispatch = menus::Quit{},
                                   .label = std::string(e.label),
                                   .icon = std::string("icons/log-out.svg")}};
        } else if constexpr (std::is_same_v<E, MenuEntry::OsItem>) {
          std::optional<std::string> shortcut;
          if (auto keys = e.action.keys()) shortcut = key_tokens_to_display(*keys);
          return ResolvedItem{Item{.shortcut = std::move(shortcut), .dispatch = e.action, .label = std::string(e.label)}};
        } else {
          // Takes whatever kind has no branch above and resolves its entries in turn. A submenu
          // stays even when all its entries drop out.
          return ResolvedItem{ResolvedItem::Submenu{std::string(e.label), resolve_entries(e.entries)}};
        }
      },
      entry.value);
}

// Keeps the order and leaves out entries without an item. Separators may end up side by side here;
// populate_popup_menu clears that up.
std::vector<ResolvedItem> UiRoot::resolve_entries(std::span<const MenuEntry> entries) {
  std::vector<ResolvedItem> out;
  for (const MenuEntry& e : entries)
    if (auto item = resolve_entry(e)) out.push_back(std::move(*item));
  return out;
}

// Puts the whole menu bar into one popup, each top-level menu as a submenu. A menu without entries
// still gets its row.
std::vector<ResolvedItem> UiRoot::resolve_compact_menu() {
  std::vector<ResolvedItem> out;
  for (const MenuTopLevel& menu : menus::app_menu_table())
    out.push_back(ResolvedItem{ResolvedItem::Submenu{std::string(menu.name), resolve_entries(menu.entries)}});
  return out;
}

// --- opening and closing ---

namespace {

// The element path of the hit area that opens `key`'s menu.
std::string hit_area_of(MenuKey key) {
  // These names must match the ids the button methods below give their hit areas, or the popup
  // won't find its button. Any key but the two special ones is taken as an index into the menu
  // bar.
  if (key == kCompactMenuKey) return "title-bar-compact-hit";
  if (key == kToolbarMenuKey) return "toolbar-more-hit";
  return ElementId("menu-bar-top-hit", key).text();
}

}  // namespace

void UiRoot::open_resolved_popup(MenuKey key, std::vector<ResolvedItem> items) {
  // The token goes first, so a dismissal that the old popup still reports finds it expired and
  // can't close the menu being opened.
  menu_bar_dismiss.reset();
  menu_bar_popup.reset();
  menu_bar_open.reset();
  const float s = effective_zoom();
  std::vector<MenuItem> rows;
  WeakEntity<UiRoot> self = weak_self;
  menu_bar::populate_popup_menu(
      rows, items,
      [self](const ResolvedItem& item) {
        // A row chosen after its window went does nothing.
        if (auto r = self.upgrade()) r->get().run_menu_row(item);
      },
      s);
  // The popup hangs 0.25 rem below its button.
  Point at{8, 34 * s};
  // Without bounds for the button, the popup stays at the fixed point near the window's top left.
  // Otherwise a button at x 100, y 0 and 34 px high with a 16 px rem puts it at 100, 38.
  if (auto b = window().element_bounds(hit_area_of(key)))
    at = {b->origin.x, b->origin.y + b->size.height + 0.25f * window().rem_size()};
  PopupMenu popup("menu-bar-popup", std::move(rows), at, PopupMenuLook{.min_width = 200, .max_height = {}, .scale = s});
  popup.focus(window());
  // The callback holds only a weak reference to this token, and menu_bar_dismiss holds the strong
  // one. Once the menu is closed or replaced, a late dismissal does nothing.
  auto token = std::make_shared<bool>(true);
  std::weak_ptr<bool> alive = token;
  popup.on_dismissed([self, alive](MenuDismissReason) {
    if (alive.expired()) return;
    if (auto r = self.upgrade()) r->get().close_menu_bar();
  });
  menu_bar_open = key;
  menu_bar_popup = std::move(popup);
  menu_bar_dismiss = std::move(token);
  refresh();
}

void UiRoot::close_menu_bar() {
  // Lets a second close pass without another redraw, such as a dismissal that arrives after the
  // menu was closed.
  if (!menu_bar_open && !menu_bar_popup) return;
  menu_bar_open.reset();
  menu_bar_popup.reset();
  menu_bar_dismiss.reset();
  refresh();
}

void UiRoot::run_menu_row(const ResolvedItem& item) {
  const auto* row = std::get_if<ResolvedItem::Item>(&item.value);
  // Separators, submenus and disabled rows do nothing and leave the menu open.
  if (!row || row->disabled) return;
  close_menu_bar();
  if (const auto* c = std::get_if<menus::MenuCommand>(&row->dispatch)) {
    // A command is only queued here and the window asked to redraw, while quitting and system
    // actions below are passed on at once.
    queued_menu_command = QueuedMenuCommand{c->id, 0};
    refresh();
  } else if (std::holds_alternative<menus::Quit>(row->dispatch)) {
    shell->request_quit();
  } else {
    // The last kind left. A new kind of dispatch needs a branch of its own before this, as
    // std::get throws on anything else.
    window().dispatch_action(std::get<OsMenuAction>(row->dispatch).action_name());
  }
}

AnyElement UiRoot::hanging_popup(PopupMenu& popup) {
  // The popup's own layer keeps it 8 px inside the window, above the rest.
  return popup.render(window());
}

// --- the buttons ---

namespace {

// The capture-phase press of a menu button: it opens, switches or closes,
// and nothing else sees it.
Div with_menu_press(Div hit, WeakEntity<UiRoot> self, MenuKey key, std::function<std::vector<ResolvedItem>(UiRoot&)> resolve) {
  // The entries are resolved inside the press, not when the button is built, so checks, shortcuts
  // and disabled rows match the moment of opening. Since the press stops here, handlers further
  // down don't get it as well.
  return std::move(hit.capture_mouse_down(MouseButton::Left, [self, key, resolve](const MouseDownEvent&, Window& w) {
    w.stop_propagation();
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    // A press on the open menu's own button closes it. With another menu open the call below
    // replaces that one, so it needs no closing first.
    if (root.menu_bar_open == key) {
      root.close_menu_bar();
      return;
    }
    root.open_resolved_popup(key, resolve(root));
  }));
}

}  // namespace

// The index must lie within the menu table. It's also the menu's key, shared by the open check,
// the hit area's id and the handlers.
AnyElement UiRoot::menu_bar_top_level(size_t index) {
  const float s = effective_zoom();
  const Theme& theme = theme::global(window().app()).active;
  const MenuTopLevel& menu = menus::app_menu_table()[index];
  const bool open = menu_bar_open == index;
  Div button = div().id(ElementId("menu-bar-top", index)).flex().items_center().h(px(24 * s)).pad_x(px(8 * s))
                   .rounded(4 * s).text_size(px(std::round(13 * s))).child(text(std::string(menu.name)));
  if (open) button.bg(theme.colors.accent_background).text_color(theme.colors.accent_foreground);
  else button.hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); });
  WeakEntity<UiRoot> self = weak_self;
  Div hit = div().id(ElementId("menu-bar-top-hit", index)).flex().items_center().h_full().child(std::move(button));
  // While a menu is open, the pointer moving onto another button opens
  // that one; a press is the capture handler's alone.
  hit.on_mouse_move([self, index](const MouseMoveEvent&, Window&) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    // Moving alone never opens a first menu. The second test matters because moves keep coming
    // while the pointer is over the button: without it each would rebuild the popup and lose its
    // state. A menu opened from another kind of button is switched away from here too.
    if (!root.menu_bar_open || root.menu_bar_open == index) return;
    root.open_resolved_popup(index, root.resolve_entries(menus::app_menu_table()[index].entries));
  });
  hit = with_menu_press(std::move(hit), self, index, [index](UiRoot& root) {
    return root.resolve_entries(menus::app_menu_table()[index].entries);
  });
  // Only the button whose key is open draws the popup, so it's drawn once, as a child of the hit
  // area it hangs from.
  if (open && menu_bar_popup) hit.child(hanging_popup(*menu_bar_popup));
  return into_any(std::move(hit));
}

// Stands for the whole menu bar as one button. It has no move handler, so it opens by a press
// only.
AnyElement UiRoot::compact_menu_button() {
  const float s = effective_zoom();
  const Theme& theme = theme::global(window().app()).active;
  const bool open = menu_bar_open == kCompactMenuKey;
  Div button = div().id("title-bar-compact-menu").flex().items_center().justify_center().size(px(26 * s))
                   .rounded(4 * s).child(svg_asset("icons/menu.svg").size(px(16 * s)).flex_none());
  if (open) button.bg(theme.colors.accent_background);
  else button.hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); });
  Div hit = div().id("title-bar-compact-hit").flex().items_center().h_full().child(std::move(button));
  hit = with_menu_press(std::move(hit), weak_self, kCompactMenuKey, [](UiRoot& root) { return root.resolve_compact_menu(); });
  if (open && menu_bar_popup) hit.child(hanging_popup(*menu_bar_popup));
  return into_any(std::move(hit));
}

// The key should be kToolbarMenuKey: hit_area_of links only that one with this button's hit area,
// and another would place the popup as if it belonged to the menu bar.
AnyElement UiRoot::toolbar_menu_button(std::shared_ptr<std::vector<MenuEntry>> entries, MenuKey key) {
  const float s = effective_zoom();
  const Theme& theme = theme::global(window().app()).active;
  const bool open = menu_bar_open == key;
  Div button = div().id("toolbar-more").flex().items_center().justify_center().size(px(28 * s))
                   .rounded(theme.radius).child(svg_asset("icons/ellipsis.svg").size(px(16 * s)).flex_none());
  if (open) button.bg(theme.colors.accent_background);
  else button.hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); });
  Div hit = div().id("toolbar-more-hit").flex().items_center().child(std::move(button));
  // The press handler shares ownership of the entries, so they live as long as the handler does. A
  // null list opens an empty popup.
  hit = with_menu_press(std::move(hit), weak_self, key, [entries](UiRoot& root) {
    return entries ? root.resolve_entries(*entries) : std::vector<ResolvedItem>{};
  });
  if (open && menu_bar_popup) hit.child(hanging_popup(*menu_bar_popup));
  return into_any(std::move(hit));
}

}  // namespace quibra::ui
