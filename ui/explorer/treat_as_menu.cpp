// The Treat As menu: the user forces how a file is read (a language, a line
// format or plain text) or goes back to detection, for a compare tab's
// focused file pair or for a file opened inline in the explorer; and the
// status bar's segment that says how the focused file is read.
#include "ui/explorer/treat_as_menu.h"

#include <fmt/format.h>

#include "core/session/explorer.h"
#include "core/text/highlight.h"
#include "core/text/line_format.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace treat_as_menu {

using core::highlight::Language;
using core::line_format::LineFormat;

namespace {

// The stored detail is a raw byte, so it is checked before the cast. COUNT itself is already out
// of range and gives nothing, which makes the reading fall back to plain text.
std::optional<Language> treat_as_language(uint8_t detail) {
  if (detail >= Language::COUNT) return std::nullopt;
  return Language(static_cast<Language::Value>(detail));
}

// The same check for line formats: kCount - 1 is the last byte accepted.
std::optional<LineFormat> treat_as_format(uint8_t detail) {
  if (detail >= LineFormat::kCount) return std::nullopt;
  return LineFormat(static_cast<LineFormat::Value>(detail));
}

// One string for the menu's entry and the status bar's name, so both say the same.
constexpr const char* kPlainText = "Plain text";

}  // namespace

// A forced choice hides whatever was detected. Forced plain text, an unknown kind and a detail out
// of range all leave the switch and end as plain text. Without a forced choice a detected language
// gives the name before a detected line format does.
std::string reading(const FileAnalysis& r) {
  if (r.treat_as) {
    switch (r.treat_as->kind) {
      case TreatAs::kLanguage:
        if (auto l = treat_as_language(r.treat_as->detail)) return std::string(l->display_name());
        break;
      case TreatAs::kLineFormat:
        if (auto f = treat_as_format(r.treat_as->detail)) return std::string(f->display_name());
        break;
      default:
        break;
    }
    return kPlainText;
  }
  if (r.language) return std::string(r.language->display_name());
  if (r.line_format) return std::string(r.line_format->display_name());
  return kPlainText;
}

// Decides what a highlight limit means for the file. A forced choice counts only by its kind;
// under detection a line format rules the grammar out even when a language was detected too.
bool reads_with_grammar(const FileAnalysis& r) {
  if (r.treat_as) return r.treat_as->kind == TreatAs::kLanguage;
  return r.language.has_value() && !r.line_format.has_value();
}

// Without highlights no limit is set, and the segment then shows just the reading.
Target target_of(core::model::SideId side, core::model::FileId file, const FileAnalysis& r,
                 const core::highlight::FileHighlights* h) {
  Target t{side, file, r};
  if (!h) return t;
  // The same unscanned_from goes to one of two fields: where the grammar's spans end, or where the
  // line format's map ends. At most one of the three limits is therefore set.
  if (reads_with_grammar(r)) {
    // Token colours for the whole file: the parse gave up before any span.
    t.lexical_floor = h->incomplete && h->spans.empty();
    // A parse that gave up with no spans counts as the floor for the whole file. With some spans
    // and unscanned_from at 1200, span_stop is 1200 instead.
    if (!t.lexical_floor) t.span_stop = h->unscanned_from;
  } else {
    t.map_stop = h->unscanned_from;
  }
  return t;
}

