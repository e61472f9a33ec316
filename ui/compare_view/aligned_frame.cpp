// One compare tab's body, every frame: the preparation that brings the
// tab's view state up to date with the snapshot, the settings and the
// measured body, and the chrome that stacks the rows into the tab's tree.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "base/invariant.h"
#include "base/release.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/compare_view/rising_changes.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/shell/typography.h"
#include "ui/compare_view/text_measure.h"
#include "ui/compare_view/row_buckets.h"

namespace quibra::ui {

using app::TabId;
using core::model::FileAlignId;
using namespace aligned_view;
using toolkit::AnyElement;
using toolkit::px;

namespace {

constexpr const char* kEnsuredOnly = "aligned view renders only for ensured tabs";
constexpr const char* kMapEnsuredOnly = "absolute map renders only for ensured tabs";
// Up to this many rows a bucket, the rows with class heights are kept.
constexpr uint64_t kClassRowsPerBucket = 64;

CompareTabState& ensured(std::map<TabId, CompareTabState>& tabs, TabId tab, const char* message = kEnsuredOnly) {
  auto it = tabs.find(tab);
  QUIBRA_INVARIANT(it != tabs.end(), message);
  return it->second;
}

std::unordered_set<FileAlignId> kept_files(const ReadyCompare& ready) {
  return {ready.dirty.begin(), ready.dirty.end()};
}

// How many bytes of wrapped lines one frame's views may wrap again after
// new revisions: a few milliseconds' worth.
constexpr uint64_t kRewrapBytesPerFrame = uint64_t{4} << 20;

// A follow wrapping more than this goes to the pool, and the pair keeps its
// view until the follow is back.
constexpr uint64_t kDetachedRewrapBytes = uint64_t{1} << 20;

// The monospace content measure's arithmetic under its key, for a follow on
// the pool: the content measure holds a shaper of the interface thread.
class PoolMonospace final : public view::measure::TextMeasure {
 public:
  PoolMonospace(float advance, uint32_t tab_size, uint64_t key) : arithmetic_(advance, tab_size), key_(key) {}
  std::vector<uint32_t> wrap_boundaries(std::string_view text, float width) const override {
    return arithmetic_.wrap_boundaries(text, width);
  }
  float line_width(std::string_view text) const override { return arithmetic_.line_width(text); }
  bool surely_fits(uint64_t bytes, bool tabs, float width) const override {
    return arithmetic_.surely_fits(bytes, tabs, width);
  }
  uint64_t key() const override { return key_; }

