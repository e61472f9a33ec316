#include "app/settings_sort.h"

namespace quibra::app::settings {
namespace {

const auto kSortFields = std::tuple{
    field("grouping", &SortSetting::grouping),
    field("key", &SortSetting::key),
    field("ascending", &SortSetting::ascending),
    field("natural_numbers", &SortSetting::natural_numbers),
    field("case_insensitive", &SortSetting::case_insensitive),
};

}  // namespace

base::IoResult<void> read_json(const json::Value& value, SortSetting& out, ReadContext& ctx) {
  return read_record(value, out, ctx, kSortFields);
}

json::Value write_json(const SortSetting& value) { return write_record(value, kSortFields); }

}  // namespace quibra::app::settings
