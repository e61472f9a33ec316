/*
 * Builds the command palette from the typed text each time the dialog is rendered, and carries out
 * the row that is picked. The text is parsed into a mode and a query, and the mode chooses the
 * sections: commands, places to go to, actions on a path, or a line. While rows become list items,
 * their targets go into palette_targets at the same section and row, where the confirm handler
 * looks them up. run_palette_target then acts on the kind of target. Opening takes two steps:
 * open_palette_request stores the text to start with, and the next render builds a new input field
 * from it.
 */
#include "ui/commands/command_palette.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/closed_tabs.h"
#include "app/history.h"
#include "app/settings_text.h"
#include "app/typed_path.h"
#include "base/utf8.h"
#include "core/text/case_map.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/dialog.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/chrome/tool_button.h"
#include "ui/chrome/visible_text.h"
#include "ui/commands/active_tab_kind.h"
#include "ui/commands/command_history.h"
#include "ui/commands/palette_files.h"
#include "ui/commands/registry.h"
#include "ui/frame/ui_root.h"
#include "ui/places/history_view.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using namespace toolkit;
namespace target = palette_target;

namespace command_palette {

namespace {

std::string one_line(std::string_view text) { return visible_text::for_display(text, true); }

// A path may hold bytes that are not valid UTF-8. This text is for display and searching; targets
// carry the path itself.
std::string path_display(const std::filesystem::path& p) { return base::to_valid_utf8(p.native()); }

}  // namespace

// The target gets its own copy of the id, so it can outlive the item it was made from.
PaletteRow command_row(const PaletteCommandItem& item) {
  PaletteRow row = PaletteRow::make(target::Command{std::string(item.id)}, one_line(item.title));
  if (item.icon) row.icon = command_icon_path(*item.icon);
  // Disabled is the one state that greys the row out; a command in another state can still be
  // picked. A binding that can't be turned into a keystroke leaves the row without key caps.
  row.disabled = item.state == CommandState::Disabled;
  if (item.shown_binding)
    if (std::optional<Keystroke> k = tool_button::keybinding_to_keystroke(*item.shown_binding))
      row.trailing = Trailing{Trailing::Keys{std::move(*k)}};
  return row;
}

std::vector<PaletteSection> command_sections(const std::vector<PaletteCommandItem>& items, std::string_view query) {
  // Two titled sections appear while the query is shorter than two characters after trimming, and
  // just if some item is recent. " a " still splits; "ab" gives one untitled section in the order
  // of the items, so the best match isn't pushed below a recent one.
  const bool split = app::settings::trim_white_space(query).size() < 2 &&
                     std::ranges::any_of(items, &PaletteCommandItem::recent);
  if (!split) {
    PaletteSection all;
    for (const PaletteCommandItem& item : items) all.rows.push_back(command_row(item));
    return {std::move(all)};
  }
  PaletteSection recent{.rows = {}, .title = "Recently Used"}, other{.rows = {}, .title = "Other Commands"};
  for (const PaletteCommandItem& item : items) (item.recent ? recent : other).rows.push_back(command_row(item));
  std::vector<PaletteSection> out;
  // Either section may hold no rows apart from the recent one, which has at least one here; the
  // dialog removes sections without rows.
  out.push_back(std::move(recent));
  out.push_back(std::move(other));
  return out;
}

// The three rows offer the same path and differ in what they do with it. The shown text is the
// display form, the targets hold the path as parsed.
PaletteSection path_section(std::string_view text) {
  const std::filesystem::path path = app::typed_path::typed_path(text);
  const std::string shown = one_line(path_display(path));
  auto row = [&](std::string title, std::string icon, PaletteTarget t) {
    PaletteRow r = PaletteRow::make(std::move(t), std::move(title));
    r.icon = std::move(icon);
    r.detail = shown;
    return r;
  };
  PaletteSection s;
  s.rows.push_back(row("Open in Explorer", "icons/compass.svg", target::OpenInExplorer{path}));
  s.rows.push_back(row("Compare: Use as Left Side", "icons/columns-2.svg", target::UseAsSide{path, app::Side::Left}));
  s.rows.push_back(row("Compare: Use as Right Side", "icons/columns-2.svg", target::UseAsSide{path, app::Side::Right}));
  return s;
}

// Filters and orders rows by how well they match. Query and title are lowercased here, but
// search_text is passed on as it is, so whoever fills it has to lowercase it first, as
// uri_haystack does.
std::vector<PaletteRow> rank_rows(std::vector<PaletteRow> rows, std::string_view query) {
  const std::string q = core::case_map::to_lower_full(app::settings::trim_white_space(query));
  std::vector<std::pair<uint8_t, PaletteRow>> kept;
  kept.reserve(rows.size());
  for (PaletteRow& row : rows) {
    // An empty query gives all rows this same value, so they are kept in the order they came in.
    uint8_t tier = 4;
    if (!q.empty()) {
      const std::optional<MatchTier> m =
          match_command_query(q, core::case_map::to_lower_full(row.title), row.search_text, {});
      // Drops rows that don't match, and also those in the TitleSubsequence tier or a later one. A
      // lower tier is a better match.
      if (!m || *m >= MatchTier::TitleSubsequence) continue;
      tier = static_cast<uint8_t>(*m);
    }
    kept.emplace_back(tier, std::move(row));
  }
  // Sorts by tier alone and has to be stable: rows of one tier keep their incoming order, such as
  // the order of the history entries.
  std::ranges::stable_sort(kept, {}, &std::pair<uint8_t, PaletteRow>::first);
  std::vector<PaletteRow> out;
  out.reserve(kept.size());
  for (auto& [tier, row] : kept) out.push_back(std::move(row));
  return out;
}

// The lowercase paths of a link, as text to search in. Paths /A/x and /B/y give "/a/x /b/y". A
// link that doesn't parse gives an empty text, so its row can be found by its title alone.
std::string uri_haystack(std::string_view link) {
  auto parsed = app::QuibraURI::parse(link);
  if (!parsed) return {};
  // Pointers into parsed, which lives until the end of the function.
  std::vector<const std::filesystem::path*> paths;
  if (const auto* c = parsed->get<app::QuibraURI::Compare>()) paths = {&c->left, &c->right};
  else if (const auto* e = parsed->get<app::QuibraURI::Explore>()) {
    // An explorer link may have one side or none; sides that aren't set add nothing.
    if (e->left) paths.push_back(&*e->left);
    if (e->right) paths.push_back(&*e->right);
  } else if (const auto* r = parsed->get<app::QuibraURI::Repo>())
    paths.push_back(&r->path);
  std::string out;
  for (const std::filesystem::path* p : paths) {
    if (!out.empty()) out += ' ';
    out += core::case_map::to_lower_full(path_display(*p));
  }
  return out;
}

// Shared by the closed tabs and the history, which differ in the target they pass.
PaletteRow uri_row(PaletteTarget t, std::string_view link) {
  auto [title, detail] = history_view::entry_labels(link);
  PaletteRow row = PaletteRow::make(std::move(t), one_line(title));
  if (!detail.empty()) row.detail = one_line(detail);
  auto parsed = app::QuibraURI::parse(link);
  // The last icon serves comparisons and also links that don't parse, so a damaged link still gets
  // a row.
  row.icon = parsed && parsed->is<app::QuibraURI::Explore>() ? "icons/compass.svg"
             : parsed && parsed->is<app::QuibraURI::Repo>()  ? "icons/git-branch.svg"
                                                             : "icons/columns-2.svg";
  row.search_text = uri_haystack(link);
  return row;
}

// Gives a closed tab a link, so that uri_row can label it like a history entry. A comparison
// stored its link and returns it unchanged; for an explorer or a repository it is put together
// from the stored paths.
std::string closed_uri(const app::closed_tabs::ClosedTab& entry) {
  using app::closed_tabs::TabRestore;
  if (const auto* c = std::get_if<TabRestore::Compare>(&entry.tab.tab)) return c->uri;
  app::QuibraURI link;
  if (const auto* e = std::get_if<TabRestore::Explore>(&entry.tab.tab)) {
    app::QuibraURI::Explore ex;
    // A root that wasn't stored stays unset in the link, which keeps an explorer with one side
    // distinct from one with two.
    if (e->roots.left) ex.left = std::filesystem::path(*e->roots.left);
    if (e->roots.right) ex.right = std::filesystem::path(*e->roots.right);
    link.target = std::move(ex);
  } else if (const auto* r = std::get_if<TabRestore::Repository>(&entry.tab.tab)) {
    link.target = app::QuibraURI::Repo{std::filesystem::path(r->path), r->select};
  }
  return link.to_uri_string();
}

std::optional<PaletteTarget> target_at(const std::vector<std::vector<PaletteTarget>>& table, size_t section,
                                       size_t row) {
  // Checks both indices, as the position comes from the list and the table is rebuilt with each
  // render. With sections of 3 and 1 rows, (0, 2) has a target, while (0, 3) and (2, 0) give none.
  if (section >= table.size() || row >= table[section].size()) return std::nullopt;
  return table[section][row];
}

AnyElement key_hint(Window& w, std::string_view key, std::string_view word) {
  Div hint = div().flex().items_center().gap(px(4));
  // A key name that can't be parsed leaves out the key caps and still shows the word.
  if (std::optional<Keystroke> k = Keystroke::parse(key)) hint.child(key_caps(w, *k));
  hint.child(text(std::string(word)));
  return into_any(std::move(hint));
}

// The prefix is text to type into the field, so it is shown as monospace text and not as a key
// cap.
AnyElement prefix_hint(Window&, std::string_view prefix, std::string_view word) {
  return into_any(div()
                      .flex()
                      .items_center()
                      .gap(px(4))
                      .child(text(std::string(prefix)).font_family("monospace"))
                      .child(text(std::string(word))));
}

AnyElement palette_footer(Window& w, const PaletteQuery& query) {
  const char* enter = query.mode == PaletteMode::Commands   ? "Run"
                      : query.mode == PaletteMode::GoToLine ? "Go"
                                                            : "Open";
  Div keys = div().flex().items_center().gap(px(12));
  // The up key has no word of its own; the two keys stand close together and share "Navigate".
  keys.child(div().flex().items_center().gap(px(2)).child(key_hint(w, "up", "")).child(key_hint(w, "down", "Navigate")));
  keys.child(key_hint(w, "enter", enter));
  // Has to agree with palette_escape, which clears a query first and closes the palette when there
  // is none.
  keys.child(key_hint(w, "escape", query.text.empty() ? "Close" : "Clear"));
  Div prefixes = div().flex().items_center().gap(px(12));
  prefixes.child(prefix_hint(w, ">", "Commands"));
  prefixes.child(prefix_hint(w, ":", "Line"));
  return into_any(
      div().id("palette-footer").flex().flex_1().justify_between().items_center().child(std::move(keys)).child(std::move(prefixes)));
}

AnyElement palette_row(Window& w, const PaletteRow& row) {
  const Theme& t = theme_of(w);
  // The row's id tells a reader of the element dump what it runs.
  ElementId id = "palette-row";
  // Commands and files get ids that tell them apart; rows with another target keep the general
  // one.
  if (const auto* c = std::get_if<target::Command>(&row.target)) id = ElementId("command:" + c->id);
  else if (const auto* f = std::get_if<target::RevealFile>(&row.target)) id = ElementId("palette-file", f->pair.index());
  Div out = div().id(std::move(id)).flex().flex_1().min_w(px(0)).items_center().gap(px(8));
  if (row.icon) out.child(svg_asset(*row.icon).size(px(16)).flex_none());
  out.child(text(row.title).truncate().shrink().min_w(px(0)));
  // The detail takes up the free width. Without one, an empty element does so instead, which keeps
  // the key caps or the time at the right edge.
  if (row.detail)
    out.child(
        text(*row.detail).truncate().flex_1().min_w(px(0)).text_size(px(12)).text_color(t.colors.muted_foreground));
  else
    out.child(div().flex_1());
  if (row.trailing) {
    if (const auto* k = std::get_if<Trailing::Keys>(&row.trailing->value)) out.child(key_caps(w, k->keystroke));
    else if (const auto* s = std::get_if<Trailing::Text>(&row.trailing->value))
      out.child(text(s->text).flex_none().text_size(px(12)).text_color(t.colors.muted_foreground));
  }
  return into_any(std::move(out));
}

// The item's own fields are copied from the row first, because the last step moves the row into
// the render function. That function then owns it and can run after the sections are gone.
CommandListItem palette_item(PaletteRow row) {
  CommandListItem item;
  item.label = row.title;
  item.disabled = row.disabled;
  item.current = row.current;
  item.render = [row = std::move(row)](Window& w, bool) { return palette_row(w, row); };
  return item;
}

}  // namespace command_palette