 private:
  view::measure::MonospaceMeasure arithmetic_;
  uint64_t key_;
};

// None for a proportional measure: its wrapper serves the interface thread
// alone.
std::shared_ptr<const view::measure::TextMeasure> pool_measure(const ContentMeasure& m) {
  if (!m.monospace()) return nullptr;
  return std::make_shared<const PoolMonospace>(m.advance(), m.tab_size(), m.key());
}

// The bytes a view would wrap again to show the context: its wrapped sides
// at a new revision (a side at the same one keeps its layers).
uint64_t rewrap_bytes(const view::pair_view::PairView& view, const PairRenderContext& c, bool soft_wrap) {
  if (!soft_wrap) return 0;
  uint64_t n = 0;
  for (size_t s = 0; s < 2; ++s)
    if (c.contents[s].revision != view.inputs.revisions[s]) n += c.contents[s].len_bytes();
  return n;
}

}  // namespace

namespace aligned_view {

view::roll::NaturalRowMetrics header_row_metrics(bool soft_wrap, float side_width, float scale_factor,
                                                 std::shared_ptr<const NameMeasure> names, float line_height,
                                                 const EntryRowChrome& chrome) {
  view::roll::NaturalRowMetrics m;
  m.single_line = !soft_wrap;
  m.width = soft_wrap ? device_round(side_width, scale_factor) : 0;
  m.measure_budget = kNameBudget;
  m.line_height = line_height;
  m.left_inset = chrome.fixed_small + 2 * (chrome.text_size + chrome.quarter_step);
  m.indent = chrome.fixed_large;
  // A column counts by its room, so a shown column that takes none adds no spacing.
  const int shown = int(chrome.size_column_width > 0) + int(chrome.modified_column_width > 0);
  m.right_inset = chrome.combined_width;
  if (shown > 0)
    m.right_inset += chrome.size_column_width + chrome.modified_column_width + chrome.quarter_step * float(shown + 1);
  m.detail_right_inset = chrome.combined_width;
  // An average lower-case advance stands in for names past the budget.
  m.char_width = names->line_width("abcdefghijklmnopqrstuvwxyz") / 26.0f;
  m.measure = std::move(names);
  return m;
}

}  // namespace aligned_view

std::shared_ptr<const NameMeasure> UiRoot::header_name_measure(toolkit::Window& window) {
  const std::string family = entry_font_family();
  const bool marks = settings.snapshot().editor.show_whitespace;
  const float size = 0.95f * base_text_size * effective_zoom();
  if (!header_names || header_names->face() != family || header_names->show_whitespace() != marks ||
      header_names->size() != size)
    // With a shaper: the halves place their bands and name marks through it.
    header_names = std::make_shared<const NameMeasure>(
        NameMeasure::create(family, marks, window.text_system(), size, shaped_lines));
  return header_names;
}

view::roll::NaturalRowMetrics UiRoot::aligned_frame_header_metrics(TabId tab, toolkit::Window& window) {
  auto names = header_name_measure(window);
  const EntryRowChrome chrome = entry_row_chrome(*names, tab);
  auto it = compare_tabs.find(tab);
  const float side = compare_tab::header_side_width(it == compare_tabs.end() ? nullptr : &it->second);
  return header_row_metrics(view_soft_wrap(tab), side, scale_factor, std::move(names), entry_row_height(), chrome);
}

std::optional<view::roll::NaturalRowMetrics> UiRoot::aligned_header_metrics_for_layout(TabId tab,
                                                                                       toolkit::Window& window) const {
  if (!view_soft_wrap(tab)) return std::nullopt;
  auto names = std::make_shared<const NameMeasure>(NameMeasure::for_layout(
      entry_font_family(), settings.snapshot().editor.show_whitespace, window.text_system(),
      0.95f * base_text_size * effective_zoom()));
  const EntryRowChrome chrome = entry_row_chrome(*names, tab);
  auto it = compare_tabs.find(tab);
  const float side = compare_tab::header_side_width(it == compare_tabs.end() ? nullptr : &it->second);
  return header_row_metrics(true, side, scale_factor, std::move(names), entry_row_height(), chrome);
}

AlignedFrame UiRoot::prepare_aligned_frame(TabId tab, const ReadyCompare& ready, toolkit::Window& window,
                                           float fallback_height) {
  AlignedFrame f;
  const core::model::Session& session = *ready.session;

  // 1. Focus flags.
  {
    auto it = compare_tabs.find(tab);
    const bool bar_open = it != compare_tabs.end() && it->second.find_bar_open;
    replace_focused = bar_open && replace_input.focus_handle().is_focused(window);
    find_focused = bar_open && (find_input.focus_handle().is_focused(window) || replace_focused);
  }

  // 2. Snapshot and narrowing.
  std::shared_ptr<const core::coordinator::snapshot::SessionSnapshot> snapshot = ready.snapshot;
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end()) {
    if (it->second.handle) snapshot = it->second.handle->snapshot();
    view::stage::AlignedStage& stage = it->second.stage.aligned;
    stage.set_narrowing(stage.search.spec().matches_only, session);
  }
  // 3. The session-wide find count.
  if (snapshot) pump_multi_search(tab, *snapshot, ready);

  // 4. Row metrics.
  const app::settings::Settings settings_now = settings.snapshot();
  const float zoom = effective_zoom();
  f.row_height = content_row_height();
  f.header_height = entry_row_height();
  const float row_div = divisor_height(f.row_height, scale_factor);
  f.highlight_edit = static_cast<uint8_t>(settings_now.editor.highlight_edit);
  f.highlight_view = static_cast<uint8_t>(settings_now.editor.highlight_view);
  f.sticky_headers = settings_now.editor.sticky_headers;
  f.matching_definition_lines = settings_now.editor.matching_definition_lines;
  f.soft_wrap = view_soft_wrap(tab);
  // The font scale is already part of the zoom.
  f.extra_rows = extra_rows(f.soft_wrap, 1.0f, zoom, row_div);
  f.header_ratio = f.header_height / row_div;
  ContentMetrics content = content_metrics(window);
  f.measure = content.measure;
  f.gutter = content.gutter;
  const GutterMetrics& gutter = *f.gutter;

