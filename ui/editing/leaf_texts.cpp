#include "ui/editing/leaf_texts.h"

#include <fmt/format.h>

#include <filesystem>

namespace quibra::ui::leaf_texts {

std::string not_saved(std::string_view name, std::string_view why) {
  return fmt::format("“{}” was not saved: {}.", name, why);
}

std::string relative_to_root(std::string_view path, std::string_view root) {
  const std::filesystem::path p{std::string(path)}, r{std::string(root)};
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri) {
    // A root written with a trailing separator ends in an empty name.
    if (ri->empty() && std::next(ri) == r.end()) break;
    if (pi == p.end() || *pi != *ri) return std::string(path);
    ++pi;
  }
  std::filesystem::path below;
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) below /= *pi;
  return below.empty() ? std::string(path) : below.generic_string();
}

std::string hex_row_line(const view::hex_view::HexRowText& row) {
  return fmt::format("{}: {}  {}\n", row.offset, row.hex, row.printable);
}

uint64_t hex_row_size(uint32_t digits, uint32_t bytes_per_row) {
  // Three per byte in the hex text with a gap per group, one per character
  // with its bars, and the separators.
  const uint64_t n = bytes_per_row;
  return uint64_t{digits} + 2 + 3 * n + n / 8 + 2 + n + 2 + 1;
}

}  // namespace quibra::ui::leaf_texts
