/*
 * Ties the JSON keys of three records to their members. Each table lists key and member pairs for
 * one struct, and QUIBRA_SETTINGS_RECORD then joins the table to its type; StageRestore nests the
 * other two through its anchor and values fields.
 */
#include "app/stage_restore.h"

namespace quibra::app::settings {
namespace {

const auto kAnchorFields =
    record("struct StageAnchor", field("file_rel_path", &StageAnchor::file_rel_path),
           field("line", &StageAnchor::line), field("fraction", &StageAnchor::fraction));

const auto kValuesFields = record(
    "struct RestoredViewValues", field("sort", &RestoredViewValues::sort),
    field("matching_display", &RestoredViewValues::matching_display),
    field("matching_items", &RestoredViewValues::matching_items), field("soft_wrap", &RestoredViewValues::soft_wrap),
    field("image_diff", &RestoredViewValues::image_diff),
    field("matching_preview_lines", &RestoredViewValues::matching_preview_lines),
    field("matching_items_context", &RestoredViewValues::matching_items_context));

// The order counts: the array form is read by position, so ["sub", "aligned", "list"] fills the
// first three fields, and writing keeps the same order.
const auto kStageFields =
    record("struct StageRestore", field("root_rel_path", &StageRestore::root_rel_path),
           field("view_mode", &StageRestore::view_mode), field("layout", &StageRestore::layout),
           field("anchor", &StageRestore::anchor), field("values", &StageRestore::values),
           field("profile", &StageRestore::profile));

}  // namespace

QUIBRA_SETTINGS_RECORD(StageAnchor, kAnchorFields)
QUIBRA_SETTINGS_RECORD(RestoredViewValues, kValuesFields)
QUIBRA_SETTINGS_RECORD(StageRestore, kStageFields)

}  // namespace quibra::app::settings