// Gives the files of the focused pair, side 0 before side 1, leaving out a side that is absent or
// not analysed. Nothing is returned without a ready session or a focused pair; the list can also
// be empty, and the callers treat both alike.
std::optional<std::vector<Target>> target_files(const CompareTabState& tab) {
  if (!tab.handle) return std::nullopt;
  const auto snapshot = tab.handle->snapshot();
  const auto* ready = snapshot ? snapshot->load.ready() : nullptr;
  if (!ready || !ready->session) return std::nullopt;
  const core::model::Session& session = *ready->session;
  const view::stage::AlignedStage& stage = tab.stage.aligned;
  // The lines the keys are on name their pair before the row focus does.
  std::optional<core::model::FileAlignId> pair;
  if (stage.content_selection.focus) pair = stage.content_selection.focus->pair;
  else if (stage.row_selection.focus)
    if (const auto* file = std::get_if<core::model::FileAlignId>(&stage.row_selection.focus->align.value)) pair = *file;
  // The pair comes from the view's selection and not from this session, so its index is checked
  // before it is used.
  if (!pair || pair->index() >= session.file_aligns.size()) return std::nullopt;
  const core::model::FileAlign& align = session.file_align(*pair);
  std::vector<Target> out;
  for (uint32_t s = 0; s < 2; ++s) {
    if (!align.sides[s]) continue;
    const core::model::SideId side{s};
    const core::model::FileId file = *align.sides[s];
    const auto& files = session.side(side).files;
    if (file.index() >= files.size()) continue;
    // A file not read yet has no reading to show, and the session keeps
    // no choice for it.
    const auto& analysis = session.side(side).file(file).analysis;
    if (!analysis) continue;
    const FileAnalysis r = *analysis;
    // The key holds the content's revision and the swap state, so highlights are asked for exactly
    // the text this snapshot holds. Without content the pointer stays null. It owns the highlights
    // while target_of reads them through the raw pointer.
    std::shared_ptr<const core::highlight::FileHighlights> h;
    if (const auto content = snapshot->content(side, file))
      h = session.highlights.get({side, file, content->revision, session.swapped});
    out.push_back(target_of(side, file, r, h.get()));
  }
  return out;
}

// Builds the entries in menu order: detection, plain text, line formats, languages. Each carries
// the value it sends when picked and whether it matches the choice now in force.
std::vector<Choice> choices(const FileAnalysis& r) {
  std::vector<Choice> out;
  // The forced choice is cleared on a copy, so the first entry names what going back would give. A
  // file forced to plain text with a detected language still shows that language after
  // "Detected:".
  FileAnalysis detected = r;
  detected.treat_as.reset();
  // For plain text only the kind is compared, because its detail carries no meaning.
  const auto forced = [&](uint8_t kind, uint8_t detail) {
    return r.treat_as && r.treat_as->kind == kind && (kind == TreatAs::kPlainText || r.treat_as->detail == detail);
  };
  // An empty value stands for going back to detection, so this entry is checked exactly when
  // nothing is forced.
  out.push_back({"treat-as-detected", fmt::format("Detected: {}", reading(detected)), std::nullopt,
                 !r.treat_as.has_value(), false});
  out.push_back({"treat-as-plain-text", kPlainText, TreatAs{TreatAs::kPlainText, 0}, forced(TreatAs::kPlainText, 0),
                 false});
  // The loop bound keeps the detail below kCount, so treat_as_format has a value to dereference.
  // The first format asks for a separator above it.
  for (int i = 0; i < LineFormat::kCount; ++i) {
    const auto detail = uint8_t(i);
    out.push_back({fmt::format("treat-as-format-{}", i), std::string(treat_as_format(detail)->display_name()),
                   TreatAs{TreatAs::kLineFormat, detail}, forced(TreatAs::kLineFormat, detail), i == 0});
  }
  // True for the first language only: std::exchange hands out true once and leaves false behind.
  // The ids use the language's own index and not its place in the list.
  bool first = true;
  for (const Language l : Language::selectable()) {
    const auto detail = uint8_t(l.index());
    out.push_back({fmt::format("treat-as-language-{}", l.index()), std::string(l.display_name()),
                   TreatAs{TreatAs::kLanguage, detail}, forced(TreatAs::kLanguage, detail), std::exchange(first, false)});
  }
  return out;
}

