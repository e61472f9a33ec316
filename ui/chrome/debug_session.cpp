// The Debug view's Realtime page: one group per live session, read from its
// latest published debug snapshot and from the tab's own rows every frame.
#include <algorithm>
#include <variant>

#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/debug_view.h"
#include "ui/chrome/visible_text.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "view/item_details.h"

namespace quibra::ui {

using namespace toolkit;
using namespace debug_view;
using core::coordinator::debug::DebugJobInfo;
using core::coordinator::debug::DebugLoad;
using core::coordinator::debug::DebugOpenFile;
using core::coordinator::debug::DebugSnapshot;

namespace debug_view {

// Describes the load and then the generation, as in "ready · files 3/4 · folders 1/1 · pairs 3 ·
// gen 7". With no load, or one that is neither ready nor failed, the phase stays "scanning"; a
// failure without a reason prints an empty one.
std::string phase_text(const DebugSnapshot& snap) {
  std::string phase = "scanning";
  if (snap.load) {
    if (const auto* ready = std::get_if<DebugLoad::Ready>(&snap.load->value))
      phase = fmt::format("ready · files {}/{} · folders {}/{} · pairs {}", ready->files[0], ready->files[1],
                          ready->folders[0], ready->folders[1], ready->file_pairs);
    else if (const auto* failed = std::get_if<DebugLoad::Failed>(&snap.load->value))
      phase = fmt::format("failed: {}", failed->reason ? *failed->reason : "");
  }
  return fmt::format("{} · gen {}", phase, snap.generation);
}

// The tests go from least to most progress, so a later text implies the earlier conditions: a
// delay is shown only for a watcher that is wanted and live.
std::string watcher_text(const DebugSnapshot& snap) {
  if (!snap.watching) return "none";
  if (!snap.watcher_live) return "installing…";
  if (snap.watcher_live_after_ms) return fmt::format("live after {} ms", *snap.watcher_live_after_ms);
  return "live";
}

// The share of a round that is done, with `a` still queued out of `b`: 3 of 12 gives 0.75. An
// empty round counts as full, which also avoids a division by zero, and a queue longer than its
// round is clamped to 0.
float queue_fill(uint32_t a, uint32_t b) {
  if (b == 0) return 1;
  return std::clamp(1.0f - float(a) / float(b), 0.0f, 1.0f);
}

// Any difference counts as stale, whichever generation is the higher: built for 4 with 6 live
// reads "roll stale (built for gen 4, live 6)".
std::string roll_text(std::optional<uint64_t> built_for, uint64_t live) {
  if (!built_for) return "roll unbuilt";
  if (*built_for == live) return fmt::format("roll fresh (gen {})", live);
  return fmt::format("roll stale (built for gen {}, live {})", *built_for, live);
}

std::string_view queue_label(std::string_view kind) {
  if (kind == "pioneer") return "Q0";
  if (kind == "vanguard") return "Q1";
  if (kind == "phalanx") return "Q2";
  if (kind == "rearguard") return "Q3";
  // A kind outside the four known ones still gets a mark, so its row keeps the column filled.
  return "—";
}

}  // namespace debug_view

namespace {

// Caps the rows of each list, as the page is built again every frame.
constexpr size_t kRowLimit = 50;

AnyElement job_row(size_t index, const DebugJobInfo& job, Instant now, const Theme& theme, float s) {
  // `now` is taken before the snapshot is read, so a job may have started after it. Such a job
  // shows 0 ms instead of a negative age.
  const auto age = now > job.started ? std::chrono::duration_cast<std::chrono::milliseconds>(now - job.started).count() : 0;
  Div row = div().id(ElementId("debug-job", index)).flex_row().items_center().gap(rems(0.5f));
  row.child(div().w(px(72 * s)).flex_none().truncate().child(std::string(job.kind)));
  row.child(div().w(px(28 * s)).flex_none().child(std::string(queue_label(job.kind))));
  row.child(div().w(px(64 * s)).flex_none().child(fmt::format("{} ms", age)));
  // The cell is added even without a size; leaving it out would move the rest of the row to the
  // left.
  row.child(div().w(px(72 * s)).flex_none().child(job.extra ? view::item_details::format_size(*job.extra) : ""));
  if (job.cancelled)
    row.child(div().flex_none().rounded(4).pad_x(rems(0.25f)).text_color(theme.colors.warning).border(1)
                  .border_color(theme.colors.warning).child("cancelled"));
  // The zero minimum width lets the text shrink below its natural width, so a long target is cut
  // off instead of widening the row.
  if (job.target)
    row.child(div().grow(1).shrink(1).min_w(px(0)).truncate().text_color(theme.colors.muted_foreground)
                  .child(visible_text::for_display(*job.target, true)));
  return into_any(std::move(row));
}

AnyElement open_file_row(size_t index, const DebugOpenFile& file, const Theme& theme, float s) {
  Div row = div().id(ElementId("debug-open-file", index)).flex_row().items_center().gap(rems(0.5f));
  // Side 0 is the left one; any other value reads as right.
  row.child(div().w(px(36 * s)).flex_none().child(file.side == 0 ? "left" : "right"));
  row.child(div().w(px(52 * s)).flex_none().child(file.editable ? "loaded" : "mapped"));
  row.child(div().flex_none().text_color(theme.colors.muted_foreground)
                .child(file.revision ? core::rope::debug_text(*file.revision) : std::string("rev —")));
  if (file.dirty) row.child(div().flex_none().text_color(theme.colors.warning).child("● dirty"));
  // A missing label becomes an empty text, so the pointer is not followed when null.
  row.child(div().grow(1).shrink(1).min_w(px(0)).truncate()
                .child(visible_text::for_display(file.label ? *file.label : "", true)));
  return into_any(std::move(row));
}

// Begins a row with its dimmed label and returns it open, so that callers can add their values
// behind it.
Div section(std::string_view label, const Theme& theme) {
  return div().flex_row().items_center().pl(rems(1)).gap(rems(0.75f))
      .child(div().flex_none().text_color(theme.colors.muted_foreground).child(std::string(label)));
}

// The workers and open-files lists: a count line, the first rows, the rest counted.
template <class T, class Row>
AnyElement listed(std::string_view label, std::string_view empty, const std::vector<T>& items, Row row,
                  const Theme& theme) {
  // An empty list becomes a single labelled line with the caller's word for it, such as "idle" for
  // the workers.
  if (items.empty()) return into_any(section(label, theme).child(muted(std::string(empty), theme)));
  Div col = div().flex_col().pl(rems(1)).gap(rems(0.125f));
  col.child(muted(fmt::format("{} ({})", label, items.size()), theme));
  // With 53 items the heading says 53, fifty rows follow, and the last line reads "… and 3 more".
  // With exactly fifty that line is left out.
  for (size_t i = 0; i < std::min(items.size(), kRowLimit); ++i) col.child(row(i, items[i]));
  if (items.size() > kRowLimit) col.child(muted(fmt::format("… and {} more", items.size() - kRowLimit), theme));
  return into_any(std::move(col));
}

}  // namespace

// Draws a fixed track with the done share laid over it. At scale 1, 3 queued of 12 fills 60 of the
// 80 pixels.
AnyElement UiRoot::debug_queues_row(uint32_t a, uint32_t b, float s) {
  const Theme& theme = theme::global(window().app()).active;
  return into_any(div().w(px(80 * s)).h(px(4 * s)).flex_none().rounded(2).bg(theme.colors.border)
                      .child(div().id("debug-queue-fill").h_full().w(px(80 * s * queue_fill(a, b))).rounded(2)
                                 .bg(theme.colors.primary_background)));
}

std::optional<AnyElement> UiRoot::debug_stage_row(app::TabId tab, float) {
  // Looked up with find, since operator[] would add state for a tab that has none. The caller
  // leaves the row out on nullopt.
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return std::nullopt;
  const Theme& theme = theme::global(window().app()).active;
  const CompareTabState& s = it->second;
  const view::stage::AlignedStage& stage = s.stage.aligned;
  // This one snapshot serves for the generation, the session and the file contents, so the figures
  // in the row belong together. Without it the live generation reads 0 and no pair view is
  // counted.
  const auto snapshot = s.handle ? s.handle->snapshot() : nullptr;
  const uint64_t live = snapshot ? snapshot->generation : 0;
  std::pair<size_t, size_t> freshness{0, 0};
  const auto* ready =
      snapshot ? std::get_if<core::coordinator::snapshot::LoadProgress::Ready>(&snapshot->load.value) : nullptr;
  if (ready && ready->session) {
    const core::model::Session& session = *ready->session;
    // The stage asks for the current revision of each side of a pair, and the lambda answers from
    // the snapshot. It gives nullopt when the side has no file or its content is not in the
    // snapshot.
    freshness = stage.pair_view_freshness(
        [&](core::model::FileAlignId pair, uint8_t side) -> std::optional<core::rope::FileContentRevision> {
          // Checked before file_align is called: an id past the end of this session's list has no
          // pair to look up.
          if (pair.index() >= session.file_aligns.size()) return std::nullopt;
          const auto file = session.file_align(pair).sides[side];
          if (!file) return std::nullopt;
          const auto content = snapshot->content(core::model::SideId(side), *file);
          if (!content) return std::nullopt;
          return content->revision;
        });
  }
  // Without a roll the remembered generation does not count, and the text is "roll unbuilt"
  // whatever roll_generation says.
  const std::optional<uint64_t> built = stage.roll ? s.roll_generation : std::nullopt;
  return into_any(section("stage", theme).child(fmt::format(
      "aligned · scroll row {:.1f} · {} expanded · {} collapsed folders · {} · pair views {} fresh, {} stale",
      stage.scroll_rows, stage.expanded().size(), stage.collapsed.size(), roll_text(built, live), freshness.first,
      freshness.second)));
}

AnyElement UiRoot::debug_session_group(app::TabId tab, const std::string& title, Instant now, float s) {
  const Theme& theme = theme::global(window().app()).active;
  // The click handler keeps a weak reference, so it does not hold the window's root alive and does
  // nothing once that is gone.
  WeakEntity<UiRoot> self = weak_self;
  auto it = compare_tabs.find(tab);
  const auto snapshot = it != compare_tabs.end() && it->second.handle ? it->second.handle->debug_snapshot() : nullptr;
  // A tab without state, handle or debug snapshot gets the inactive one, so the rest can read
  // `snap` without null checks and the group is still drawn.
  const DebugSnapshot snap = snapshot ? *snapshot : DebugSnapshot::inactive();
  // The set holds the closed groups, so a tab not yet clicked starts open.
  const bool collapsed = debug_ui.collapsed.contains(tab);

  Div header = div().id(ElementId("debug-session-header", tab.value)).flex_row().w_full().items_center()
                   .gap(rems(0.5f)).cursor_pointer();
  header.on_click([self, tab](const ClickEvent&, Window&) {
    auto r = self.upgrade();
    if (!r) return;
    auto& set = r->get().debug_ui.collapsed;
    // erase returns how many it removed: 1 means the group was closed and is now open, 0 means it
    // was open and is added to the set.
    if (!set.erase(tab)) set.insert(tab);
    r->get().refresh();
  });
  header.child(div().id(ElementId(std::string_view(collapsed ? "debug-chevron-right" : "debug-chevron-down"))).flex_none()
                   .child(svg_asset(collapsed ? "icons/chevron-right.svg" : "icons/chevron-down.svg")
                              .color(theme.colors.muted_foreground).size(px(12 * s))));
  header.child(div().flex_none().font_weight(600).text_color(theme.colors.foreground)
                   .child(visible_text::for_display(title, true)));
  header.child(muted(visible_text::for_display(phase_text(snap), true), theme));
  std::string age = "activating…";
  // The publishing time is used for an active snapshot only, and a time later than `now` reads as
  // 0 ms.
  if (snap.active)
    age = fmt::format("published {} ms ago",
                      now > snap.published_at
                          ? std::chrono::duration_cast<std::chrono::milliseconds>(now - snap.published_at).count()
                          : 0);
  header.child(muted(std::move(age), theme));

  Div group = div().id(ElementId("debug-session", tab.value)).flex_col().w_full();
  group.child(std::move(header));
  // A closed group ends with its header; none of the body is built.
  if (collapsed) return into_any(std::move(group));

  Div body = div().id("debug-session-body").flex_col().w_full().gap(rems(0.125f)).pb(rems(0.25f)).border_b(1)
                 .border_color(theme.colors.border.with_alpha(theme.colors.border.a * 0.5f));
  // Shows the phalanx and rearguard queues; each bar gets the same two numbers as the text before
  // it.
  Div queues = section("queues", theme);
  queues.child(fmt::format("#Q2 phalanx {}/{}", snap.work.phalanx_queued, snap.work.phalanx_round));
  queues.child(div().id(ElementId("debug-queue", 2))
                   .child(debug_queues_row(snap.work.phalanx_queued, snap.work.phalanx_round, s)));
  queues.child(fmt::format("#Q3 rearguard {}/{}", snap.work.rearguard_queued, snap.work.rearguard_round));
  queues.child(div().id(ElementId("debug-queue", 3))
                   .child(debug_queues_row(snap.work.rearguard_queued, snap.work.rearguard_round, s)));
  body.child(std::move(queues));

  Div watcher = section("watcher", theme);
  watcher.child(watcher_text(snap));
  if (snap.reverified_folders > 0)
    watcher.child(fmt::format("{} folder(s) re-verified after install", snap.reverified_folders));
  body.child(std::move(watcher));

  // The row lambdas capture by reference, which works because listed calls them before it returns
  // and does not keep them.
  body.child(listed("workers", "idle", snap.jobs, [&](size_t i, const DebugJobInfo& j) { return job_row(i, j, now, theme, s); }, theme));

  Div hints = section("hints (last sample)", theme);
  // Three cases are told apart: nothing sampled yet, a sample without stages, and a sample with
  // one line per stage.
  if (!snap.hints) {
    hints.child(muted("none sampled yet", theme));
  } else if (snap.hints->stages.empty()) {
    hints.child(muted("no stages", theme));
  } else {
    Div lines = div().flex_col();
    for (size_t i = 0; i < snap.hints->stages.size(); ++i) {
      const auto& h = snap.hints->stages[i];
      lines.child(fmt::format("stage {}: {} · {} rows · {} expanded · {:.0f}/{:.0f} px", i, "aligned", h.rows,
                              h.pairs.size(), h.widths[0], h.widths[1]));
    }
    hints.child(std::move(lines));
  }
  body.child(std::move(hints));

  body.child(listed("open files", "none", snap.open_files, [&](size_t i, const DebugOpenFile& f) { return open_file_row(i, f, theme, s); },
                    theme));

  Div cache = section("cache", theme);
  cache.child(fmt::format("align-rich {} entries · highlight {} · structure {}", snap.rich_cache_entries,
                          snap.highlight_cache_entries, snap.structure_cache_entries));
  cache.child(muted(fmt::format("warm hits {} · diffs computed {}", snap.structure_cache_hits,
                                snap.structure_cache_inserts),
                    theme));
  body.child(std::move(cache));

  // The stage row comes from the tab's own state rather than the debug snapshot, and is skipped
  // when the tab has none.
  if (auto stage = debug_stage_row(tab, s)) body.child(std::move(*stage));
  group.child(std::move(body));
  return into_any(std::move(group));
}

AnyElement UiRoot::debug_realtime_view(float s) {
  const Theme& theme = theme::global(window().app()).active;
  const auto order = debug_session_order();
  if (order.empty()) return debug_message(std::string(kNoSessions), theme);
  // Read once and passed to all groups, so that ages in different sessions are measured from the
  // same moment.
  const Instant now = std::chrono::steady_clock::now();
  Div list = div().id("debug-realtime").flex_col().size_full().overflow_y_scroll()
                 .track_scroll(debug_ui.realtime_scroll).font_family(theme.mono_font_family).text_size(px(11 * s))
                 .p(rems(0.5f)).gap(rems(0.25f));
  for (const auto& [tab, title] : order) list.child(debug_session_group(tab, title, now, s));
  // The list and its scroll chrome are siblings in this area and share one scroll handle. Inside
  // the list, the chrome would be part of the scrolled content.
  Div area = div().relative().flex_col().size_full();
  area.child(std::move(list));
  area.child(scroll_chrome_with(ScrollAreaId{"debug-realtime"}, debug_ui.realtime_scroll, {}));
  return into_any(std::move(area));
}

}  // namespace quibra::ui