// --- the root view's palette ---

void UiRoot::open_palette_request() {
  // Takes the request out as it reads it, so one request opens the palette once.
  std::optional<std::string> request = std::exchange(palette_request, std::nullopt);
  if (!request) return;
  // Whether the terminal had the focus is noted when the palette opens. A request that arrives
  // while it is open leaves the note alone, since the palette's field has the focus by then.
  if (!dialogs.command_palette)
    palette_terminal_focus =
        workbench.open && workbench.view == PanelView::Terminal && terminal_ui.focus.is_focused(*window_);
  dialogs.command_palette = true;
  // Set even for an empty request, so the next render starts with a new, empty field.
  palette_prefill = std::move(*request);
}

std::vector<PaletteCommandItem> UiRoot::command_palette_items(std::string_view text) {
  ActionContext context{*this, settings, ActionTriggerSource::Palette};
  // Without a history the ranking is empty and the model is built all the same.
  const std::vector<CommandHistoryEntry> history = command_history ? command_history->ranked()
                                                                   : std::vector<CommandHistoryEntry>{};
  std::vector<PaletteCommandItem> items =
      build_palette_model(dispatcher->registry(), context, key_bindings.get(), history, text);
  // The two palette commands named here are taken out of this list alone; the registry keeps them.
  std::erase_if(items, [](const PaletteCommandItem& i) {
    return i.id == command_palette::kOpenId || i.id == command_palette::kCommandsId;
  });
  return items;
}

