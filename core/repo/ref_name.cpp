/*
 * Checks a reference name in two passes and gives the first reason to refuse it. The first pass
 * looks at single bytes and pairs of bytes, the second at the parts between slashes.
 */
#include "core/repo/ref_name.h"

namespace quibra::core::repo {

namespace {

constexpr std::string_view kForbidden = " ~^:?*[\\";

std::optional<std::string> component_refusal(std::string_view part) {
  if (part.empty()) return "the name has an empty component";
  if (part.front() == '.') return "a component begins with \".\"";
  if (part.ends_with(".lock")) return "a component ends with \".lock\"";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ref_name_refusal(std::string_view full_ref_name) {
  const std::string_view name = full_ref_name;
  if (name.empty()) return "the name is empty";
  if (name == "@") return "the name is \"@\"";
  for (size_t i = 0; i < name.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for control
    // characters.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return "the name holds a control character";
    if (kForbidden.find(static_cast<char>(c)) != std::string_view::npos)
      return std::string("the name holds \"") + static_cast<char>(c) + "\"";
    if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') return "the name holds \"..\"";
    if (c == '@' && i + 1 < name.size() && name[i + 1] == '{') return "the name holds \"@{\"";
  }
  // A leading, trailing or doubled slash yields an empty part, which is refused.
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (auto why = component_refusal(part)) return why;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Applies to the whole name alone: "a./b" passes, "a." does not.
  if (name.back() == '.') return "the name ends with \".\"";
  return std::nullopt;
}

}  // namespace quibra::core::repo
