// The tab strip's labels in their first form: the caption rules' captions,
// a fixed hover palette and no initials.
#include "ui/tab_strip/tab_labels.h"

namespace quibra::ui {

namespace tc = app::tab_caption;

namespace {

tc::SidePath side(const std::filesystem::path& p) { return tc::SidePath::from_host(p.string()); }

std::pair<TabKind, tc::CaptionInput> input_of(const app::Tab& tab) {
  if (const auto* c = tab.context.get<app::CompareSessionContext>())
    return {TabKind::Compare, tc::CompareInput{side(c->left), side(c->right)}};
  if (const auto* r = tab.context.get<app::RepositoryContext>())
    return {TabKind::Repository, tc::RepositoryInput{r->select, side(r->path)}};
  if (tab.context.get<app::SettingsContext>()) return {TabKind::Settings, tc::SettingsInput{}};
  tc::ExploreInput e;
  if (const auto* x = tab.context.get<app::ExplorerContext>()) {
    if (x->left) e.left = side(*x->left);
    if (x->right) e.right = side(*x->right);
  }
  return {TabKind::Explore, e};
}

}  // namespace

std::vector<std::pair<app::Tab, TabCaptionRecord>> TabLabels::refresh(const std::vector<app::Tab>& tabs,
                                                                      const std::map<app::TabId, std::string>&) {
  std::vector<tc::CaptionInput> inputs;
  std::vector<TabKind> kinds;
  inputs.reserve(tabs.size());
  for (const app::Tab& t : tabs) {
    auto [kind, input] = input_of(t);
    kinds.push_back(kind);
    inputs.push_back(std::move(input));
  }
  std::vector<tc::TabCaption> captions = tc::window_captions(inputs);
  std::vector<std::pair<app::Tab, TabCaptionRecord>> out;
  out.reserve(tabs.size());
  for (size_t i = 0; i < tabs.size(); ++i)
    out.push_back({tabs[i], TabCaptionRecord{std::move(captions[i]), kinds[i], std::move(inputs[i])}});
  return out;
}

HoverPalette HoverPalette::resolve(float) { return {}; }

namespace tab_labels {
std::vector<std::string> folder_initials(const std::vector<tc::TabCaption>& captions) {
  return std::vector<std::string>(captions.size());
}
}  // namespace tab_labels

}  // namespace quibra::ui
