#include "app/explorer_roots.h"

#include <sys/stat.h>

#include <array>

namespace quibra::app::explorer_roots {
namespace {

bool regular_file_at(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool is_archive_name(std::string_view name) {
  static constexpr std::array<std::string_view, 16> kExtensions{
      "zip", "jar", "war", "ear", "apk", "ipa", "whl", "crx", "odt", "ods", "odp", "epub", "docx", "xlsx", "pptx", "nupkg"};
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  for (std::string_view known : kExtensions) {
    if (known.size() != ext.size()) continue;
    bool same = true;
    for (size_t i = 0; i < ext.size() && same; ++i) {
      char c = ext[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == known[i];
    }
    if (same) return true;
  }
  return false;
}

std::pair<std::filesystem::path, std::filesystem::path> archive_against_folder(std::filesystem::path left,
                                                                              std::filesystem::path right) {
  auto archive_file = [](const std::filesystem::path& p) {
    return is_archive_name(p.filename().native()) && regular_file_at(p);
  };
  const bool left_archive = archive_file(left), right_archive = archive_file(right);
  if (left_archive && !regular_file_at(right)) {
    left += "!/";
  } else if (right_archive && !regular_file_at(left)) {
    right += "!/";
  }
  return {std::move(left), std::move(right)};
}

}  // namespace quibra::app::explorer_roots
