// A panel's inline files brought in step with the explorer coordinator's
// latest publication once a frame, before the rows are rebuilt: analyses
// and hashes copied into the model, each file's text, hex or image view
// made or dropped, and the tab's find kept to the files still open.
#include <algorithm>

#include "ui/explorer/binary.h"
#include "ui/explorer/content_block.h"
#include "ui/explorer/facts.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/typography.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace {

// The frame's scan budget, shared by every inline file of the panel.
constexpr uint64_t kInlineFindBudget = 1'048'576;

}  // namespace

namespace explorer_view {

// The 2 pixels taken off match the 2 added to the gutter for the content's leading edge. A panel
// of 600 with a gutter of 48 wraps at 550; one of 80 would leave 30 and gets the minimum of 40. An
// unknown width means no wrapping.
view::wrap_map::WrapWidth inline_wrap_width(bool soft_wrap, std::optional<float> panel_width, float gutter_width) {
  if (!soft_wrap || !panel_width) return view::wrap_map::WrapWidth::no_wrap();
  const float w = *panel_width - gutter_width - 2;
  return view::wrap_map::WrapWidth::wrap(w > 40 ? w : 40);
}

}  // namespace explorer_view

// Works through the open files in a fixed order: facts into the model, then the view, then the
// find, as each step reads what the one before it stored.
void UiRoot::explorer_sync_inline_files(app::TabId tab, uint8_t side,
                                        const core::coordinator::explorer::ExplorerContentSnapshot* snapshot,
                                        std::optional<float> panel_width) {
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p || !window_) return;
  // Here at() throws for a tab without an entry, so the tab's state must exist before this is
  // called.
  ExplorerTabState& state = explorer_tabs.at(tab);
  view::explorer::ExplorerPanel& model = *p->panel;
  static const core::coordinator::explorer::PanelContents kNone;
  // Before the first publication the empty contents stand in, so the loop runs as usual and drops
  // the views of the open files.
  const core::coordinator::explorer::PanelContents& contents = snapshot ? snapshot->panels[side] : kNone;
  const ContentMetrics metrics = content_metrics(*window_);
  const float row_height = content_row_height();
  const bool soft = view_soft_wrap(tab);
  const image_store::StoreContext store_context = image_store_context();
  const explorer_binary::BinaryLayout layout{
      .width = panel_width,
      .gutter = &metrics.gutter,
      .char_width = std::max(metrics.measure->x_for_index("0", 1), explorer_binary::kMinCharWidth),
      .row_height = row_height,
      .soft_wrap = soft};
  const image_store::ImageOwner owner = explorer_binary::image_owner(tab, side);

  std::set<image_store::ImageKey> images;
  // A copy, so that the calls that change the model can't disturb the iteration. The find pass
  // below goes over the same list.
  const std::vector<core::model::FileId> open(model.content_open_files().begin(), model.content_open_files().end());
  for (const core::model::FileId file : open) {
    // An analysis missing from the publication leaves the model's earlier one in place, whereas a
    // missing hash clears the stored one.
    if (const auto a = contents.analyses.find(file); a != contents.analyses.end()) model.set_analysis(file, a->second);
    const auto h = contents.hashes.find(file);
    model.set_content_hash(file, h == contents.hashes.end() ? std::nullopt : std::optional(h->second));
    const auto c = contents.contents.find(file);
    const core::vanguard::FileAnalysis* analysis = model.analysis(file);
    // A view needs both the bytes and the analysis that says how to show them. With either
    // missing, the old view goes and the file waits for a later frame.
    if (c == contents.contents.end() || !analysis) {
      model.drop_content_view(file);
      continue;
    }
    const core::content::ContentSnapshot& content = c->second;
    if (!analysis->is_text) {
      view::solo_binary::SoloBinary binary = explorer_binary::binary_leaf_view(
          image_store.get(), &store_context, owner, file, content, *analysis, layout);
      // Hex content starts after its gutter plus the 2 pixel indent; other binary forms start at
      // 0. It is worked out here because the view is moved into the model below.
      float leading = 0;
      if (const auto* hex = std::get_if<view::solo_binary::HexSolo>(&binary.value))
        leading = explorer_binary::hex_gutter_width(metrics.gutter, hex->offset_digits()) + 2;
      // A picture that failed stays in the store too, so that it is not
      // decoded again on the next frame.
      if (analysis->image) images.insert({owner, file, content.revision});
      model.sync_binary_view(file, std::move(binary), row_height);
      model.set_content_leading(file, leading);
      continue;
    }
    // The line count comes first because its digits set the gutter, and the gutter reduces the
    // wrap width: 1234 lines need room for 4 digits.
    const uint32_t lines = explorer_view::inline_line_count(content);
    const float gutter = metrics.gutter.width(uint32_t(explorer_view::decimal_digits(lines)));
    model.sync_content_view(file, content, explorer_view::inline_wrap_width(soft, panel_width, gutter),
                            *metrics.measure, row_height);
    model.set_content_leading(file, gutter + 2);
  }
  // Replaces the side's whole set, so the keys of closed files and of earlier revisions drop out.
  state.images[side] = std::move(images);

  if (!state.find_bar_open || !state.search.compiled()) return;
  view::search::FileSearchState& search = state.search;
  // Taken before anything is forgotten, so that dropping a file's hits also counts as a change and
  // leads to a refresh.
  const uint64_t before = search.revision();
  // The search covers both sides of the tab, so the other side's files are kept and just this
  // side's closed ones are dropped.
  search.forget_unless(
      [&](const view::search::ListedFile& f) { return f.panel != side || model.content_open(f.file); });
  bool more = false;
  uint64_t budget = kInlineFindBudget;
  for (const core::model::FileId file : open) {
    const auto c = contents.contents.find(file);
    if (c == contents.contents.end()) continue;
    const view::search::ListedFile key{side, file};
    const core::vanguard::FileAnalysis* analysis = model.analysis(file);
    const bool text = analysis && analysis->is_text;
    const auto* binary = model.binary_view(file);
    const bool hex = binary && std::holds_alternative<view::solo_binary::HexSolo>(binary->value);
    if (text || hex) {
      // Text and hex files are both searched, and the !text argument tells them apart. The |=
      // still makes the call when an earlier file has already set the flag.
      more |= search.sync_file(key, side, c->second, c->second.revision, !text, budget);
    } else {
      // A file shown neither as text nor as hex, such as a picture, has no rows to mark, so its
      // hits are dropped while those of other files stay.
      search.forget_unless([&](const view::search::ListedFile& f) { return !(f == key); });
    }
  }
  // Asks for another frame if a file reported more to do or the results changed; otherwise the
  // find causes no further redraw.
  if (more || search.revision() != before) refresh();
}

}  // namespace quibra::ui
