// The clean-up dialog's name column: the widest name and the card width it
// wants, the overflow of the cells in view, the sideways pan by wheel,
// swipe and bar, and each row's name cell with its full-name popup.
#include "ui/repository/repository_delete_names.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_pan.h"

namespace quibra::ui {

namespace rd = view::repository_delete;
namespace dn = repository_delete_names;
using namespace toolkit;

namespace {

constexpr float kNamePanEpsilon = std::numeric_limits<float>::epsilon();
// The name column's identity in the window's scroll latch.
constexpr std::uint32_t kDeleteNamesScroller = 0x646e;

// Text widths in the interface face the name lines are drawn in, counted.
dn::TextWidth cleanup_names_text_width(Window& w, std::uint64_t& counter) {
  Font font = w.text_style().font;
  font.family = theme_of(w).font_family;
  font.weight = 400;
  const std::optional<FontId> id = w.font_id(font);
  return [&w, &counter, id](std::string_view text, float size) {
    ++counter;
    return id && !text.empty() ? w.line_wrapper(*id, size).width_of(text) : 0.0f;
  };
}

}  // namespace

bool NameColumn::set_pan(float value) {
  const float overflow = measures ? std::max(measures->overflow, 0.0f) : 0.0f;
  const float next = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, overflow);
  const bool changed = std::abs(next - pan) > kNamePanEpsilon;
  pan = next;
  return changed;
}

float NameColumn::effective_pan() const {
  const float overflow = measures ? std::max(measures->overflow, 0.0f) : 0.0f;
  return std::clamp(pan, 0.0f, overflow);
}

AnyElement UiRoot::repository_delete_width_measure(WeakEntity<UiRoot> root, const rd::DeleteDialog& dialog,
                                                   float scale) {
  if (!repository_delete_dialog) return into_any(div());
  RepoDeleteDialog& d = *repository_delete_dialog;
  std::shared_ptr<Measures> m = d.names.measures;
  Window& w = window();
  const Theme theme = theme_of(w);
  const std::vector<rd::DeleteRow>& rows = dialog.all_rows();
  NamesMeasuredUnder under{d.generation, &dialog, rows.size(), scale, content_monospace_face(), theme.font_family};
  if (m->measured_under != under) {
    // The texts of every row, measured as the name lines lay them out: one
    // number that changes only with the model, the scale and the faces.
    dn::measure_all(rows, dn::LineSizes::at(scale, base_text_size), scale,
                    cleanup_names_text_width(w, repository_delete_texts_measured), *m);
    m->measured_under = std::move(under);
  }
  // Deferred: it reads the cells the rows write in this frame's paint.
  return into_any(deferred(canvas([m, root](const Bounds& b, Window& win) {
                    if (!root.upgrade()) return;
                    // A cell laid out in this frame, so that one scrolled out of
                    // view long ago cannot stand for the card's present width.
                    std::optional<std::size_t> fresh;
                    for (std::size_t i : m->laid_out)
                      if (i < m->cells.size() && m->cells[i].visible > 0 && (!fresh || i < *fresh)) fresh = i;
                    const auto first = fresh ? m->cells.begin() + static_cast<std::ptrdiff_t>(*fresh)
                                             : std::find_if(m->cells.begin(), m->cells.end(),
                                                            [](const NameCell& c) { return c.visible > 0; });
                    if (first == m->cells.end()) return;
                    const float candidate = std::ceil(b.size.width - first->visible - first->indent + m->widest + 2);
                    if (std::abs(candidate - m->width) > 0.5f) {
                      m->width = candidate;
                      win.refresh();
                    }
                  })
                               .absolute()
                               .top(px(0))
                               .left(px(0))
                               .size_full()));
}

AnyElement UiRoot::repository_delete_names_summed(AnyElement list, std::shared_ptr<Measures> measures) {
  // The cells of this frame note themselves again as they paint.
  measures->laid_out.clear();
  // After the list in tree order: its cells have written their entries.
  auto sum = canvas([m = std::move(measures), root = weak_self](const Bounds&, Window& win) {
    float next = 0;
    for (std::size_t i : m->laid_out)
      if (i < m->cells.size()) next = std::max(next, std::max(0.0f, m->cells[i].content - m->cells[i].visible));
    if (std::abs(next - m->overflow) > 0.5f) {
      m->overflow = next;
      if (root.upgrade()) win.refresh();
    }
  });
  // Sized by the list, so that a list as tall as its rows sizes its frame;
  // it gives way with it when the card reaches its greatest height.
  return into_any(div().relative().flex().flex_col().grow(1).shrink(1).min_h(px(0)).min_w(px(0))
                      .child(std::move(list))
                      .child(std::move(sum).absolute().top(px(0)).left(px(0)).size(px(0))));
}