std::vector<PaletteSection> UiRoot::go_to_sections(std::string_view query) {
  using command_palette::rank_rows;
  using command_palette::uri_row;
  std::vector<PaletteSection> out;
  const app::TabId active = state.tabs().active_tab().id;
  // Holds the links of all open tabs, collected before the query filters any row. A history entry
  // for an open tab thus stays hidden even when the tab itself doesn't match.
  std::set<std::string> open_links;
  PaletteSection tabs{.rows = {}, .title = "Open Tabs"};
  for (const app::Tab& tab : state.tabs().tabs()) {
    PaletteRow row = PaletteRow::make(target::ActivateTab{tab.id}, visible_text::for_display(tab.title(), true));
    // The kind is the index of the tab's variant, and it also picks the icon below. The
    // alternatives, TabKind and kIcons therefore have to keep one order.
    const TabKind kind = TabKind(tab.context.value.index());
    const bool settings_tab = kind == TabKind::Settings;
    static constexpr const char* kIcons[] = {"icons/columns-2.svg", "icons/compass.svg", "icons/settings.svg",
                                             "icons/git-branch.svg"};
    row.icon = follower_tabs.contains(tab.id) ? "icons/link.svg" : kIcons[size_t(kind)];
    const std::string link = tab.link.to_uri_string();
    // A settings tab gets neither a detail nor a search text, so it is found by its title.
    if (!settings_tab) {
      if (std::string detail = history_view::entry_labels(link).second; !detail.empty())
        row.detail = visible_text::for_display(detail, true);
      row.search_text = command_palette::uri_haystack(link);
    }
    row.current = tab.id == active;
    open_links.insert(link);
    tabs.rows.push_back(std::move(row));
  }
  tabs.rows = rank_rows(std::move(tabs.rows), query);
  out.push_back(std::move(tabs));
  // Ranked by the search already.
  out.push_back(file_section());

  const AppShell& sh = shell.get();
  PaletteSection closed{.rows = {}, .title = "Recently Closed"};
  if (sh.closed_tabs) {
    const auto& entries = sh.closed_tabs->entries();
    // The target keeps the index in the list of closed tabs, not the place of the row, so ranking
    // can reorder the rows freely.
    for (size_t i = 0; i < entries.size(); ++i)
      closed.rows.push_back(uri_row(target::ReopenClosed{i}, command_palette::closed_uri(entries[i])));
  }
  closed.rows = rank_rows(std::move(closed.rows), query);
  out.push_back(std::move(closed));

  PaletteSection history{.rows = {}, .title = "History"};
  if (sh.history) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which is taken as 0 before the cast to
    // unsigned.
    const uint64_t now_ms = now.count() < 0 ? 0 : uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    for (const app::settings::SessionHistoryEntry& e : sh.history->entries()) {
      if (open_links.contains(e.uri)) continue;
      PaletteRow row = uri_row(target::RestoreHistory{e.uri}, e.uri);
      // An entry dated in the future gets age 0. With now at 1000 and the entry at 1500, the
      // unsigned difference would wrap to a huge number.
      const uint64_t age = now_ms > e.last_opened_unix_ms ? now_ms - e.last_opened_unix_ms : 0;
      row.trailing = Trailing{Trailing::Text{history_view::relative_time(age)}};
      history.rows.push_back(std::move(row));
    }
  }
  history.rows = rank_rows(std::move(history.rows), query);
  out.push_back(std::move(history));
  return out;
}

