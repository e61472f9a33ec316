/*
 * Derives a caption input from each tab's context, turns the inputs of all tabs into caption lines
 * and shortens such lines to a tab's width. `refresh` drops the entries of closed tabs, derives an
 * input again only where the tab's key changed, and reruns the caption rules for the whole window
 * if a key, the order or the number of tabs changed. `fit` then works on a copy of the lines, with
 * initials that `folder_initials` made from all the captions, so the kept lines stay at full
 * length.
 */
#include "ui/tab_strip/tab_labels.h"

#include <algorithm>

#include "app/shorten.h"

namespace quibra::ui {

namespace tc = app::tab_caption;

namespace {

// Each path derived for a label passes through here, so the counter shows how much work the cache
// saved.
tc::SidePath side(const std::filesystem::path& p) {
  ++TabLabels::side_paths_made();
  return tc::SidePath::from_host(p.string());
}

std::optional<std::string> text_of(const std::optional<std::filesystem::path>& p) {
  if (!p) return std::nullopt;
  return p->string();
}

TabLabelKey key_of(const app::Tab& tab, const std::map<app::TabId, std::string>& summaries) {
  TabLabelKey key;
  // The variant tells apart contexts with equal paths: a comparison and an explorer on the same
  // two folders must not share a key.
  key.variant = tab.context.value.index();
  if (const auto* c = tab.context.get<app::CompareSessionContext>()) {
    key.left = c->left.string();
    key.right = c->right.string();
  } else if (const auto* x = tab.context.get<app::ExplorerContext>()) {
    key.left = text_of(x->left);
    key.right = text_of(x->right);
  } else if (const auto* r = tab.context.get<app::RepositoryContext>()) {
    key.left = r->path.string();
    key.select = r->select;
    if (auto it = summaries.find(tab.id); it != summaries.end()) key.summary = it->second;
  }
  return key;
}

TabLabel label_of(const app::Tab& tab, TabLabelKey key) {
  if (const auto* c = tab.context.get<app::CompareSessionContext>())
    return {std::move(key), tc::CompareInput{side(c->left), side(c->right)}, TabKind::Compare};
  if (const auto* r = tab.context.get<app::RepositoryContext>())
    return {std::move(key), tc::RepositoryInput{r->select, side(r->path)}, TabKind::Repository};
  if (tab.context.get<app::SettingsContext>()) return {std::move(key), tc::SettingsInput{}, TabKind::Settings};
  // Reached by explorers and by a context none of the checks above matched; the latter gets an
  // explorer input with both sides unset.
  tc::ExploreInput e;
  if (const auto* x = tab.context.get<app::ExplorerContext>()) {
    if (x->left) e.left = side(*x->left);
    if (x->right) e.right = side(*x->right);
  }
  return {std::move(key), e, TabKind::Explore};
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx, so a
// two-byte letter counts one.
size_t chars(std::string_view s) {
  return size_t(std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

LabelSegment* first_name(LabelLine& line) {
  for (LabelSegment& s : line.segments)
    if (s.kind == SegmentKind::Name) return &s;
  return nullptr;
}

size_t other_chars(const LabelLine& line) {
  size_t n = 0;
  for (const LabelSegment& s : line.segments)
    if (s.kind != SegmentKind::Name) n += chars(s.text);
  return n;
}

// What the fixed parts leave for the name, at least 1. The comparison comes before the subtraction
// because size_t would wrap: budget 4 with 13 fixed characters gives 1.
size_t room(size_t budget, size_t fixed) { return std::max<size_t>(budget > fixed ? budget - fixed : 0, 1); }

// Only names are cut. Two sides are cut together to the smaller of their rooms, so what differs
// can stay visible: with budget 8 and two fixed characters on one side, both names get 6. With no
// primary line, or three and more, nothing changes.
void shorten_names(LabelLines& lines, size_t budget) {
  std::vector<LabelLine*> primary;
  for (LabelLine& l : lines)
    if (!l.secondary) primary.push_back(&l);
  if (primary.size() == 1) {
    LabelSegment* name = first_name(*primary[0]);
    if (!name) return;
    name->text = app::shorten::cut_shared(name->text, name->text, room(budget, other_chars(*primary[0]))).first;
  } else if (primary.size() == 2) {
    LabelSegment* a = first_name(*primary[0]);
    LabelSegment* b = first_name(*primary[1]);
    if (!a || !b) return;
    const size_t limit = std::min(room(budget, other_chars(*primary[0])), room(budget, other_chars(*primary[1])));
    auto [x, y] = app::shorten::cut_shared(a->text, b->text, limit);
    a->text = std::move(x);
    b->text = std::move(y);
  }
}

}  // namespace

size_t& TabLabels::side_paths_made() {
  static size_t n = 0;
  return n;
}

std::vector<std::pair<app::Tab, TabCaptionRecord>> TabLabels::refresh(
    const std::vector<app::Tab>& tabs, const std::map<app::TabId, std::string>& summaries) {
  std::erase_if(entries_, [&](const auto& e) {
    return std::ranges::none_of(tabs, [&](const app::Tab& t) { return t.id == e.first; });
  });
  std::vector<tc::CaptionInput> inputs;
  inputs.reserve(tabs.size());
  // These point into `entries_` and are read after the loop, so the container must keep its
  // elements in place while later tabs are inserted.
  std::vector<const TabLabel*> labels;
  labels.reserve(tabs.size());
  // Compares position by position, so a moved tab also counts as a change. Equal sizes are checked
  // first; if they differ, `same` is false and `last_keys_` is never indexed below.
  bool same = last_keys_.size() == tabs.size();
  for (size_t i = 0; i < tabs.size(); ++i) {
    const app::Tab& t = tabs[i];
    TabLabelKey key = key_of(t, summaries);
    same = same && last_keys_[i].first == t.id && last_keys_[i].second == key;
    auto it = entries_.find(t.id);
    if (it == entries_.end() || !(it->second.key == key))
      it = entries_.insert_or_assign(t.id, label_of(t, std::move(key))).first;
    inputs.push_back(it->second.input);
    labels.push_back(&it->second);
  }
  // One changed key can alter any tab's caption, so all are made again. Lines and keys are
  // replaced together and keep one element per tab, which the indexing below relies on.
  if (!same) {
    const std::vector<tc::TabCaption> captions = tc::window_captions(inputs);
    last_lines_.clear();
    last_keys_.clear();
    for (size_t i = 0; i < tabs.size(); ++i) {
      last_lines_.push_back(tab_labels::lines_of(captions[i]));
      last_keys_.emplace_back(tabs[i].id, labels[i]->key);
    }
  }
  std::vector<std::pair<app::Tab, TabCaptionRecord>> out;
  out.reserve(tabs.size());
  for (size_t i = 0; i < tabs.size(); ++i)
    out.push_back({tabs[i], TabCaptionRecord{last_lines_[i], labels[i]->kind, std::move(inputs[i])}});
  return out;
}

namespace tab_labels {

LabelLines lines_of(const tc::TabCaption& caption) {
  LabelLines out;
  out.reserve(caption.lines.size());
  for (const tc::CaptionLine& line : caption.lines) {
    LabelLine l;
    l.secondary = line.detail;
    for (const tc::Segment& s : line.segments) {
      SegmentKind kind = SegmentKind::Name;
      switch (s.style) {
        case tc::SegmentStyle::Name: kind = SegmentKind::Name; break;
        case tc::SegmentStyle::Detail: kind = SegmentKind::Detail; break;
        case tc::SegmentStyle::Arrow: kind = SegmentKind::Separator; break;
        case tc::SegmentStyle::Tag: kind = SegmentKind::Mark; break;
        case tc::SegmentStyle::TagSeparator: kind = SegmentKind::PathMiddle; break;
      }
      l.segments.push_back({s.text, kind, s.colour});
    }
    out.push_back(std::move(l));
  }
  return out;
}

const LabelSegment* folder_mark(const LabelLines& lines) {
  for (const LabelLine& l : lines)
    for (const LabelSegment& s : l.segments)
      if (s.kind == SegmentKind::Mark) return &s;
  return nullptr;
}

Initials folder_initials(const std::vector<LabelLines>& captions) {
  std::vector<std::string> marks;
  for (const LabelLines& c : captions)
    if (const LabelSegment* m = folder_mark(c)) marks.push_back(m->text);
  // `unique` removes only neighbouring duplicates, hence the sort. The short forms are matched to
  // the marks by position.
  std::ranges::sort(marks);
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  const std::vector<std::string> short_forms = app::shorten::initials(marks);
  Initials out;
  for (size_t i = 0; i < marks.size() && i < short_forms.size(); ++i) out.emplace(marks[i], short_forms[i]);
  return out;
}

void to_initials(LabelLines& lines, const Initials& initials) {
  for (LabelLine& l : lines) {
    std::erase_if(l.segments, [](const LabelSegment& s) { return s.kind == SegmentKind::PathMiddle; });
    // Goes on to the next line instead of returning, since path middles must go from every line
    // even without initials.
    if (initials.empty()) continue;
    for (LabelSegment& s : l.segments)
      if (s.kind == SegmentKind::Mark)
        if (auto it = initials.find(s.text); it != initials.end()) s.text = it->second;
  }
}

LabelLines fit(const LabelLines& caption, TabFit how, size_t budget, const Initials& initials) {
  LabelLines lines = caption;
  switch (how) {
    case TabFit::Full: break;
    case TabFit::Collapsed:
      for (LabelLine& l : lines)
        for (LabelSegment& s : l.segments)
          if (s.kind == SegmentKind::PathMiddle) s.text = "/";
      shorten_names(lines, budget);
      break;
    case TabFit::Initials:
      // Initials go in first so that the name's room is measured beside the short mark: with
      // budget 5 and mark "p" the name gets 4 characters.
      to_initials(lines, initials);
      shorten_names(lines, budget);
      break;
    case TabFit::Mark:
    case TabFit::IconOnly: to_initials(lines, initials); break;
  }
  return lines;
}

}  // namespace tab_labels

}  // namespace quibra::ui