  // 5. Viewport and sides.
  CompareTabState& s = ensured(compare_tabs, tab);
  view::stage::AlignedStage& stage = s.stage.aligned;
  const std::optional<ProbeBounds> probe = s.body_probe ? *s.body_probe : std::nullopt;
  f.viewport_height = probe && probe->body.size.height > 1 ? probe->body.size.height : fallback_height;
  s.viewport_height = f.viewport_height;
  f.viewport_rows = double(f.viewport_height) / row_div;
  f.buckets = bucket_count(f.viewport_height);
  f.side_widths = side_widths_for(probe, s.side_widths);
  f.open_pairs = stage.expanded();

  // 6. Pair render contexts.
  for (FileAlignId pair : f.open_pairs) {
    auto c = pair_render_context(ready, pair);
    if (!c || !c->rich) continue;
    f.contexts.emplace(pair, std::move(*c));
  }
  // 7. Images: decoded, or turned to hex when a side would not decode.
  aligned_frame_images(tab, f, window);

  // 8. Header row metrics.
  {
    auto names = header_name_measure(window);
    const EntryRowChrome chrome = entry_row_chrome(*names, tab);
    f.header_metrics =
        header_row_metrics(f.soft_wrap, f.side_widths[0], scale_factor, std::move(names), f.header_height, chrome);
  }

  // 9. Drag auto-scroll.
  if (aligned_drag && aligned_drag->tab == tab && probe) {
    const float top = probe->body.origin.y, height = probe->body.size.height;
    const std::optional<double> speed = drag_scroll_speed(aligned_drag->pointer.y, top, height, f.row_height);
    if (speed && stage.roll) {
      const auto t = now();
      double dt = 0;
      // The first step, not a zero lapse: a clock that has not moved since
      // the last step must not ask for frame after frame.
      const bool first = !aligned_drag->last_step;
      if (aligned_drag->last_step)
        dt = std::min(std::chrono::duration<double>(t - *aligned_drag->last_step).count(), 0.1);
      aligned_drag->last_step = t;
      const double total = stage.roll->summary().rows;
      const double before = stage.scroll_rows;
      const double target = std::min(before + *speed * dt, std::max(total - double(height) / row_div, 0.0));
      stage.set_scroll_rows(target);
      s.scroll_shown = s.scroll_target = stage.scroll_rows;
      s.scroll_animating = false;
      if (std::abs(stage.scroll_rows - before) > kRowEpsilon || first) {
        aligned_drag_to(tab, aligned_drag->pointer);
        f.wants_frame = true;
      }
    } else if (!speed) {
      aligned_drag->last_step.reset();
    }
  }

