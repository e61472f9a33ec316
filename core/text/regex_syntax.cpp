#include "core/text/regex_syntax.h"

namespace quibra::core::regex_syntax {
namespace {

// The end of "[:name:]" or "[:^name:]" at i, else 0.
size_t posix_class_end(std::string_view p, size_t i) {
  if (p.substr(i, 2) != "[:") return 0;
  size_t j = i + 2;
  if (j < p.size() && p[j] == '^') ++j;
  while (j < p.size() && ((p[j] >= 'a' && p[j] <= 'z') || (p[j] >= 'A' && p[j] <= 'Z'))) ++j;
  return p.substr(j, 2) == ":]" ? j + 2 : 0;
}

}  // namespace

std::string to_re2(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 4);
  size_t i = 0;
  auto copy_escape = [&] {
    out += p[i++];
    if (i < p.size()) out += p[i++];
  };
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      copy_escape();
    } else if (c == '[') {
      // A class runs to the first "]" that is not its first member; escapes
      // and "[:name:]" inside it hide their own brackets.
      out += p[i++];
      if (i < p.size() && p[i] == '^') out += p[i++];
      if (i < p.size() && p[i] == ']') out += p[i++];
      while (i < p.size() && p[i] != ']') {
        if (p[i] == '\\') {
          copy_escape();
        } else if (size_t close = posix_class_end(p, i); close != 0) {
          out.append(p.substr(i, close - i));
          i = close;
        } else {
          out += p[i++];
        }
      }
      if (i < p.size()) out += p[i++];
    } else if (p.substr(i, 3) == "(?<" && i + 3 < p.size() && p[i + 3] != '=' && p[i + 3] != '!') {
      out += "(?P<";
      i += 3;
    } else {
      out += p[i++];
    }
  }
  return out;
}

}  // namespace quibra::core::regex_syntax
