#pragma once
// Outcomes checked as a user meets them: applied to a copy of the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/text_cursor/command.h"

namespace quibra::view::text_cursor::testing {

// A set of the selections in normal form, without goals.
inline selections::Selections set_of(const std::vector<selections::Selection>& items, size_t primary = 0) {
  std::vector<selections::GoalPair> list;
  for (const auto& s : items) list.emplace_back(s, std::nullopt);
  return selections::Selections::with_goals(std::move(list), primary);
}

// The edits applied from the last back to the first; they must be
// ascending, apart and inside the text.
inline std::string applied(std::string text, const command::EditOutcome& out) {
  for (size_t i = 1; i < out.edits.size(); ++i) {
    EXPECT_LE(out.edits[i - 1].range.end, out.edits[i].range.start) << "edits out of order or overlapping";
  }
  for (auto it = out.edits.rbegin(); it != out.edits.rend(); ++it) {
    EXPECT_LE(it->range.start, it->range.end);
    EXPECT_LE(it->range.end, text.size());
    if (it->range.end > text.size()) break;
    text.replace(it->range.start, it->range.end - it->range.start, it->replacement());
  }
  return text;
}

}  // namespace quibra::view::text_cursor::testing