AnyElement UiRoot::repository_delete_names_catcher(std::shared_ptr<ScrollLatch> latch, float scale) {
  return repository_pan::side_swipe_catcher(Scroller{kDeleteNamesScroller, 0, 0, "delete-names"}, std::move(latch),
                                            26 * scale, [self = weak_self](float amount, Window&) {
                                              if (auto root = self.upgrade())
                                                root->get().repository_delete_names_panned(amount);
                                            });
}

void UiRoot::repository_delete_names_panned(float amount) {
  if (!repository_delete_dialog) return;
  NameColumn& names = repository_delete_dialog->names;
  if (names.set_pan(names.pan - amount)) refresh();
}

void UiRoot::repository_delete_name_hovered(std::size_t index, bool inside) {
  if (!repository_delete_dialog) return;
  std::optional<std::size_t>& hovered = repository_delete_dialog->names.hovered;
  if (inside == (hovered == index)) return;
  if (inside) hovered = index;
  else hovered.reset();
  refresh();
}

AnyElement UiRoot::repository_delete_name_cell(const rd::DeleteRow& row, std::size_t index, float indent) {
  if (!repository_delete_dialog) return into_any(div());
  RepoDeleteDialog& d = *repository_delete_dialog;
  std::shared_ptr<Measures> m = d.names.measures;
  const float s = effective_zoom();
  const NameCell own = index < m->cells.size() ? m->cells[index] : NameCell{};
  const float own_overflow = std::max(0.0f, own.content - own.visible);
  const float shift = std::min(d.names.effective_pan(), own_overflow);
  float natural = 0;
  if (auto it = m->natural.find(dn::row_key(row)); it != m->natural.end()) {
    natural = it->second;
  } else {
    // A row the last measurement did not see: measured alone.
    natural = dn::line_width(row, dn::LineSizes::at(s, base_text_size),
                             cleanup_names_text_width(window(), repository_delete_texts_measured));
  }
  auto probe = canvas([m, index, natural, indent = indent * s](const Bounds& b, Window&) {
    if (index >= m->cells.size()) return;
    m->cells[index] = NameCell{b.size.width, natural, b.origin.x, indent};
    m->laid_out.push_back(index);
  });
  Div cell = div().id(ElementId("repo-delete-name", index)).relative().flex_1().min_w(px(0)).h_full()
                 .overflow_hidden()
                 .on_hover([self = weak_self, index](bool inside, Window&) {
                   if (auto root = self.upgrade()) root->get().repository_delete_name_hovered(index, inside);
                 })
                 .child(div().id("shown").absolute().top(px(0)).right(px(0)).bottom(px(0)).left(px(-shift)).flex().flex_row()
                            .items_center()
                            .child(repository_delete_name_line(row, index, NameLineKind::Shown)))
                 .child(std::move(probe).absolute().top(px(0)).left(px(0)).size_full());
  if (d.names.hovered == index && own_overflow - shift > 0.5f) {
    const Theme theme = theme_of(window());
    const float middle = d.dialog && d.dialog->any_upstream() ? 264 : 160;
    const float reserved = (middle + 160 + 64 + 24) * s;
    const float most = (index < m->cells.size() ? own.visible + 10 : 10.0f) + reserved;
    cell.child(
        deferred(div().id(ElementId("repo-delete-full-name", index)).absolute().top(px(0)).bottom(px(0)).left(px(-5)).flex()
                     .flex_row().items_center().pad_x(px(4)).rounded(4).border(1).border_color(theme.colors.border)
                     .bg(theme.colors.popover_background).shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0})
                     .max_w(px(most))
                     .child(repository_delete_name_line(row, index, NameLineKind::Overlay)))
            .priority(1));
  }
  return into_any(std::move(cell));
}

}  // namespace quibra::ui
