#pragma once
// Tab captions of one window, as the tab strip draws them. The strip's own
// styling (hover cards, narrow-tab initials) comes with the tab strip; until
// then each caption is the one the caption rules give.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/tab_caption.h"
#include "toolkit/geometry.h"
#include "ui/tab_strip/state.h"

namespace quibra::ui {

struct TabLabels {
  // Each tab with its caption record, in tab order; `summaries` holds the
  // repository caption summary of a repository tab by its id.
  static std::vector<std::pair<app::Tab, TabCaptionRecord>> refresh(
      const std::vector<app::Tab>& tabs, const std::map<app::TabId, std::string>& summaries);
};

namespace tab_labels {
// The folder initials narrow tabs show, one per caption.
std::vector<std::string> folder_initials(const std::vector<app::tab_caption::TabCaption>& captions);
}  // namespace tab_labels

}  // namespace quibra::ui