// A highlight limit takes the wording before the detected and forced cases do. The forced flag is
// set ahead of the branches, so a forced file with a limit still gets its colour in the status
// bar.
Segment segment(const Target& t) {
  const std::string name = reading(t.reading);
  constexpr const char* kElse = "Click to treat the pair as something else.";
  Segment out;
  out.forced = t.reading.treat_as.has_value();
  if (t.lexical_floor) {
    out.text = fmt::format("{} \u00b7 lexical floor", name);
    out.tooltip = fmt::format(
        "{}, but the file is too large for its grammar: numbers, strings and brackets only. {}", name, kElse);
  } else if (t.span_stop) {
    const uint64_t line = uint64_t(*t.span_stop) + 1;
    out.text = fmt::format("{} \u00b7 floor past line {}", name, line);
    out.tooltip = fmt::format(
        "{}, but the grammar's span budget ran out at line {}: from there, numbers, strings and brackets only. {}",
        name, line, kElse);
  } else if (t.map_stop) {
    const uint64_t line = uint64_t(*t.map_stop) + 1;
    // Only the tooltip names the line here; the segment itself stays short.
    out.text = fmt::format("{} \u00b7 partial map", name);
    out.tooltip = fmt::format(
        "{}. The scroll map's severity stripe stops at line {}: the file was too large to index in budget, and the "
        "lane is shaded from there. {}",
        name, line, kElse);
  } else if (!out.forced) {
    out.text = name;
    out.tooltip = fmt::format("Detected as {}. {}", name, kElse);
  } else {
    out.text = name;
    out.tooltip = fmt::format("Treated as {} (you chose this). Click to change.", name);
  }
  return out;
}

}  // namespace treat_as_menu

using core::vanguard::TreatAs;
using TreatAsChoice = std::shared_ptr<const std::function<void(std::optional<TreatAs>)>>;

// Opens the menu for the active tab's focused pair, and does nothing when that tab is no compare
// tab or has no analysed file in focus.
void UiRoot::open_treat_as_menu(toolkit::Window& window, toolkit::Point at) {
  // Tests that follow the row presses watch the call.
  if (row_actions.open_treat_as_menu) row_actions.open_treat_as_menu(at);
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const std::optional<std::vector<treat_as_menu::Target>> targets = treat_as_menu::target_files(it->second);
  if (!targets || targets->empty()) return;
  // The ids are taken when the menu opens, so a pick applies to the pair focused then, even if the
  // focus has moved since.
  std::vector<std::pair<core::model::SideId, core::model::FileId>> files;
  for (const treat_as_menu::Target& t : *targets) files.emplace_back(t.side, t.file);
  // The menu never keeps the session alive, and a stopped one drops the
  // command.
  auto choose = std::make_shared<const std::function<void(std::optional<TreatAs>)>>(
      [outbox = outbox, session = std::weak_ptr<SessionHandle>(it->second.handle),
       files = std::move(files)](std::optional<TreatAs> choice) {
        // The locked handle keeps the session alive through all the sends below.
        const std::shared_ptr<SessionHandle> handle = session.lock();
        if (!handle) return;
        using SessionCmd = core::coordinator::handle::SessionCmd;
        // One command per file, so both sides of the pair get the same choice; an empty choice
        // returns both to detection.
        for (const auto& [side, file] : files) outbox->send(handle, SessionCmd{SessionCmd::TreatAs{side, file, choice}});
      });
  // The check marks follow the first file's reading alone, the same file the status bar's segment
  // describes.
  open_treat_as_menu_for(targets->front().reading, std::move(choose), window, at);
}

