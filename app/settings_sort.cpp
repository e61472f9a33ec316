/*
 * Lists the sort setting's keys in the order they are written and taken from arrays, then
 * registers the list for reading and writing.
 */
#include "app/settings_sort.h"

namespace quibra::app::settings {
namespace {

const auto kSortFields =
    record("struct SortSetting", field("grouping", &SortSetting::grouping),
           field("key", &SortSetting::key), field("ascending", &SortSetting::ascending),
           field("natural_numbers", &SortSetting::natural_numbers),
           field("case_insensitive", &SortSetting::case_insensitive));

}  // namespace

QUIBRA_SETTINGS_RECORD(SortSetting, kSortFields)

}  // namespace quibra::app::settings