AnyElement UiRoot::command_palette_dialog(Window& w) {
  // Replaces the field first and then fetches its query, so that text and focus go to the new
  // field and not the old one. Clearing the prefill keeps later renders from overwriting what the
  // user types.
  if (palette_prefill) {
    palette_field = CommandList("Search tabs, files and history");
    palette_query = palette_field.query();
    palette_query.set_text(*palette_prefill);
    palette_query.focus(w);
    palette_prefill.reset();
  }
  const std::string typed = palette_field.text();
  const PaletteQuery query = parse_palette_query(typed);
  // The file search hears of the mode and query on every render, whatever the mode, so it can
  // follow a change of mode too. The field is touched only when the busy state differs.
  if (const bool busy = sync_palette_file_search(query.mode, query.text); busy != palette_field.busy())
    palette_field.set_busy(busy);
  std::vector<PaletteSection> sections;
  std::string empty_text;
  switch (query.mode) {
    case PaletteMode::Commands:
      sections = command_palette::command_sections(command_palette_items(query.text), query.text);
      empty_text = "No matching commands";
      break;
    case PaletteMode::Navigate:
      sections = go_to_sections(query.text);
      empty_text = "No matching tabs, files or history";
      break;
    case PaletteMode::Path: sections.push_back(command_palette::path_section(query.text)); break;
    case PaletteMode::GoToLine: sections.push_back(line_section(query.text)); break;
  }
  // Has to come before the targets are collected: the list reports a position by group and row,
  // and palette_targets must have the same groups in the same places.
  std::erase_if(sections, [](const PaletteSection& s) { return s.rows.empty(); });
  palette_targets.clear();
  std::vector<CommandListGroup> groups;
  for (PaletteSection& s : sections) {
    std::vector<PaletteTarget>& targets = palette_targets.emplace_back();
    CommandListGroup g{.title = std::move(s.title), .items = {}};
    for (PaletteRow& row : s.rows) {
      // Copied before the next line moves the row away.
      targets.push_back(row.target);
      g.items.push_back(command_palette::palette_item(std::move(row)));
    }
    groups.push_back(std::move(g));
  }

  const float scale = effective_zoom();
  // The handlers hold a weak reference and try to upgrade it when they run, so they neither keep
  // the root view alive nor use it after it is gone.
  toolkit::WeakEntity<UiRoot> self = weak_self;
  CommandListOptions options;
  options.empty_text = std::move(empty_text);
  options.footer = command_palette::palette_footer(w, query);
  // The list grows with the zoom but takes at most 60 percent of the window height: at zoom 1 in a
  // window 600 high, the limit is 360 and not 400.
  options.max_list_height = std::min(400 * scale, 0.6f * w.viewport_size().height);
  options.on_confirm = [self](CommandListPosition at, Window&) {
    auto root = self.upgrade();
    if (!root) return;
    UiRoot& r = root->get();
    // target_at returns a copy, so running it stays valid even if palette_targets is rebuilt
    // meanwhile.
    if (std::optional<PaletteTarget> t = command_palette::target_at(r.palette_targets, at.group, at.row))
      r.run_palette_target(*t);
  };
  Div content = div()
                    .id("palette")
                    .flex_col()
                    .capture_key_down([self](const KeyDownEvent& e, Window& w) {
                      // Takes a plain Escape in the capture phase, before the field inside sees
                      // it, and stops it there so that it can clear the query instead of closing
                      // at once. Escape with a modifier passes through.
                      if (e.keystroke.key != "escape" || e.keystroke.modifiers.any()) return;
                      w.stop_propagation();
                      if (auto root = self.upgrade()) root->get().palette_escape(w);
                      w.refresh();
                    })
                    .child(palette_field.render(w, "palette-list", std::move(groups), std::move(options)));
  DialogOptions dialog;
  dialog.id = "command-palette";
  dialog.width = 600 * scale;
  dialog.on_close = [self](Window&) {
    if (auto root = self.upgrade()) root->get().close_palette();
  };
  return modal(w, std::move(dialog), into_any(std::move(content)));
}