void UiRoot::open_explorer_treat_as_menu(app::TabId tab, uint8_t side, uint32_t file, toolkit::Point at) {
  auto it = explorer_tabs.find(tab);
  // The side indexes the snapshot's two panels and the window is dereferenced at the end, so both
  // are checked before anything else happens.
  if (!window_ || side > 1 || it == explorer_tabs.end() || !it->second.coordinator) return;
  const auto snapshot = it->second.coordinator->snapshot();
  if (!snapshot) return;
  const auto& analyses = snapshot->panels[side].analyses;
  // A file without an analysis has no reading to offer choices for, and no menu opens.
  const auto found = analyses.find(core::model::FileId{file});
  if (found == analyses.end()) return;
  auto choose = std::make_shared<const std::function<void(std::optional<TreatAs>)>>(
      [self = weak_self, tab, side, file](std::optional<TreatAs> choice) {
        // The callback holds ids and a weak reference only and looks everything up again when a
        // row is picked: the tab or its coordinator may be gone by then, and the pick is dropped.
        auto r = self.upgrade();
        if (!r) return;
        auto at_tab = r->get().explorer_tabs.find(tab);
        if (at_tab == r->get().explorer_tabs.end() || !at_tab->second.coordinator) return;
        using core::coordinator::explorer::ExplorerCmd;
        at_tab->second.coordinator->send(ExplorerCmd{ExplorerCmd::TreatAs{side, core::model::FileId{file}, choice}});
      });
  open_treat_as_menu_for(found->second, std::move(choose), *window_, at);
}

// Shared by both openers, which differ only in the callback. The reading is used just while the
// rows are built; afterwards the rows need only the callback, which they own together.
void UiRoot::open_treat_as_menu_for(const core::vanguard::FileAnalysis& reading, TreatAsChoice choose,
                                    toolkit::Window& window, toolkit::Point at) {
  std::vector<toolkit::MenuItem> items;
  // The loop keeps the returned list alive and takes its entries by mutable reference, so ids and
  // labels can be moved into the rows.
  for (treat_as_menu::Choice& c : treat_as_menu::choices(reading)) {
    if (c.after_separator) items.push_back(toolkit::MenuItem::separator());
    // The entry already checked sends its value again.
    toolkit::MenuItem row =
        toolkit::MenuItem::row(std::move(c.id), std::move(c.label), [choose, value = c.treat_as] { (*choose)(value); });
    row.with_checked(c.checked);
    items.push_back(std::move(row));
  }
  toolkit::PopupMenuLook look;
  look.scale = static_cast<float>(settings.snapshot().font.scale) * effective_zoom();
  look.max_height = 440;
  toolkit::PopupMenu menu(toolkit::ElementId("treat-as-menu"), std::move(items), at, look);
  // The focus is set before the menu is moved into its slot; after the move this local must not be
  // used.
  menu.focus(window);
  show_popup_menu(PopupMenuSlot::TreatAs, std::move(menu));
}

// Returns an empty element when the active tab is no compare tab, there is no window, or no
// analysed file is in focus, so the status bar shows nothing there.
toolkit::AnyElement UiRoot::treat_as_segment() {
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !window_) return {};
  const std::optional<std::vector<treat_as_menu::Target>> targets = treat_as_menu::target_files(it->second);
  if (!targets || targets->empty()) return {};
  treat_as_menu::Segment shown = treat_as_menu::segment(targets->front());
  const toolkit::ThemeColors& c = toolkit::theme::global(window_->app()).active.colors;
  // While the menu is open the segment is drawn in the stronger colour, as for a forced choice,
  // and gets no tooltip.
  const bool open = popup_menus[size_t(PopupMenuSlot::TreatAs)].has_value();
  const float s = effective_zoom();
  using toolkit::px;
  toolkit::Div segment = toolkit::div()
                             .id("status-treat-as")
                             .flex_none()
                             .whitespace_nowrap()
                             .pad_x(px(6 * s))
                             .cursor_pointer()
                             .text_color(shown.forced || open ? c.foreground : c.muted_foreground)
                             .child(std::move(shown.text));
  if (!open)
    segment.tooltip(
        [tip = std::move(shown.tooltip)](toolkit::Window& w) { return into_any(toolkit::tooltip_content(w, tip)); });
  // The press stops here so that elements around the segment do not handle it too. The weak
  // reference lets a press that outlives the root do nothing.
  segment.on_mouse_down(toolkit::MouseButton::Left,
                        [self = weak_self](const toolkit::MouseDownEvent& e, toolkit::Window& w) {
                          w.stop_propagation();
                          if (auto r = self.upgrade()) r->get().open_treat_as_menu(w, e.position);
                        });
  return into_any(std::move(segment));
}

}  // namespace quibra::ui
