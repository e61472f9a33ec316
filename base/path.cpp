/*
 * Works on path text alone: absolutize rebuilds a path from a stack of kept components, and
 * has_leading_components walks two paths in step.
 */
#include "base/path.h"

#include <string>
#include <string_view>
#include <vector>

namespace quibra::base {

std::filesystem::path absolutize(const std::filesystem::path& cwd, const std::filesystem::path& path) {
  const std::string& given = path.native();
  std::string joined = path.is_absolute() ? given : (cwd / path).native();

  bool root = !joined.empty() && joined.front() == '/';
  // Views into `joined`, which must stay unchanged until `out` is built.
  std::vector<std::string_view> parts;
  size_t normal = 0;  // trailing normal components of `parts`
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only a normal name can be cancelled. A kept ".." is not counted, so "../x/../y" drops just
      // the x and gives "../y".
      if (normal > 0) {
        parts.pop_back();
        --normal;
      } else if (!root) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
    ++normal;
  }

  std::string out = root ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  // Must precede the slash check, which calls back() on `out`: "a/../" under "." becomes "." here,
  // then "./".
  if (out.empty()) out = ".";
  if (!given.empty() && given.back() == '/' && out.back() != '/') out += '/';
  return out;
}

bool has_leading_components(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto p = path.begin();
  for (const auto& part : prefix) {
    if (part.empty()) continue;  // a trailing separator
    // The end check comes first because *p may not be read there; a path shorter than the prefix
    // fails.
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return true;
}

}  // namespace quibra::base
