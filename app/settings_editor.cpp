/*
 * Binds each member of EditorSettings to its JSON key in one table, which the macro at the end
 * attaches to the type. The tests pin the order of the entries both as the written order and as
 * the positions an array is read by.
 */
#include "app/settings_editor.h"

namespace quibra::app::settings {
namespace {

using E = EditorSettings;
// The tab_size key is bound to tab_size_stored, so a file with 40 keeps 40 while tab_size() gives
// 16.
const auto kEditorFields = record(
    "struct EditorSettings", field("show_whitespace", &E::show_whitespace),
    field("save_on_focus_loss", &E::save_on_focus_loss),
    // "highlight" is the key's earlier name; both at once count as a repeat.
    field("highlight_edit", &E::highlight_edit, 0, "highlight"),
    field("highlight_view", &E::highlight_view), field("soft_wrap", &E::soft_wrap),
    field("show_gutter", &E::show_gutter), field("show_size_column", &E::show_size_column),
    field("show_modified_column", &E::show_modified_column),
    field("sticky_headers", &E::sticky_headers), field("item_details", &E::item_details),
    field("tab_size", &E::tab_size_stored),
    field("matching_preview_lines", &E::matching_preview_lines),
    field("matching_definition_lines", &E::matching_definition_lines),
    field("matching_items_context", &E::matching_items_context), field("dim_scope", &E::dim_scope),
    field("inline_diff", &E::inline_diff), field("image_diff", &E::image_diff));

}  // namespace

QUIBRA_SETTINGS_RECORD(EditorSettings, kEditorFields)

}  // namespace quibra::app::settings
