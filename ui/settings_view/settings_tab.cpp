// The settings tab: how it is opened, its text rows, and the frame that holds
// its eight pages.
#include <algorithm>
#include <array>

#include "app/session.h"
#include "app/settings_text_key.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/text_measure.h"
#include "ui/frame/ui_root.h"
#include "ui/places/profile_editor.h"
#include "ui/settings_view/settings_tab.h"
#include "ui/shell/typography.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;
using app::settings::TextKey;

namespace {

// The index is the page's Id: from_id casts it, title() looks it up in the array below, and
// settings_tab_view pushes the pages in the same order. "comparison" sits at index 3, so
// comparison_page must be the fourth page pushed. Moving an entry means moving it in all three
// places.
constexpr std::array<std::string_view, SettingsPage::kCount> kPageIds{
    "general", "appearance", "content", "comparison", "terminal", "repository", "keyboard", "advanced"};
constexpr std::array<std::string_view, SettingsPage::kCount> kPageTitles{
    "General", "Appearance", "Content", "Comparison", "Terminal", "Repository", "Keyboard", "Advanced"};

constexpr std::array<TextKey::Which, 3> kTextKeys{TextKey::ShellProgram, TextKey::ShellArguments, TextKey::GitPath};
// Indexed by the TextKey value itself, not by position in kTextKeys, so the three keys must have
// the values 0 to 2, with the shell program first and the git path last.
constexpr std::array<std::string_view, 3> kPlaceholders{"zsh, or /usr/local/bin/fish", "-l",
                                                         "/usr/local/bin/git \u2014 empty: the PATH"};

// Maps a key to its slot in the tab's state. Any key other than the two shell ones lands on the
// git row.
std::optional<TextRow>& text_row_of(SettingsTabState& s, uint8_t key) {
  switch (key) {
    case TextKey::ShellProgram:
      return s.program_row;
    case TextKey::ShellArguments:
      return s.args_row;
    default:
      return s.git_row;
  }
}

// Finds the tab by its context rather than its address. The first match wins, and nullopt tells
// open_settings_tab to create one.
std::optional<TabId> settings_tab_id(const app::AppState& state) {
  for (const app::Tab& t : state.tabs().tabs())
    if (t.context.get<app::SettingsContext>()) return t.id;
  return std::nullopt;
}

constexpr size_t kProfileNameShown = 32;

}  // namespace

// The match is exact, so "Terminal" or an empty text gives None, which open_settings_tab takes as
// "keep the current page".
SettingsPage SettingsPage::from_id(std::string_view text) {
  for (size_t i = 0; i < kPageIds.size(); ++i)
    if (kPageIds[i] == text) return SettingsPage{Id(i)};
  return SettingsPage{None};
}

// An id outside the table, None included, must not index the array; it gives an empty title.
std::string_view SettingsPage::title() const { return id < kCount ? kPageTitles[id] : std::string_view(); }

// Reuses the open settings tab when there is one, and returns the id of the tab now holding the
// settings.
TabId UiRoot::open_settings_tab(SettingsPage page) {
  TabId id;
  if (auto open = settings_tab_id(state)) {
    id = *open;
    state.activate_tab(id);
  } else {
    id = state.add_or_activate_tab(app::QuibraURI{app::QuibraURI::Settings{}},
                                   app::SessionContext{app::SettingsContext{}});
  }
  SettingsTabState& s = settings_tabs[id];
  // The revision moves only when the requested page differs from the recorded one.
  // settings_tab_view compares it with the view's revision and rebuilds the frame on a mismatch,
  // so asking again for the recorded page keeps the frame and its state.
  if (page.id != SettingsPage::None && page != s.page) {
    s.page = page;
    ++s.revision;
  }
  refresh();
  return id;
}

void UiRoot::apply_settings_request() {
  // Two levels of optional: an empty outer one means no request, an empty inner one means open the
  // tab without naming a page. Taking the value out first makes each request run once.
  auto request = std::exchange(pending_settings_page, std::nullopt);
  if (!request) return;
  open_settings_tab(*request ? SettingsPage::from_id(**request) : SettingsPage{SettingsPage::None});
}