void UiRoot::palette_escape(Window& w) {
  const PaletteQuery query = parse_palette_query(palette_field.text());
  if (query.text.empty()) return close_palette();
  // Clears the query but keeps the mode: ">zoom" becomes ">", and a second Escape then finds an
  // empty query and closes. Other modes go back to an empty field.
  palette_query.set_text(query.mode == PaletteMode::Commands   ? ">"
                         : query.mode == PaletteMode::GoToLine ? ":"
                                                               : "");
  palette_query.focus(w);
}

void UiRoot::close_palette() {
  dialogs.command_palette = false;
  // The terminal's own focus request comes with the terminal panel.
  if (palette_terminal_focus && workbench.open && workbench.view == PanelView::Terminal)
    trace_seam("terminal take keyboard");
  // Cleared after use, so the note doesn't carry over to the next opening.
  palette_terminal_focus = false;
  refresh();
}

// Rows may be older than the state they refer to, so tabs, closed tabs and history entries are
// looked up again before use. If one is gone, the palette stays open and is drawn anew.
void UiRoot::run_palette_target(const PaletteTarget& t) {
  // Closes after a row ran; the file search's results go with it.
  auto done = [this] {
    palette_file_search.cancel();
    palette_file_search.results.reset();
    dialogs.command_palette = false;
    refresh();
  };
  // A failed route shows its text as a warning and leaves the palette open for another choice;
  // success closes it.
  auto open_explorer = [&](std::optional<std::filesystem::path> left, std::optional<std::filesystem::path> right) {
    RouteOutcome outcome = open_or_reroot_explorer(std::move(left), std::move(right), false);
    if (const auto* failure = std::get_if<RouteFailure>(&outcome)) {
      notify_user(plain_notice(failure->text, NoticeLevel::Warning));
      return refresh();
    }
    done();
  };
  std::visit(
      [&]<class T>(const T& v) {
        if constexpr (std::is_same_v<T, target::Command>) {
          // The palette closes once the command reports that it is done; otherwise it stays open
          // and is redrawn.
          if (execute_command(ActionTriggerSource::Palette, v.id).done()) done();
          else refresh();
        } else if constexpr (std::is_same_v<T, target::ActivateTab>) {
          if (!state.tabs().index_of(v.tab)) return refresh();
          state.activate_tab(v.tab);
          done();
        } else if constexpr (std::is_same_v<T, target::ReopenClosed>) {
          const AppShell& sh = shell.get();
          // The index was taken when the row was built, and the list of closed tabs may have
          // become shorter since.
          if (!sh.closed_tabs || v.index >= sh.closed_tabs->entries().size()) return refresh();
          reopen_closed_tab_at(v.index);
          done();
        } else if constexpr (std::is_same_v<T, target::RestoreHistory>) {
          const AppShell& sh = shell.get();
          if (!sh.history || !sh.history->entry(v.link)) return refresh();
          restore_history_entry(v.link);
          done();
        } else if constexpr (std::is_same_v<T, target::RevealFile>) {
          // Closes first and acts afterwards, as do the two line targets below. The pair belongs
          // to the target passed in and not to the search results that done() drops.
          done();
          reveal_file_pair(state.tabs().active_tab().id, v.pair);
        } else if constexpr (std::is_same_v<T, target::CompareLine>) {
          done();
          run_compare_line(v);
        } else if constexpr (std::is_same_v<T, target::ExplorerLine>) {
          done();
          run_explorer_line(v);
        } else if constexpr (std::is_same_v<T, target::OpenInExplorer>) {
          open_explorer(v.path, std::nullopt);
        } else if constexpr (std::is_same_v<T, target::UseAsSide>) {
          // The side that wasn't chosen is passed as empty.
          if (v.side == app::Side::Left) open_explorer(v.path, std::nullopt);
          else open_explorer(std::nullopt, v.path);
        } else {
          refresh();
        }
      },
      t);
}

}  // namespace quibra::ui
