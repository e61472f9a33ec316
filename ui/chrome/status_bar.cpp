// The status bar: one line at the bottom of the window with what the active
// comparison is doing and found, and the toggles of the bottom panel.
#include "ui/chrome/status_bar.h"

#include <atomic>

#include "app/settings_sort.h"
#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/layout_probe.h"
#include "ui/chrome/visible_text.h"
#include "ui/frame/ui_root.h"
#include "ui/transfers/popover.h"

namespace quibra::ui {

namespace status_bar {

namespace {

// Counts walks over the pairings for the whole process. Relaxed order is enough, as no other data
// is read on the strength of this number.
std::atomic<uint64_t> walks{0};

// "{done}/{total}" of a queue, where more waiting than the total counts as
// none done.
std::string done_of(uint32_t waiting, uint32_t total) {
  // 3 waiting of 10 gives "7/10". 5 waiting of 4 gives "0/4", where the unsigned subtraction alone
  // would wrap to a huge number.
  return fmt::format("{}/{}", total > waiting ? total - waiting : 0, total);
}

// Zero takes the plural form, as in "0 notes".
std::string counted(uint64_t n, std::string_view one, std::string_view many) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", n, many);
}

}  // namespace

// Joins a part for each queue that has work, in a fixed order, and returns nothing when all are
// idle so that the bar leaves the item out. With 3 queued of a rearguard round of 10 and 4 pending
// move checks the result is "Verifying… 7/10 · Checking 3 files for moves…".
std::optional<std::string> queue_label(const core::coordinator::snapshot::WorkCounts& work) {
  std::vector<std::string> parts;
  if (work.rearguard_queued > 0)
    parts.push_back("Verifying… " + done_of(work.rearguard_queued, work.rearguard_round));
  if (work.phalanx_queued > 0) parts.push_back("Refining… " + done_of(work.phalanx_queued, work.phalanx_round));
  if (work.outrider_pending == 1) parts.push_back("Checking for moves…");
  // The number shown is one less than the pending count, which is why a count of exactly 1 has its
  // own text without a number.
  if (work.outrider_pending >= 2) parts.push_back(fmt::format("Checking {} files for moves…", work.outrider_pending - 1));
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, " · "));
}

// Tallies the pairs by status and names the counts above zero: 2 different and 5 matching read "2
// different · 5 matching". There is no label until the load is ready and has both a session and
// statuses. The cost grows with the number of pairs, so the bar goes through
// UiRoot::status_summary, which keeps the result.
std::optional<std::string> summary_label_of(const core::coordinator::snapshot::SessionSnapshot& snapshot) {
  const auto* ready = snapshot.load.ready();
  if (!ready || !ready->session || !ready->statuses) return std::nullopt;
  // Counted after the early return, so a snapshot that is not ready adds nothing.
  walks.fetch_add(1, std::memory_order_relaxed);
  using core::model::PairStatus;
  const core::model::Session& session = *ready->session;
  const auto& statuses = ready->statuses->files;
  uint32_t different = 0, unpaired = 0, moved = 0, matching = 0;
  // Bounded by both lists: if there are fewer statuses than pairs, the pairs at the end go
  // uncounted instead of being read past the end.
  for (size_t i = 0; i < session.file_aligns.size() && i < statuses.size(); ++i) {
    const core::model::FileAlign& align = session.file_aligns[i];
    // A ghost stands for the moved pair it mirrors, which is counted itself.
    if (align.ghost || (!align.sides[0] && !align.sides[1])) continue;
    switch (statuses[i]) {
      case PairStatus::Identical: ++matching; break;
      case PairStatus::Different: ++different; break;
      case PairStatus::LeftOnly:
      case PairStatus::RightOnly: ++unpaired; break;
      case PairStatus::Moved: ++moved; break;
    }
  }
  std::vector<std::string> parts;
  if (different > 0) parts.push_back(fmt::format("{} different", different));
  if (unpaired > 0) parts.push_back(fmt::format("{} unpaired", unpaired));
  if (moved > 0) parts.push_back(fmt::format("{} moved", moved));
  // Zero matching is named when there is nothing else to say, so a comparison without pairs reads
  // "0 matching" and the label is never empty.
  if (matching > 0 || parts.empty()) parts.push_back(fmt::format("{} matching", matching));
  return fmt::format("{}", fmt::join(parts, " · "));
}