// Runs for each text key on every build of the tab. The first call makes the field and its change
// handler; later calls bring the field in line with the stored setting unless a refused text is
// being kept.
void UiRoot::sync_text_row(TabId tab, uint8_t key, Window& window) {
  (void)window;
  SettingsTabState& s = settings_tabs[tab];
  std::optional<TextRow>& row = text_row_of(s, key);
  const std::string derived = settings_tab::derived_text(TextKey::Which(key), settings.snapshot());
  if (!row) {
    TextRow& r = row.emplace();
    r.input = TextInput(TextInputOptions{.placeholder = std::string(kPlaceholders[key])});
    // Filled before the handler is attached, so this first text is not taken for typing and
    // written back to the store.
    r.input.set_text(derived);
    r.text = derived;
    // The handler outlives this call, so it holds a weak root, the tab id and the key, and looks
    // the row up again each time. A reference to the row could dangle once the tab's state is
    // gone.
    r.subscription = r.input.on_change([self = weak_self, tab, key](const std::string& typed, Window& w) {
      auto root = self.upgrade();
      if (!root) return;
      UiRoot& me = root->get();
      auto it = me.settings_tabs.find(tab);
      if (it == me.settings_tabs.end()) return;
      std::optional<TextRow>& r = text_row_of(it->second, key);
      if (!r) return;
      // Recorded before the store is written. If "-l" is typed and the setting then derives as
      // "-l", the next sync finds no difference and leaves the field alone.
      r->text = typed;
      r->refused_over.reset();
      if (settings_tab::has_control_character(typed)) {
        // Nothing stored; the typed text stays until the setting moves.
        r->refused_over = settings_tab::derived_text(TextKey::Which(key), me.settings.snapshot());
      } else if (!me.settings.read_only()) {
        // Skipped for a read-only store. No refusal is recorded then, so the next sync sees the
        // typed text differ from the setting and puts the stored text back.
        me.settings.update([&](app::settings::Settings& st) { TextKey::write(TextKey::Which(key), st, typed); });
      }
      w.refresh();
    });
    return;
  }
  // refused_over holds the derived text from the moment of refusal. With "-l" stored, a refused
  // entry stays in the field while the setting still derives as "-l"; once it becomes "-i", the
  // refusal is dropped and the code below shows "-i".
  if (row->refused_over) {
    if (*row->refused_over == derived) return;
    row->refused_over.reset();
  }
  if (row->text != derived) {
    row->text = derived;
    row->input.set_text(derived);
  }
}