  // 10a. Wrapped pairs at new revisions follow them a few at a time: a
  // Replace All publishes many large files at once, and wrapping each again
  // takes milliseconds. A large follow runs on the pool; a pair past this
  // frame's budget keeps its view, drawn from the context it was made from,
  // until a later frame. The first such pair of a frame always follows, and
  // the pair being edited never waits.
  std::unordered_set<FileAlignId> waiting;
  // The views a follow from the pool replaces this frame, held so that their
  // layers are freed on the pool: a 5 MB side's wrap layer takes
  // milliseconds to free.
  std::vector<view::pair_view::PairView> replaced;
  {
    std::erase_if(s.follow_jobs, [&](const auto& e) {
      return std::find(f.open_pairs.begin(), f.open_pairs.end(), e.first) == f.open_pairs.end();
    });
    std::optional<FileAlignId> edited;
    if (editor.text_focus && editor.text_focus->tab == tab)
      if (const auto focus = focus_pair(tab, ready)) edited = focus->first;
    std::shared_ptr<const view::measure::TextMeasure> detached_measure;
    uint64_t spent = 0;
    for (FileAlignId pair : f.open_pairs) {
      const auto c = f.contexts.find(pair);
      const view::pair_view::PairView* v = stage.pair_view(pair);
      if (pair == edited || c == f.contexts.end() || !c->second.rich ||
          c->second.rich->mode != core::rich::Mode::Text || !v || !s.context_cache.contains(pair))
        continue;
      if (s.follow_jobs.contains(pair)) {
        waiting.insert(pair);
        continue;
      }
      const uint64_t cost = rewrap_bytes(*v, c->second, f.soft_wrap);
      if (cost == 0) continue;
      if (cost > kDetachedRewrapBytes && f.measure->monospace()) {
        if (!detached_measure) detached_measure = pool_measure(*f.measure);
        std::optional<view::stage::DetachedFollow> job = stage.detach_follow(
            pair, pair_view_inputs(c->second, f.side_widths, gutter, f.measure, f.soft_wrap, f.matching_definition_lines),
            detached_measure);
        // None: nothing to follow yet, or its follow is back for step 11.
        if (!job) {
          replaced.push_back(*v);
          continue;
        }
        auto shared = std::make_shared<const view::stage::DetachedFollow>(std::move(*job));
        const toolkit::WeakEntity<UiRoot> self = weak_self;
        s.follow_jobs.insert_or_assign(
            pair, app_->executor().background<view::pair_view::PairView>(
                      [shared](const base::CancellationToken&) { return shared->run(); },
                      [self, tab, pair, shared](view::pair_view::PairView followed) mutable {
                        // What the job followed from (the stage may have let
                        // it go since) and a view nobody takes are let go on
                        // the pool: either may be the last hold on a wrapped
                        // file's layers, milliseconds to free.
                        const auto let_go = [&] {
                          base::release_on_pool(std::pair(std::move(shared), std::move(followed)));
                        };
                        auto r = self.upgrade();
                        if (!r) return let_go();
                        auto t = r->get().compare_tabs.find(tab);
                        if (t == r->get().compare_tabs.end()) return let_go();
                        t->second.follow_jobs.erase(pair);
                        t->second.stage.aligned.hand_back_follow(pair, *shared, std::move(followed));
                        let_go();
                        r->get().refresh();
                      }));
        waiting.insert(pair);
        continue;
      }
      if (spent > 0 && spent + cost > kRewrapBytesPerFrame) {
        waiting.insert(pair);
        f.wants_frame = true;
        continue;
      }
      spent += cost;
    }
  }

  // 10b. Context cache: a pair unreadable this frame keeps its last context,
  // and so does one whose view waits.
  {
    CompareTabState& t = ensured(compare_tabs, tab);
    std::erase_if(t.context_cache, [&](const auto& e) {
      return std::find(f.open_pairs.begin(), f.open_pairs.end(), e.first) == f.open_pairs.end();
    });
    for (FileAlignId pair : f.open_pairs) {
      if (waiting.contains(pair)) {
        f.contexts.insert_or_assign(pair, t.context_cache.at(pair));
        continue;
      }
      if (auto it = f.contexts.find(pair); it != f.contexts.end()) {
        if (auto cached = t.context_cache.find(pair); cached != t.context_cache.end())
          for (size_t side = 0; side < 2; ++side) {
            auto& carried = it->second.carried[side];
            carried = carry_highlights(cached->second, it->second, side);
            if (carried && carried->lexical && !it->second.line_formats[side])
              it->second.line_formats[side] = core::line_format::LineFormat::Lexical;
          }
        t.context_cache.insert_or_assign(pair, it->second);
      } else if (auto cached = t.context_cache.find(pair); cached != t.context_cache.end()) {
        f.contexts.emplace(pair, cached->second);
      }
    }
  }

  // 11. Views. The edited side shows its end-of-file row.
  stage.edit_focus.reset();
  if (editor.text_focus && editor.text_focus->tab == tab) stage.edit_focus = focus_pair(tab, ready);
  stage.prune_pair_views();
  for (const auto& [pair, c] : f.contexts) {
    if (!c.rich) continue;
    if (c.rich->mode == core::rich::Mode::Text) {
      stage.sync_pair_view(pair, pair_view_inputs(c, f.side_widths, gutter, f.measure, f.soft_wrap,
                                                  f.matching_definition_lines));
    } else if (c.rich->mode == core::rich::Mode::Hex) {
      const float g = gutter.width(c.gutter_digits);
      const uint32_t bytes = hex_bytes_per_row(f.soft_wrap, side_text_width(f.side_widths[0], g),
                                               side_text_width(f.side_widths[1], g), gutter.digit_advance);
      stage.sync_hex_view(pair, *c.rich, {c.contents[0].revision, c.contents[1].revision}, bytes, c.hex_fallback);
    } else if (c.rich->mode == core::rich::Mode::Image) {
      stage.sync_image_view(pair, image_view_inputs(c, f.side_widths, f.row_height));
    }
  }

