// The root view's side of the pair rows' presses: each command finds the
// tab's latest comparison when it runs, so a press after the tab went, or
// after the root went, does nothing.
#include "ui/compare_view/aligned_half_root.h"

#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace {

// Forwards the presses of pair rows and menu rows to the root view. The class holds a weak handle,
// so a row that keeps the command object does not keep the root alive. Commands that fold or
// unfold go through with_ready, which passes on both the root and the tab's ready comparison; the
// scope reveal and the menu actions need the root alone. half_commands returns the object through
// its interface, so callers do not depend on this class.
class RootHalfCommands final : public aligned_view::HalfCommands {
 public:
  explicit RootHalfCommands(toolkit::WeakEntity<UiRoot> root) : root_(std::move(root)) {}

  void toggle_scope(app::TabId tab, core::model::FileAlignId pair, uint8_t side, uint32_t line) override {
    with_ready(tab, [&](UiRoot& r, const ReadyCompare& ready) { r.aligned_toggle_scope(tab, pair, side, line, ready); });
  }
  void reveal_fold_piece(app::TabId tab, core::model::FileAlignId pair, uint8_t side, uint32_t line) override {
    with_ready(tab,
               [&](UiRoot& r, const ReadyCompare& ready) { r.aligned_reveal_fold_piece(tab, pair, side, line, ready); });
  }
  void extend_fold(app::TabId tab, core::model::FileAlignId pair, aligned_view::FoldBandRecord band, uint8_t mode,
                   bool retract) override {
    with_ready(tab,
               [&](UiRoot& r, const ReadyCompare& ready) { r.aligned_extend_fold(tab, pair, band, mode, retract, ready); });
  }
  void reveal_scope(app::TabId tab, core::model::FileAlignId pair, uint8_t side, uint32_t line, double rows_above) override {
    if (auto r = root_.upgrade()) r->get().aligned_reveal_scope(tab, pair, side, line, rows_above);
  }
  void editor_menu_action(uint8_t action) override {
    if (auto r = root_.upgrade()) r->get().editor_menu_action(int8_t(action));
  }
  void content_menu_action(std::string_view id) override {
    if (auto r = root_.upgrade()) r->get().content_menu_action(std::string(id));
  }

 private:
  template <class F>
  void with_ready(app::TabId tab, F&& f) {
    // The upgraded handle stays in a local until the callback has returned, since the root
    // reference below is taken from it.
    auto r = root_.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    // The comparison lives in this local optional, so the callback may use its reference during
    // the call but must not keep it.
    if (const std::optional<ReadyCompare> ready = root.ready_compare(tab)) f(root, *ready);
  }

  toolkit::WeakEntity<UiRoot> root_;
};

}  // namespace

std::shared_ptr<aligned_view::HalfCommands> half_commands(toolkit::WeakEntity<UiRoot> root) {
  return std::make_shared<RootHalfCommands>(std::move(root));
}

}  // namespace quibra::ui
