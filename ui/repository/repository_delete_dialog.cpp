// The clean-up dialog: which form the window's clean-up takes, the dimmed
// backdrop and its card, the reading state, the header, the filter and
// presets, and the row list, of which only the rows in view are built.
#include <cmath>

#include <fmt/format.h>

#include "base/json.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/compare_view/h_scroll_bar.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_delete_names.h"
#include "ui/repository/repository_delete_rows.h"

namespace quibra::ui {

namespace {

namespace rd = view::repository_delete;
namespace rr = repository_delete_rows;
namespace dn = repository_delete_names;
using namespace toolkit;

constexpr char kCleanupTitle[] = "Delete Branches and Worktrees";
// Rows built above and below the view, so that a glide shows no gap.
constexpr std::size_t kCleanupOverscan = 4;

// Used by both the reading state and the full header, so the title does not change when the facts
// arrive.
Div cleanup_dialog_title() { return div().font_weight(600).whitespace_nowrap().child(kCleanupTitle); }

}  // namespace

// The route by which presets and options change the model: the change is followed by a new
// lost-work count and a redraw. Before the facts arrive the operation is skipped, and once a run
// has started nothing is changed at all.
void UiRoot::repository_delete_edit(const std::function<void(rd::DeleteDialog&)>& operation) {
  auto& d = repository_delete_dialog;
  if (!d || d->started) return;
  if (d->dialog) operation(*d->dialog);
  repository_delete_count_lost();
  refresh();
}

// Builds a small button that calls the given model method through repository_delete_edit.
AnyElement UiRoot::preset_button(ElementId id, std::string label, void (rd::DeleteDialog::*preset)()) {
  // Cuts the 19 characters of the common prefix off the id, so "repo-delete-select-gone" gives the
  // probe "repo/delete/select/gone". An id passed here has to start with that prefix, and this has
  // to run before the id is moved into the button.
  std::string probe = fmt::format("repo/delete/select/{}", id.name().substr(std::string_view("repo-delete-select-").size()));
  const std::string shown = label;
  Div b = button(window(), std::move(id), std::move(label), [self = weak_self, preset](Window&) {
    if (auto root = self.upgrade()) root->get().repository_delete_edit([preset](rd::DeleteDialog& m) { (m.*preset)(); });
  }, ButtonOptions{.size = ButtonSize::Small});
  return jig_button_probe(into_any(std::move(b)), probe, shown, base::json::Value::object());
}

// A tick with a label whose press calls setter with the opposite of the value drawn. The value is
// captured when the row is built, so two presses before a rebuild both set the same state instead
// of toggling back.
AnyElement UiRoot::option_row(std::string label, bool ticked, void (rd::DeleteDialog::*setter)(bool), ElementId id,
                              std::string probe) {
  const float s = effective_zoom();
  const Theme theme = theme_of(window());
  const std::string shown = label;
  Div row = div().id(std::move(id)).flex().flex_row().gap(rems(0.5f)).items_center().cursor_pointer()
                .child(repository_delete_tick(ticked ? rd::TickState::Ticked : rd::TickState::Unticked, true))
                .child(div().text_size(px(13 * s)).text_color(theme.colors.foreground).child(std::move(label)))
                .on_mouse_down(MouseButton::Left, [self = weak_self, setter, ticked](const MouseDownEvent&, Window&) {
                  if (auto root = self.upgrade())
                    root->get().repository_delete_edit([setter, ticked](rd::DeleteDialog& m) { (m.*setter)(!ticked); });
                });
  base::json::Value facts = base::json::Value::object();
  facts.add("ticked", ticked);
  facts.add("enabled", true);
  return jig_button_probe(into_any(std::move(row)), probe, shown, facts);
}

// Returns an empty element when no clean-up is open. Otherwise the record decides the form: a
// minimised run gives the panel, a run the run card, a record without a model the reading state,
// and a record with one the full dialog.
AnyElement UiRoot::repo_delete_dialog_element(Window& w) {
  if (!repository_delete_dialog) return {};
  RepoDeleteDialog& d = *repository_delete_dialog;
  // Both run forms need the series to be registered for this path as well as started to be set;
  // minimised alone does not bring up the panel.
  const bool series = repository_delete_series_registered(d.path);
  if (d.minimised && series && d.started) return repository_delete_panel();

  const float s = effective_zoom();
  const Theme theme = theme_of(w);
  // Zero until a width has been measured, and then 820 scaled by the zoom is used, for example
  // 1230 at zoom 1.5. The same figure is the minimum, so a measured 700 at zoom 1 still asks for
  // 820.
  const float wanted = d.names.measures->width;
  Div card = div().id("repo-delete-card").flex().flex_col().w(px(wanted > 0 ? wanted : 820 * s)).min_w(px(820 * s))
                 .max_w(pct(92)).max_h(pct(92)).p(rems(1)).gap(rems(0.75f)).border(1)
                 .border_color(theme.colors.border).rounded(8).bg(theme.colors.background)
                 .text_color(theme.colors.foreground);
  if (d.started && series) {
    repository_delete_run_card(card);
  } else if (!d.dialog) {
    card.child(cleanup_dialog_title())
        .child(div().id("repo-delete-reading").text_color(theme.colors.muted_foreground).child("Reading the branches…"))
        .child(div().flex().flex_row().justify_end().child(button(w, "repo-delete-cancel", "Cancel", [self = weak_self](Window&) {
          if (auto root = self.upgrade()) root->get().repository_delete_cancel();
        })));
  } else {
    repository_delete_dialog_body(card);
  }
  // Needs the model, so it is left out of the reading state, and it is not added to the run card
  // either.
  if (d.dialog && !d.started) card.child(repository_delete_width_measure(weak_self, *d.dialog, s));

  // Every press on the dimmed area stops there: nothing behind reacts and
  // the dialog stays.
  Div backdrop = div().id("repo-delete-backdrop").absolute().top(px(0)).right(px(0)).bottom(px(0)).left(px(0)).flex()
                     .items_center().justify_center().bg(Rgba{0, 0, 0, 0.4f}).block_mouse();
  for (MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
    backdrop.on_mouse_down(b, [](const MouseDownEvent&, Window& win) { win.stop_propagation(); });
  return into_any(std::move(backdrop).child(std::move(card)));
}

// Fills the card for a model that is ready. The record and its dialog are dereferenced unchecked,
// so the caller has to make sure that both exist.
void UiRoot::repository_delete_dialog_body(Div& card) {
  RepoDeleteDialog& d = *repository_delete_dialog;
  const rd::DeleteDialog& model = *d.dialog;
  Window& w = window();
  const float s = effective_zoom();
  const Theme theme = theme_of(w);
  const Rgba muted = theme.colors.muted_foreground;

  // The header: the title, and at the other end the repository's name.
  std::string name;
  // The tab may no longer be there while the dialog is; the name is then left empty.
  if (auto it = repository_tabs.find(d.tab); it != repository_tabs.end() && it->second.repository)
    name = it->second.repository->info().name;
  Div where = div().id("repo-delete-repository").flex().flex_row().items_end().gap(rems(0.75f)).text_size(px(12 * s))
                  .text_color(muted).whitespace_nowrap();
  if (std::optional<AnyElement> age = repository_delete_fetch_age()) where.child(std::move(*age));
  card.child(div().id("repo-delete-header").flex().flex_row().justify_between().items_end().gap(rems(0.75f))
                 .child(cleanup_dialog_title())
                 .child(std::move(where).child(std::move(name))));

  // The filter and the presets.
  const auto [merged, gone] = model.select_counts();
  card.child(div().id("repo-delete-filter-row").flex().flex_row().gap(rems(0.5f)).items_center()
                 .child(div().grow(1).shrink(1).basis(px(0)).min_w(px(0)).child(d.filter.render(w, "repo-delete-filter")))
                 .child(div().flex_none().text_size(px(12 * s)).text_color(muted).child("Select"))
                 .child(preset_button("repo-delete-select-merged", fmt::format("Merged {}", merged),
                                      &rd::DeleteDialog::select_merged))
                 .child(preset_button("repo-delete-select-gone", fmt::format("Upstream gone {}", gone),
                                      &rd::DeleteDialog::select_upstream_gone))
                 .child(preset_button("repo-delete-select-none", "None", &rd::DeleteDialog::select_none)));
  // Ticks on rows that the filter hides still exist, so their number is spelled out. Without a
  // filter, or with an empty text, the line is left out.
  if (!model.filter.empty())
    if (const std::string hidden = rr::hidden_ticks_text(model.hidden_ticked()); !hidden.empty())
      card.child(div().id("repo-delete-hidden").text_size(px(12 * s)).text_color(muted).child(hidden));

  // The row list.
  const std::vector<rd::DeleteRow>& rows = model.rows();
  std::shared_ptr<Measures> m = d.names.measures;
  // Given the row count on each build, since typing in the filter changes it, and before the
  // overflow is read for the paddings below.
  dn::fit_cells(*m, rows.size());
  const float rem = w.rem_size();
  const float top = 0.25f * rem;
  // Leaves more room when names overflow and the sideways bar is shown: at zoom 1 that is 12 + 13
  // = 25 px, against 4 + 13 = 17 px without it.
  const float bottom = (m->overflow > 0 ? 12.0f : 4.0f) + 13 * s;
  // Room at the right edge is kept only when the list can scroll vertically. The same value goes
  // into reserved below, so the names area shrinks with it.
  const float right = d.list_scroll.max_offset().y > 0 ? 10.0f : 0.0f;
  // Both forms share the id and the paddings. The full list asks for 26 px a row at zoom 1 plus
  // the paddings: ten rows with a 16 px rem and no overflow make 260 + 4 + 17 = 281 px.
  AnyElement list;
  if (rows.empty()) {
    list = into_any(div().id("repo-delete-list").flex().flex_col().min_h(px(0)).pt(px(top)).pb(px(bottom))
                        .pr(px(right))
                        .child(div().p(rems(0.75f)).text_color(muted).child("Nothing matches the filter.")));
  } else {
    // Built row by row as they come into view: a uniform list as tall as its
    // rows, which gives way when the card reaches its greatest height.
    list = into_any(uniform_list("repo-delete-list", rows.size(),
                                 [self = weak_self](std::size_t begin, std::size_t end, Window&) {
                                   // The list keeps this callback and may call it later, so it
                                   // holds the root weakly and yields no rows once the root is
                                   // gone.
                                   auto root = self.upgrade();
                                   if (!root) return std::vector<AnyElement>{};
                                   return root->get().repository_delete_rows_in(begin, end);
                                 })
                        .track_scroll(d.list_scroll)
                        .overscan(kCleanupOverscan)
                        .w_full()
                        .h(px(static_cast<float>(rows.size()) * 26 * s + top + bottom))
                        .shrink(1)
                        .min_h(px(0))
                        .pt(px(top))
                        .pb(px(bottom))
                        .pr(px(right)));
  }
  Div frame = rr::list_frame(theme.colors.border, repository_delete_names_summed(std::move(list), m),
                             scroll_chrome_with(ScrollAreaId{"repo-delete-list"}, d.list_scroll, {}));
  // The sideways wheel over the names, left of the fixed columns.
  const float reserved = ((model.any_upstream() ? 264 : 160) + 160 + 64 + 24) * s + 0.5f * rem + right;
  frame.child(div().absolute().top(px(0)).bottom(px(0)).left(px(0)).right(px(reserved))
                  .child(repository_delete_names_catcher(scroll_latch, s)));
  // Works on the same pan and overflow as the names, and adds nothing when no bar is returned.
  if (auto bar = h_scroll_bar(d.tab, kCleanUpNames, d.names.effective_pan(), m->overflow)) frame.child(std::move(*bar));
  card.child(std::move(frame));

  // Computed once for every block below the list.
  repository_delete_footer(card, model.summary(), model.plan(100));
}

// Looks the folder up in its lexically normal form, so "/a/b/../c" finds a run stored under
// "/a/c". The keys have to be stored in that form too. Only the text is normalised: symbolic links
// are not resolved, and a trailing slash still makes a different key.
bool UiRoot::repository_delete_series_registered(const std::filesystem::path& folder) const {
  return repository_commands.series_runs.contains(folder.lexically_normal());
}

}  // namespace quibra::ui