  if (!replaced.empty())
    app_->executor()
        .background<bool>(
            [views = std::make_shared<std::vector<view::pair_view::PairView>>(std::move(replaced))](
                const base::CancellationToken&) {
              views->clear();
              return true;
            },
            [](bool) {})
        .detach();

  // 12. Pending difference focus.
  if (s.difference_focus) {
    if (const view::pair_view::PairView* v = stage.pair_view(s.difference_focus->pair)) {
      std::optional<uint32_t> row;
      if (s.difference_focus->first) {
        row = v->first_difference_row();
      } else if (v->row_count() > 0) {
        const uint32_t last = v->row_count() - 1;
        row = v->row_is_difference(last) ? std::optional<uint32_t>(last) : v->next_difference_row(last, false);
      }
      if (row) {
        const uint8_t side = stage.edit_focus ? stage.edit_focus->second : 0;
        const view::pair_view::RowPositions at = v->row_positions(*row);
        stage.select_content_row({s.difference_focus->pair, core::model::SideId{side}, {at.left, at.right}});
        stage.reveal_focus(std::nullopt, static_cast<float>(f.viewport_rows));
      }
      s.difference_focus.reset();
    }
  }

  // 13. Find in open pairs, one budget for the frame.
  if (s.find_bar_open) {
    uint64_t budget = kFindBudget;
    for (FileAlignId pair : f.open_pairs) {
      auto it = f.contexts.find(pair);
      if (it == f.contexts.end() || !it->second.rich || it->second.rich->mode == core::rich::Mode::Image) continue;
      const PairRenderContext& c = it->second;
      if (stage.search.sync_pair(pair, c.contents, {c.contents[0].revision, c.contents[1].revision}, *c.rich, budget))
        f.wants_frame = true;
    }
  }

  // 14. Projection.
  stage.header_scale = f.header_ratio;
  {
    const std::unordered_set<FileAlignId> kept = kept_files(ready);
    view::stage::StageInputs in;
    in.roll = session.roll;
    in.session = &session;
    in.statuses = ready.statuses.get();
    in.kept_files = &kept;
    in.sort = s.stage.sort;
    in.snapshot_revision = s.projection_basis.revision_for(ready.session, ready.statuses, ready.dirty);
    in.shape_revision = s.projection_basis.shape;
    in.metrics = f.header_metrics;
    stage.sync_roll(in);
    s.roll_generation = snapshot ? snapshot->generation : 0;
  }
  const core::model::AlignedRoll& roll = stage.projected_roll();

  // 15. Horizontal extent.
  if (f.soft_wrap) {
    stage.scroll_x = 0;
    f.max_scroll_x = 0;
  } else {
    float overflow = 0;
    for (const auto& [pair, c] : f.contexts) {
      if (!c.rich) continue;
      const float g = gutter.width(c.gutter_digits);
      for (size_t side = 0; side < 2; ++side) {
        const float text = side_text_width(f.side_widths[side], g);
        if (c.rich->mode == core::rich::Mode::Text) {
          if (const auto* v = stage.pair_view(pair))
            overflow = std::max(overflow, v->content_widths[side] + 4 * f.measure->size() - text);
        } else if (c.rich->mode == core::rich::Mode::Hex) {
          overflow = std::max(overflow, 68 * gutter.digit_advance - text);
        }
      }
    }
    // Never negative and never NaN: the bar's drag holds that as an invariant.
    const float widest = stage.widest - f.side_widths[0];
    f.max_scroll_x = std::max({0.0f, std::isnan(overflow) ? 0.0f : overflow, std::isnan(widest) ? 0.0f : widest});
    stage.scroll_x = std::clamp(std::isnan(stage.scroll_x) ? 0.0f : stage.scroll_x, 0.0f, f.max_scroll_x);
  }