// Builds one frame of the active tab, which must be the settings tab, since its id keys
// settings_tabs and operator[] would create an entry for any other.
AnyElement UiRoot::settings_tab_view(Window& window) {
  const TabId tab = state.tabs().active_tab().id;
  // 1. The text rows, before anything reads them.
  for (TextKey::Which key : kTextKeys) sync_text_row(tab, key, window);
  SettingsTabState& s = settings_tabs[tab];
  if (!s.controls) s.controls = std::make_shared<SettingsRowControls>();
  SettingsRowControls& controls = *s.controls;
  auto now = std::make_shared<const app::settings::Settings>(settings.snapshot());

  // 2. The filters button and its popover.
  WeakEntity<UiRoot> self = weak_self;
  auto filters_button = [this, self, &window]() {
    // The filters panel can be open for another tab, so the flag alone is not enough; the owning
    // tab must match too.
    const bool open = panels.filters && filters_tab && *filters_tab == state.tabs().active_tab().id;
    AnyElement trigger = into_any(button(
        window, "settings-filters-edit", "Edit Filters\u2026",
        [self](Window&) {
          // Clicks arrive after this frame is built, so the root is reached through the weak
          // handle and the open state is read afresh.
          auto r = self.upgrade();
          if (!r) return;
          UiRoot& me = r->get();
          if (me.panels.filters && me.filters_tab == me.state.tabs().active_tab().id)
            me.filters_close();
          else
            me.filters_open();
        },
        {.disabled = settings.read_only(), .selected = open}));
    return filters_popover("settings-filters-popover", std::move(trigger), window.viewport_size().height * 0.7f);
  };

  // 3. The profile button: the default profile's name, shortened in the middle.
  const std::string profile_name = truncate_middle(now->default_profile().name, kProfileNameShown);
  auto profile_button = [this, self, &window, profile_name]() {
    // The open flag is shared with the editor's other mode, so the popover is drawn here only in
    // default mode.
    const bool default_popover_open = profile_popover_open && profile_editor->default_mode;
    Div out = div().relative().flex_none();
    out.child(button(
        window, "settings-profile-edit", profile_name,
        [self](Window&) {
          auto r = self.upgrade();
          if (!r) return;
          r->get().profile_default_popover_changed(!r->get().profile_popover_open);
        },
        {.disabled = settings.read_only(), .selected = default_popover_open}));
    if (default_popover_open) {
      const Theme t = theme_of(window);
      Point at{0, 0};
      // Places the panel 4 below the button's left edge: left 100 and bottom 40 give (100, 44).
      // Without known bounds it falls back to the origin.
      if (auto b = window.element_bounds("settings-profile-edit")) at = {b->left(), b->bottom() + 4};
      // The panel stops left presses from propagating; otherwise one inside it would reach the
      // surrounding layer, whose handler closes the popover.
      Div panel = div()
                      .id("panel")
                      .flex_col()
                      .min_w(px(320))
                      .min_h(px(120))
                      .p(px(12))
                      .rounded(t.radius + 2)
                      .border(1)
                      .border_color(t.colors.border)
                      .bg(t.colors.popover_background)
                      .shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0})
                      .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); })
                      .child(profile_editor_panel());
      Div layer = div()
                      .id("settings-profile-popover")
                      .absolute()
                      .inset(px(0))
                      .on_mouse_down(MouseButton::Left,
                                     [self](const MouseDownEvent&, Window&) {
                                       auto r = self.upgrade();
                                       if (!r) return;
                                       r->get().profile_default_popover_changed(false);
                                     })
                      .child(anchored().position(at).margin(8).child(std::move(panel)));
      out.child(overlay_layer(window, std::move(layer), 15));
    }
    return into_any(std::move(out));
  };

  // 5. The wiring of this frame.
  settings_tab::Wiring wiring{settings,        weak_self, &window, window.lifetime(), now, s.controls,
                              settings.read_only()};

  // 6. The pages, in their fixed order.
  settings_tab::PageInputs inputs;
  // Collected and sorted once per process; families installed later show
  // after a restart.
  static const std::vector<std::string> families = installed_family_names(window.text_system());
  inputs.families = families;
  const Theme& theme = theme::global(window.app()).active;
  inputs.theme_proportional = theme.font_family;
  inputs.theme_monospace = theme.mono_font_family;
  if (s.program_row && s.args_row) inputs.shell_inputs = std::pair{s.program_row->input, s.args_row->input};
  if (s.git_row) inputs.git_input = s.git_row->input;
  for (TextKey::Which key : kTextKeys) {
    const auto& r = text_row_of(s, key);
    // Indexed by key value as well, so a fourth key would need a larger array in PageInputs.
    inputs.refused[key] = r && r->refused_over.has_value();
  }
  // The shell list: read on the first build, then at most once a second.
  const auto ms = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                               app_->platform().now().time_since_epoch())
                               .count());
  // A list read at 5000 ms is reused at 5900 and read again at 6000. The subtraction is unsigned,
  // so a clock that steps back gives a huge difference and simply causes a new read. After this
  // block the list is set, which terminal_page's dereference relies on.
  if (!controls.shells || ms - controls.shells_read_ms >= 1000) {
    controls.shells = shells_source ? shells_source() : app::shells::available_shells();
    controls.shells_read_ms = ms;
  }

  // The view is opened by index into this vector, so the order must follow kPageIds.
  std::vector<toolkit::SettingsPage> pages;
  pages.reserve(SettingsPage::kCount);
  pages.push_back(settings_tab::general_page(wiring));
  pages.push_back(settings_tab::appearance_page(wiring, inputs));
  pages.push_back(settings_tab::content_page(wiring));
  pages.push_back(settings_tab::comparison_page(wiring, profile_button, filters_button));
  pages.push_back(settings_tab::terminal_page(wiring, inputs, *controls.shells));
  pages.push_back(settings_tab::repository_page(wiring, inputs));
  pages.push_back(keyboard_page(wiring));
  pages.push_back(settings_tab::advanced_page(wiring));

  // 7. The frame, its own state starting afresh when a request moved the page.
  if (!controls.view || controls.view_revision != s.revision) {
    // An id outside the eight pages opens the first one, General.
    controls.view.emplace(s.page.id < SettingsPage::kCount ? s.page.id : 0);
    controls.view_revision = s.revision;
  }
  // The revision is part of the element's identity, so a rebuilt view does not pick up element
  // state kept under the previous revision.
  AnyElement frame = controls.view->render(window, ElementId("settings", s.revision), pages);
  if (controls.reset_alert)
    frame = into_any(
        std::move(div().size_full().child(std::move(frame)).child(settings_tab::reset_alert(*this, controls, window))));
  if (!wiring.read_only) return frame;
  const Theme t = theme_of(window);
  // The notice keeps its own height and the frame takes the rest; the zero minimum height lets the
  // frame shrink below its content instead of overflowing the column.
  return into_any(std::move(div()
                                .id("settings-tab")
                                .flex_col()
                                .size_full()
                                .child(div()
                                           .id("settings-read-only")
                                           .flex_none()
                                           .pad_x(px(16))
                                           .pad_y(px(8))
                                           .bg(t.colors.muted_background)
                                           .text_color(t.colors.warning)
                                           .child(text(std::string(settings_tab::kReadOnlyLine))))
                                .child(div().flex_1().min_h(px(0)).child(std::move(frame)))));
}

}  // namespace quibra::ui
