#pragma once
// Tab captions of one window as the strip draws them: the cached caption
// inputs, the window's folder initials, and a caption shortened to a tab's
// width class and character budget.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app/tab_caption.h"
#include "ui/tab_strip/state.h"

namespace quibra::ui {

namespace tab_labels {

using Initials = std::map<std::string, std::string>;

// The caption rules' caption in the strip's segment kinds.
LabelLines lines_of(const app::tab_caption::TabCaption& caption);

// Folder-mark text to its initials, over every caption of the window.
Initials folder_initials(const std::vector<LabelLines>& captions);

// Drops path middles and puts initials in place of folder marks.
void to_initials(LabelLines& lines, const Initials& initials);

// The lines to draw for a width class and a budget of characters.
LabelLines fit(const LabelLines& caption, TabFit fit, size_t budget, const Initials& initials);

// The first folder mark, searching line by line.
const LabelSegment* folder_mark(const LabelLines& lines);

}  // namespace tab_labels

}  // namespace quibra::ui