  // 16. Vertical extent; the anchor is not captured again.
  f.extent = f.extra_rows + roll.summary().rows;
  const double top_limit = std::max(f.extent - f.viewport_rows, 0.0);
  stage.scroll_rows = std::clamp(std::isnan(stage.scroll_rows) ? 0.0 : stage.scroll_rows, 0.0, top_limit);

  // 17. Visible entries: a seek, then the viewport's rows and one more.
  f.visible = view::aligned::entries_in_range(roll, stage.scroll_rows, stage.scroll_rows + f.viewport_rows + 1);

  // 18. Run rows.
  for (const auto& e : f.visible)
    if (auto run = stage.matching_run(e.row.align_id())) f.run_rows.emplace(e.row.align_id(), RunRow::of(*run));

  // 19. Scroll-bar buckets, kept while nothing they read changed.
  {
    const double length = std::max(f.extent, f.viewport_rows);
    BucketCache& b = s.buckets;
    if (!b.buckets || b.projections != stage.projections || b.views != stage.views_generation ||
        b.expanded != stage.expanded().size() || b.count != f.buckets || b.length != length) {
      rising_changes::RisingPlacedChanges placed(stage);
      const view::aligned::RegionChangeSource source = [&placed](core::model::RegionAlignId region, double from,
                                                                 double to) { return placed(region, from, to); };
      // A short roll keeps its rows with class heights through its splices;
      // a long one is sought bucket by bucket, which passes whole subtrees.
      if (roll.summary().entries <= kClassRowsPerBucket * uint64_t(f.buckets)) {
        row_buckets::follow(stage, b.class_rows);
        b.buckets = std::make_shared<const std::vector<view::aligned::ClassDensity>>(
            row_buckets::placed(b.class_rows.rows, roll.summary().rows, f.buckets, source, length));
      } else {
        b.class_rows = {};
        b.buckets = std::make_shared<const std::vector<view::aligned::ClassDensity>>(
            view::aligned::placed_buckets(roll, f.buckets, source, length));
      }
      b.projections = stage.projections;
      b.views = stage.views_generation;
      b.expanded = stage.expanded().size();
      b.count = f.buckets;
      b.length = length;
    }
    f.row_buckets = b.buckets;
  }

  // 20. Sticky stack.
  if (f.sticky_headers) {
    const FrameScopes scopes(f.contexts);
    view::sticky::StickyContext context;
    context.root = stage.root;
    context.session = &session;
    context.line_limit = kStickyLimit;
    context.scopes = &scopes;
    context.pair_lookup = [&stage](FileAlignId pair) { return stage.pair_view(pair); };
    context.header_rows = f.header_ratio;
    context.flat = stage.list_layout;
    f.sticky = view::sticky::sticky_stack(roll, context, stage.scroll_rows);
  }

  // 21.
  s.max_scroll_x = f.max_scroll_x;
  if (f.wants_frame) window.refresh();
  return f;
}

// ---- The chrome