uint64_t summary_walks() { return walks.load(std::memory_order_relaxed); }

// Builds a short label and a full tooltip from the same data. A read-only left side with two notes
// gives "left read-only · 2 notes", and a tooltip whose first line says that writes are refused,
// followed by the notes on a line each. Without a read-only side the first note becomes the
// tooltip's title.
std::optional<SidesLabel> sides_label(const std::array<core::coordinator::snapshot::SideCaps, 2>& caps) {
  const bool left = caps[0].caps.read_only, right = caps[1].caps.read_only;
  std::optional<std::string> read_only;
  if (left && right) read_only = "both sides read-only";
  else if (left) read_only = "left read-only";
  else if (right) read_only = "right read-only";
  std::vector<std::string> notes;
  for (const auto& side : caps)
    if (side.notes) notes.insert(notes.end(), side.notes->begin(), side.notes->end());
  std::vector<std::string> label, tooltip;
  if (read_only) {
    label.push_back(*read_only);
    tooltip.push_back(fmt::format("{}: writes and edits are refused", *read_only));
  }
  if (!notes.empty()) label.push_back(counted(notes.size(), "note", "notes"));
  // An empty label means there is no read-only side and no note, so the tooltip would be empty as
  // well.
  if (label.empty()) return std::nullopt;
  tooltip.insert(tooltip.end(), notes.begin(), notes.end());
  return SidesLabel{fmt::format("{}", fmt::join(label, " · ")), fmt::format("{}", fmt::join(tooltip, "\n"))};
}

// Lists what move detection left undone, each with the request that would finish it. The bar turns
// the entries into buttons and the session log writes their labels as warnings, so a change of
// wording shows in both. Skipped files come before unscored pairs.
std::vector<OutriderDowngrade> outrider_downgrades(const core::coordinator::snapshot::WorkCounts& work) {
  std::vector<OutriderDowngrade> out;
  // Nothing is final while checks are pending, and a file skipped so far is not reported yet.
  if (work.outrider_pending > 0) return out;
  if (work.outrider_skipped > 0)
    out.push_back({fmt::format("{} files not checked for moves", work.outrider_skipped),
                   OutriderRequest::CheckRemaining, "Read them for moves now, whatever their size"});
  if (work.outrider_limited)
    out.push_back({"moves not scored", OutriderRequest::ScoreRemaining,
                   "Too many candidate pairs for the budget: score them now, whatever the count"});
  return out;
}

// 2 folders and 1 file give "2 matching folders, 1 matching file hidden". A count of zero is left
// out, and with both at zero there is no label.
std::optional<std::string> hidden_matching_label(uint32_t folders, uint32_t files) {
  std::vector<std::string> parts;
  if (folders > 0) parts.push_back(counted(folders, "matching folder", "matching folders"));
  if (files > 0) parts.push_back(counted(files, "matching file", "matching files"));
  if (parts.empty()) return std::nullopt;
  return fmt::format("{} hidden", fmt::join(parts, ", "));
}

// Appends the reasons for attention to the plain tooltip. One reason follows the dash alone; more
// are joined with commas and a final "and", as in "Toggle Terminal Panel — a command is running in
// the shell, and a terminal rang its bell".
std::string terminal_toggle_tooltip(bool running, TerminalMark attention, bool bell) {
  std::vector<std::string_view> reasons;
  if (running) reasons.push_back("a command is running in the shell");
  switch (attention) {
    case TerminalMark::Waiting: reasons.push_back("a program in a terminal is waiting on you"); break;
    case TerminalMark::Failed: reasons.push_back("a command failed in a terminal out of sight"); break;
    case TerminalMark::Finished: reasons.push_back("a command finished in a terminal out of sight"); break;
    case TerminalMark::None: break;
  }
  if (bell) reasons.push_back("a terminal rang its bell");
  if (reasons.empty()) return "Toggle Terminal Panel";
  if (reasons.size() == 1) return fmt::format("Toggle Terminal Panel — {}", reasons[0]);
  // Taken before the pop. The view points at a string literal, so it stays valid once its element
  // is removed.
  const std::string_view last = reasons.back();
  reasons.pop_back();
  return fmt::format("Toggle Terminal Panel — {}, and {}", fmt::join(reasons, ", "), last);
}

