// The clean-up dialog's tick boxes and its rows' name lines, in the cell,
// as the measuring copy and in the full-name popup.
#include <cmath>

#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_delete_names.h"

namespace quibra::ui {

namespace rd = view::repository_delete;
namespace dn = repository_delete_names;
using namespace toolkit;

namespace {

Rgba cleanup_part_color(const Theme& theme, dn::PartLook look) {
  switch (look) {
    case dn::PartLook::Muted: return theme.colors.muted_foreground;
    case dn::PartLook::Warning: return theme.colors.warning;
    default: return theme.colors.foreground;
  }
}

// The trail after a name takes nearly all of a shortage, so the name is cut
// last.
constexpr float kCleanupTrailShrink = 1000;

float cleanup_line_height(float size) { return std::round(size * 1.3f); }

// One line of text whose middle gives way to "…" when the flex layout gives
// it less than its natural width; struck through with a 1 px line.
AnyElement cleanup_cut_text(std::string text, Font font, float size, Rgba color, bool strike, float shrink,
                            float natural) {
  const float lh = cleanup_line_height(size);
  auto paint = [text = std::move(text), font = std::move(font), size, color, strike, lh, natural](const Bounds& b,
                                                                                                   Window& w) {
    if (text.empty()) return;
    const std::optional<FontId> id = w.font_id(font);
    if (!id) return;
    // A text that gave up a sliver of its width to a shrinking neighbour
    // stays whole.
    const std::string shown = b.size.width + 0.5f >= natural
                                  ? text
                                  : repository_delete_names::cut_middle(w.line_wrapper(*id, size), text, b.size.width);
    Rgba c = color;
    c.a *= w.opacity();
    if (!shown.empty()) {
      auto line = w.text_system().layout_line_cached(shown, size, font);
      const float y = b.origin.y + (lh - (line->ascent - line->descent)) / 2 + line->ascent;
      w.scene().text({b.origin.x, std::round(y)}, line, c);
    }
    if (strike) {
      const float width = std::min(b.size.width, w.line_wrapper(*id, size).width_of(shown));
      w.scene().quad(Quad{.bounds = {{b.origin.x, std::round(b.origin.y + lh / 2)}, {width, 1}}, .background = c});
    }
  };
  auto c = canvas(std::move(paint)).w(px(natural)).h(px(lh));
  if (shrink > 0) return into_any(std::move(c).min_w(px(0)).shrink(shrink));
  return into_any(std::move(c).flex_none());
}

}  // namespace

AnyElement UiRoot::repository_delete_tick(rd::TickState state, bool enabled) {
  const Theme theme = theme_of(window());
  const float s = effective_zoom();
  const bool filled = state != rd::TickState::Unticked;
  const Rgba edge = filled ? theme.colors.primary_background
                    : enabled ? theme.colors.muted_foreground
                              : theme.colors.border;
  Div box = div().flex_none().size(px(14 * s)).border(1).rounded(3).border_color(edge).flex().items_center()
                .justify_center();
  if (!filled) return into_any(std::move(box));
  return into_any(std::move(box).bg(theme.colors.primary_background)
                      .child(svg_asset(state == rd::TickState::Ticked ? "icons/check.svg" : "icons/minus.svg")
                                 .color(theme.colors.primary_foreground)
                                 .size(px(10 * s))
                                 .flex_none()));
}

AnyElement UiRoot::repository_delete_name_line(const rd::DeleteRow& row, std::size_t index, NameLineKind kind) {
  if (std::holds_alternative<rd::DeleteRow::Folder>(row.value)) return into_any(div());
  Window& w = window();
  const Theme theme = theme_of(w);
  const float s = effective_zoom();
  const dn::LineSizes z = dn::LineSizes::at(s, base_text_size);
  const bool measure = kind == NameLineKind::Measure;
  Font font = w.text_style().font;
  font.family = theme.font_family;
  font.weight = 400;
  const auto natural = [&](const std::string& text, float size) -> float {
    const std::optional<FontId> id = w.font_id(font);
    return id ? w.line_wrapper(*id, size).width_of(text) : 0.0f;
  };
  // The measuring copy is made of plain texts at their natural widths; the
  // others cut their texts in the middle as the cell narrows.
  const auto part_text = [&](const dn::LinePart& p) -> AnyElement {
    const Rgba color = cleanup_part_color(theme, p.look);
    if (measure)
      return into_any(text(p.text).text_size(px(p.size)).text_color(color).whitespace_nowrap().flex_none());
    const float shrink = !p.cut ? 0.0f : p.trail ? kCleanupTrailShrink : 1.0f;
    return cleanup_cut_text(p.text, font, p.size, color, p.strike, shrink, natural(p.text, p.size));
  };
  Div line = div().flex().flex_row().items_center().gap(px(z.gap)).font_family(theme.font_family).font_weight(400);
  if (kind == NameLineKind::Shown) line.grow(1).shrink(1).min_w(px(0));
  else if (measure) line.flex_none();
  else line.shrink(1).min_w(px(0));
  for (const dn::LinePart& p : dn::line_parts(row, z)) {
    if (!p.and_group) {
      line.child(part_text(p));
      continue;
    }
    Div group = div().flex().flex_row().items_center().gap(px(z.and_gap))
                    .child(repository_delete_tick(p.ticked ? rd::TickState::Ticked : rd::TickState::Unticked, true))
                    .child(text("and").text_size(px(z.small)).text_color(theme.colors.muted_foreground)
                               .whitespace_nowrap().flex_none())
                    .child(part_text(p));
    if (measure) {
      group.flex_none();
    } else {
      group.shrink(kCleanupTrailShrink).min_w(px(0));
    }
    if (kind == NameLineKind::Shown) {
      group.id(ElementId("repo-delete-and", index)).cursor_pointer().on_mouse_down(
          MouseButton::Left, [self = weak_self, branch = p.branch](const MouseDownEvent&, Window& win) {
            // The row's own press must not toggle the worktree as well.
            win.stop_propagation();
            if (auto root = self.upgrade()) root->get().repository_delete_and_pressed(branch);
          });
    }
    line.child(std::move(group));
  }
  return into_any(std::move(line));
}

void UiRoot::repository_delete_and_pressed(const std::string& branch) {
  auto& d = repository_delete_dialog;
  if (!d || d->started) return;
  if (d->dialog) d->dialog->toggle_branch(branch);
  repository_delete_count_lost();
  refresh();
}

}  // namespace quibra::ui