AnyElement UiRoot::aligned_compare_view(TabId tab, const ReadyCompare& ready, toolkit::Window& window,
                                        float fallback_height) {
  AlignedFrame frame = prepare_aligned_frame(tab, ready, window, fallback_height);
  CompareTabState& s = ensured(compare_tabs, tab);
  const view::stage::AlignedStage& stage = s.stage.aligned;
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const bool dark = roll_colors::view_is_dark(theme.active, theme.active_config());
  const float scale = effective_zoom();

  // The rows and the sticky overlay.
  std::vector<AnyElement> rows = aligned_rows(tab, frame, ready, window);

  // The body: the probe first, then the notice, the rows and the overlays.
  toolkit::Div body = toolkit::div().id("aligned-body").flex_1().basis(px(0)).h_full().relative().overflow_hidden();
  std::weak_ptr<std::optional<ProbeBounds>> cell = s.body_probe;
  const float previous = s.viewport_height, gap = 3 * scale;
  toolkit::WeakEntity<UiRoot> self = weak_self;
  body.child(toolkit::canvas<bool>(
                                   [cell, previous, gap](const toolkit::Bounds& b, toolkit::Window& w) {
                                     if (auto c = cell.lock()) *c = ProbeBounds{b, gap};
                                     if (std::abs(b.size.height - previous) > 0.5f) w.refresh();
                                     return true;
                                   },
                                   // The drag selection follows the pointer anywhere in the window.
                                   [self](const toolkit::Bounds&, bool&, toolkit::Window& w) {
                                     if (auto r = self.upgrade()) r->get().register_aligned_drag_listeners(w);
                                   })
                                   .id("aligned-body-probe")
                                   .absolute()
                                   .inset(px(0)));
  const core::model::AlignedRoll& roll = stage.projected_roll();
  if (roll.summary().entries == 0 && (stage.hidden_counts[0] != 0 || stage.hidden_counts[1] != 0)) {
    body.child(toolkit::div()
                                     .id("aligned-everything-matches")
                                     .absolute()
                                     .inset(px(0))
                                     .flex()
                                     .items_center()
                                     .justify_center()
                                     .text_color(theme.active.colors.muted_foreground)
                                     .child(toolkit::text("Everything matches")));
  }
  body.children(std::move(rows));
  aligned_body_input(tab, body);
  if (AnyElement bar = aligned_h_bar(tab, window, stage.scroll_x, s.max_scroll_x)) body.child(std::move(bar));
  if (AnyElement popup = aligned_type_find(tab, window)) body.child(std::move(popup));

  toolkit::Div body_frame = toolkit::div()
                                .id("aligned-body-frame")
                                .flex_1()
                                .basis(px(0))
                                .h_full()
                                .min_w(px(0))
                                .pt(px(1))
                                .overflow_hidden()
                                .child(std::move(body));

  // The overview map: its cache rebuilds only on a changed input.
  CompareTabState& m = ensured(compare_tabs, tab, kMapEnsuredOnly);
  view::absolute_map::MapScope scope;
  scope.base = m.stage.aligned.root;
  scope.focus = m.stage.aligned.lone;
  const uint64_t map_revision = m.projection_basis.revision_for(ready.session, ready.statuses, ready.dirty);
  auto map_view = m.stage.map.sync(*ready.session, *ready.statuses, map_revision, bucket_count(frame.viewport_height),
                                   m.stage.sort, scope, now());
  // The map served the older view: a comparison that goes quiet before the
  // interval is over would keep it, so the interval's end brings a frame.
  if (m.stage.map.revision != map_revision && !map_wake_pending) {
    map_wake_pending = true;
    const auto due = m.stage.map.built_at + view::absolute_map::AbsoluteMapCache::kRebuildInterval - now();
    app_->executor()
        .timer(std::max(std::chrono::ceil<std::chrono::milliseconds>(due), std::chrono::milliseconds(1)),
               [self = weak_self] {
                 auto r = self.upgrade();
                 if (!r) return;
                 r->get().map_wake_pending = false;
                 r->get().refresh();
               })
        .detach();
  }
  toolkit::Div overview = toolkit::div().id("aligned-overview").w(px(24 * scale)).h_full().relative().flex_none();
  overview.children(aligned_overview_map(tab, map_view, roll_colors::status_colours(dark), window));

  toolkit::Div scroll_map = toolkit::div().id("aligned-scroll-map").w(px(14 * scale)).h_full().relative().flex_none();
  scroll_map.children(aligned_scroll_map(tab, frame, window));

  toolkit::Div main_row = toolkit::div()
                              .id("aligned-main")
                              .flex_row()
                              .flex_1()
                              .basis(px(0))
                              .w_full()
                              .bg(roll_colors::view_background(theme.active, theme.active_config()))
                              .child(std::move(overview))
                              .child(std::move(body_frame))
                              .child(std::move(scroll_map));

  toolkit::Div outer = toolkit::div().id("aligned-view").flex_col().size_full().bg(theme.active.colors.background);
  if (s.find_bar_open) {
    if (AnyElement bar = aligned_find_bar(tab, window)) outer.child(std::move(bar));
  }
  outer.child(std::move(main_row));
  if (AnyElement menu = aligned_menu(tab, ready, window)) outer.child(std::move(menu));
  return toolkit::into_any(std::move(outer));
}

}  // namespace quibra::ui