// Reduces all terminals to one dot by rank: Waiting, then Failed, then Finished, then a bell. One
// terminal that finished and another that failed give Failed. Waiting can return at once because
// nothing outranks it, while the others must wait for the whole list.
TerminalDot terminal_dot(const std::vector<TerminalSign>& terminals) {
  bool failed = false, finished = false, bell = false;
  for (const TerminalSign& t : terminals) {
    if (t.mark == TerminalMark::Waiting) return {true, TerminalMark::Waiting};
    failed |= t.mark == TerminalMark::Failed;
    finished |= t.mark == TerminalMark::Finished;
    bell |= t.bell;
  }
  if (failed) return {true, TerminalMark::Failed};
  if (finished) return {true, TerminalMark::Finished};
  // With no mark left, the dot is shown just for a bell, and its attention stays None.
  return {bell, TerminalMark::None};
}

}  // namespace status_bar

using namespace toolkit;

namespace {

using core::coordinator::snapshot::SessionSnapshot;

// A tooltip of one or more lines: the first as its title, the others below.
std::function<AnyElement(Window&)> lines_tooltip(std::string tip) {
  // Split once here, so that the callback only lays the lines out. Even an empty tip yields one
  // line, which keeps lines.front() valid.
  std::vector<std::string> lines;
  for (size_t from = 0;;) {
    const size_t end = tip.find('\n', from);
    // "a\nb" gives "a" and then "b"; the last line has no newline after it and takes the rest of
    // the string.
    lines.push_back(tip.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return [lines = std::move(lines)](Window& w) {
    Div t = tooltip_content(w, lines.front());
    for (size_t i = 1; i < lines.size(); ++i) t.child(text(lines[i]));
    return into_any(std::move(t));
  };
}

// A small text button of the bar; its click stops at itself.
Div bar_button(ElementId id, std::string tip, float s, const ThemeColors& c, std::function<void(UiRoot&)> act,
               WeakEntity<UiRoot> self) {
  // Returns the Div unfinished: callers add their children and may override the colour or the gap.
  // The action holds the root weakly, so a click after the root has gone runs nothing.
  return div()
      .id(std::move(id))
      .flex_row()
      .items_center()
      .flex_none()
      .gap(px(4 * s))
      .h(px(20 * s))
      .pad_x(px(6 * s))
      .rounded(4 * s)
      .cursor_pointer()
      .whitespace_nowrap()
      .hover([bg = c.list_hover](StyleBuilder& st) { st.bg(bg); })
      .tooltip(lines_tooltip(std::move(tip)))
      .on_click([self, act = std::move(act)](const ClickEvent&, Window& w) {
        // Stopped before the root is looked up, so the click goes no further even if the root is
        // gone.
        w.stop_propagation();
        if (auto r = self.upgrade()) {
          act(r->get());
          // The action changes state that the bar shows, and this asks for the frame that draws
          // it.
          w.refresh();
        }
      });
}

Svg bar_icon(const char* path, float s, Rgba ink) { return svg_asset(path).w(px(14 * s)).h(px(14 * s)).color(ink); }

}  // namespace

// Keeps one label per tab and recomputes it when the handle or the snapshot's generation changes.
// A missing label is kept too, so a snapshot that is not ready is not examined again on each
// frame.
std::optional<std::string> UiRoot::status_summary(app::TabId tab, const std::shared_ptr<SessionHandle>& handle,
                                                  const SessionSnapshot& snapshot) {
  // Tabs that have gone take their summaries with them.
  std::erase_if(status_summaries, [&](const auto& e) { return !compare_tabs.contains(e.first); });
  // Creates an empty entry on first use. Its session has no owner, so it cannot match a live
  // handle and the label is computed.
  StatusSummary& kept = status_summaries[tab];
  // Neither pointer ordering before the other means they share a control block. The kept weak
  // pointer holds that block, so a new handle at a reused address is not mistaken for the old one.
  const bool same_session = !kept.session.owner_before(handle) && !handle.owner_before(kept.session) &&
                            !kept.session.expired();
  // The generation alone is not enough, since another handle can carry the same number.
  if (!same_session || kept.generation != snapshot.generation) {
    kept = StatusSummary{handle, snapshot.generation, status_bar::summary_label_of(snapshot)};
  }
  return kept.label;
}

// Builds the whole bar from current state. What it says of the session comes from a single
// snapshot, so its parts agree with each other. Click handlers run after this returns, so they
// capture the tab id and a weak root instead of references to locals.
AnyElement UiRoot::status_bar() {
  Window& window = *window_;
  const Theme& theme = theme::global(window.app()).active;
  const ThemeColors& c = theme.colors;
  const float s = effective_zoom();
  const auto settings_now = settings.snapshot();
  const bool developer = settings_now.workbench.developer_tools;
  const app::TabId tab = state.tabs().active_tab().id;
  WeakEntity<UiRoot> self = weak_self;

  // Captures by reference, which holds because it is called only while the bar is being built.
  auto plain = [&](ElementId id, std::string label, Rgba ink) {
    return into_any(div().id(std::move(id)).flex_none().whitespace_nowrap().text_color(ink).child(std::move(label)));
  };

  // With no minimum width and hidden overflow the left group is clipped when the window is narrow,
  // while the right group keeps its full width.
  Div left = div().id("status-left").flex_row().items_center().gap(px(10 * s)).flex_1().min_w(px(0))
                 .overflow_hidden();
  Div right = div().id("status-right").flex_row().items_center().gap(px(6 * s)).flex_none();

  const CompareTabState* compare = nullptr;
  // A tab without a handle counts as no comparison, so compare->handle can be used below without
  // another check.
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end() && it->second.handle) compare = &it->second;
  std::shared_ptr<const SessionSnapshot> snapshot;
  if (compare) snapshot = compare->handle->snapshot();

  // 1. What the session is doing; with no session, or a settled one, only
  // whether the tab holds unsaved edits.
  if (snapshot && snapshot->load.failed()) {
    // The reason may be null even though the load failed; an empty text is used then.
    const auto& reason = snapshot->load.failed()->reason;
    left.child(plain("status-session", "Failed: " + visible_text::for_display(reason ? *reason : "", true),
                     c.danger_background));
  } else if (snapshot && snapshot->load.scanning()) {
    left.child(plain("status-session", "Loading...", c.muted_foreground));
  } else if (snapshot && !snapshot->scan_done) {
    left.child(plain("status-session", fmt::format("Scanning… {} folders pending", snapshot->folders_pending),
                     c.muted_foreground));
  } else if (tab_is_dirty(tab)) {
    left.child(plain("status-session", "unsaved changes", c.warning));
  }

  if (snapshot) {
    // 2. The summary, walked once per publication.
    if (std::optional<std::string> summary = status_summary(tab, compare->handle, *snapshot))
      left.child(plain("status-summary", std::move(*summary), c.foreground));
    // 3. What the filter left out.
    uint64_t filtered = 0;
    // Files and folders are added up over all tallies: one with 3 files and 1 folder and one with
    // 2 files give "6 items filtered".
    for (const auto& t : snapshot->filter_tallies) filtered += t.files + t.folders;
    if (filtered > 0)
      left.child(plain("status-filtered", filtered == 1 ? "1 item filtered" : fmt::format("{} items filtered", filtered),
                       c.foreground));
  }
  if (compare) {
    // 4. Matching items the view hides; with differences only, a way back
    // to placeholders.
    const auto& aligned = compare->stage.aligned;
    // The first hidden count is folders, the second files; swapping them would mislabel both.
    if (std::optional<std::string> hidden =
            status_bar::hidden_matching_label(aligned.hidden_counts[0], aligned.hidden_counts[1])) {
      // Just this mode offers a button; in any other mode the same text is plain.
      if (aligned.matching_mode == uint8_t(app::settings::MatchingItemsDisplaySetting::DifferencesOnly)) {
        left.child(bar_button("status-hidden-matching", "Collapse matching items to placeholders instead", s, c,
                              [tab](UiRoot& r) {
                                // The action names no tab, so a click that arrives after another
                                // tab became active must do nothing.
                                if (r.state.tabs().active_tab().id == tab)
                                  r.set_matching_value(true, Kept::of(0));
                              },
                              self)
                       .text_color(c.foreground)
                       .child(std::move(*hidden)));
      } else {
        left.child(plain("status-hidden", std::move(*hidden), c.foreground));
      }
    }
  }
  if (snapshot) {
    // 5. Sides that refuse writes or carry notes.
    if (std::optional<status_bar::SidesLabel> sides = status_bar::sides_label(snapshot->side_caps)) {
      left.child(div().id("status-sides").flex_none().whitespace_nowrap().text_color(c.muted_foreground)
                     .tooltip(lines_tooltip(std::move(sides->tooltip)))
                     .child(std::move(sides->label)));
    }
    // 6. Work still running.
    if (std::optional<std::string> queue = status_bar::queue_label(snapshot->work))
      left.child(plain("status-queue", std::move(*queue), c.muted_foreground));
    // 7. Move detection: stop it, or finish what it left.
    using status_bar::OutriderRequest;
    // These requests name their tab, so unlike the matching toggle they need no check of the
    // active one.
    auto outrider = [&](ElementId id, std::string label, std::string tip, OutriderRequest request) {
      left.child(bar_button(std::move(id), std::move(tip), s, c,
                            [tab, request](UiRoot& r) { r.send_outrider_request(tab, uint8_t(request)); }, self)
                     .text_color(c.muted_foreground)
                     .child(std::move(label)));
    };
    // Stop and the buttons below never appear together: while checks are pending
    // outrider_downgrades returns an empty list.
    if (snapshot->work.outrider_pending > 0)
      outrider("status-outrider-stop", "Stop", "Stop checking for moves; the pairs found so far stay",
               OutriderRequest::Stop);
    // Both kinds can be present at once, so each gets an id of its own. Label and tooltip are
    // moved out of the temporary list, which lives until the loop ends.
    for (status_bar::OutriderDowngrade& d : status_bar::outrider_downgrades(snapshot->work))
      outrider(d.request == OutriderRequest::CheckRemaining ? ElementId("status-outrider-check")
                                                            : ElementId("status-outrider-score"),
               std::move(d.label), std::move(d.tooltip), d.request);
  }
  // 9. A repository tab's own items.
  left.children(repository_status_items(tab));

  // Right: how the focused file is read, transfers, notices, warnings,
  // then the developer's and the panel's toggles.
  if (AnyElement reading = treat_as_segment()) right.child(std::move(reading));
  // An element that tests false has nothing to show and is left out.
  if (AnyElement indicator = transfers::indicator_element(*this, window)) right.child(std::move(indicator));
  if (unseen_notices > 0) {
    right.child(bar_button("status-notices",
                           unseen_notices == 1 ? "1 unread notification — open the log"
                                               : fmt::format("{} unread notifications — open the log", unseen_notices),
                           s, c, [](UiRoot& r) { r.open_app_log(); }, self)
                    .text_color(c.foreground)
                    .child(bar_icon("icons/bell.svg", s, c.foreground))
                    .child(std::to_string(unseen_notices)));
  }
  // The warnings list may be null, which counts as no warnings.
  if (snapshot && snapshot->warnings && !snapshot->warnings->empty()) {
    const size_t n = snapshot->warnings->size();
    right.child(plain("status-warnings", n == 1 ? "1 warning" : fmt::format("{} warnings", n), c.warning));
  }
  const bool panel_on = workbench.open;
  // Both conditions are needed: with the panel closed, the view still stored in the workbench must
  // not light its toggle.
  auto panel_ink = [&](PanelView v) { return panel_on && workbench.view == v ? c.primary_background : c.muted_foreground; };
  if (developer) {
    // The zero gap replaces the button's usual 4 × s, so the no-break space before "fps" is what
    // separates it from the number.
    right.child(bar_button("status-fps",
                           fps_detail ? "Hide the performance panel"
                                      : "Show the performance panel: frame time, CPU, GPU, memory",
                           s, c, [](UiRoot& r) { r.fps_detail = !r.fps_detail; }, self)
                    .text_color(fps_detail ? c.foreground : c.muted_foreground)
                    .gap(px(0))
                    .child(text(std::to_string(fps_meter.fps)).font_family(theme.mono_font_family))
                    .child("\u00a0fps"));
    right.child(bar_button("status-debug-toggle", "Toggle Debug Panel", s, c,
                           [](UiRoot& r) {
                             // Read again at the click, because the setting may have been turned
                             // off since this button was drawn.
                             if (r.settings.snapshot().workbench.developer_tools) r.toggle_panel_on(PanelView::Debug);
                           },
                           self)
                    .child(bar_icon("icons/bug.svg", s, panel_ink(PanelView::Debug))));
  }
  right.child(bar_button("status-log-toggle", "Toggle Log: what Quibra has told you", s, c,
                         [](UiRoot& r) { r.toggle_panel_on(PanelView::Log); }, self)
                  .child(bar_icon("icons/scroll-text.svg", s, panel_ink(PanelView::Log))));

  // With no glance callback set, the default has no terminals and both flags false: a muted icon
  // and no dot.
  const TerminalGlance glance = terminals.glance ? terminals.glance() : TerminalGlance{};
  const status_bar::TerminalDot dot = status_bar::terminal_dot(glance.terminals);
  // Gathered apart from the dot, which drops the bell when a mark outranks it. A failed command
  // and a bell give the Failed dot, but the tooltip names both.
  bool bell = false;
  for (const TerminalSign& t : glance.terminals) bell |= t.bell;
  // A running command outranks the panel flag, which colours the icon just when the shell is idle.
  const Rgba terminal_ink = glance.command_running ? c.warning
                            : glance.panel_flag     ? c.primary_background
                                                    : c.muted_foreground;
  Div terminal = bar_button("status-terminal-toggle",
                            status_bar::terminal_toggle_tooltip(glance.command_running, dot.attention, bell), s, c,
                            [](UiRoot& r) { r.toggle_terminal_panel(); }, self)
                     .relative()
                     .child(bar_icon("icons/terminal.svg", s, terminal_ink));
  if (dot.shown) {
    // The last case is a dot without a mark, which terminal_dot shows for a bell alone.
    const Rgba dot_ink = dot.attention == TerminalMark::Waiting    ? c.primary_background
                         : dot.attention == TerminalMark::Failed   ? c.danger_background
                         : dot.attention == TerminalMark::Finished ? c.success
                                                                   : c.foreground;
    // A radius of half the side makes the square a circle.
    terminal.child(div().id("status-terminal-dot").w(px(6 * s)).h(px(6 * s)).rounded(3 * s).bg(dot_ink).flex_none());
  }
  right.child(std::move(terminal));

  // The fixed height of 24 × s leaves room for the 20 × s buttons, so the bar does not change
  // height as items come and go.
  return into_any(div()
                      .id("status-bar")
                      .relative()
                      .flex_row()
                      .items_center()
                      .flex_none()
                      .w_full()
                      .h(px(24 * s))
                      .pad_x(px(8 * s))
                      .gap(px(8 * s))
                      .border_t(1)
                      .border_color(c.border)
                      .bg(c.muted_background)
                      .text_size(px(12 * s))
                      .text_color(c.foreground)
                      .child(layout_probe::status_bar_edge(status_bar_edge))
                      .child(std::move(left))
                      .child(std::move(right)));
}

}  // namespace quibra::ui
