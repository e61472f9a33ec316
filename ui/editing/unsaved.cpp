/*
 * Builds the wording for questions and menu items about unsaved files as pairs of strings, picking
 * singular or plural from the count and keeping no state.
 */
#include "ui/editing/unsaved.h"

#include "fmt/format.h"
#include "ui/compare_view/text_measure.h"

namespace quibra::ui::unsaved {

std::pair<std::string, std::string> unsaved_drag_asks(std::string_view name, size_t count) {
  // Zero takes the plural here (“0 files have unsaved changes”), while unsaved_labels gives the
  // singular for both 0 and 1.
  if (count != 1)
    return {fmt::format("{} files have unsaved changes", count),
            "A drag carries the files as they are on disk. Save the changes or discard them, then drag again. "
            "Discarded edits cannot be recovered."};
  return {name.empty() ? std::string("The file has unsaved changes")
                       : fmt::format("“{}” has unsaved changes", truncate_middle(name, 40)),
          "A drag carries the file as it is on disk. Save the changes or discard them, then drag again. Discarded "
          "edits cannot be recovered."};
}

std::pair<std::string, std::string> unsaved_labels(size_t count) {
  if (count > 1) return {fmt::format("Save {} Files", count), fmt::format("Discard Changes in {} Files…", count)};
  return {"Save", "Discard Changes…"};
}

}  // namespace quibra::ui::unsaved
