#include "core/text/line_format.h"

#include <array>

namespace quibra::core::line_format {

namespace {
constexpr std::array<std::string_view, LineFormat::kCount> kNames{
    "CSV", "CSV (semicolon)", "TSV", "PSV", "Colon-separated", "Whitespace columns",
    "Log", "Patch", "Key-value", "Lexical",
};
}  // namespace

std::string_view display_name(Delimiter d) { return kNames[static_cast<size_t>(d)]; }

std::string_view LineFormat::display_name() const { return kNames[value_]; }

}  // namespace quibra::core::line_format
