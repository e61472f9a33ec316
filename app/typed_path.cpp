/*
 * Turns typed text into a path by trimming ASCII white space at both ends and putting a home
 * folder, given by the caller or by terminal_caption, in place of a leading "~".
 */
#include "app/typed_path.h"

#include "app/terminal_caption.h"

namespace quibra::app::typed_path {

namespace fs = std::filesystem;

fs::path expand_home(std::string_view text, const std::optional<fs::path>& home) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  size_t a = text.find_first_not_of(kSpace);
  text = a == std::string_view::npos ? std::string_view() : text.substr(a, text.find_last_not_of(kSpace) - a + 1);
  if (!home || text.empty()) return fs::path(std::string(text));
  if (text == "~") return *home;
  if (text.size() > 1 && text[0] == '~' && (text[1] == '/' || text[1] == '\\')) {
    // Every separator is skipped because operator/ drops its left side when the right side is
    // absolute: "~//x" gives home/x, not "/x".
    size_t rest = text.find_first_not_of("/\\", 1);
    // "~/" alone: the home folder with a trailing separator.
    if (rest == std::string_view::npos) return *home / "";
    return *home / std::string(text.substr(rest));
  }
  return fs::path(std::string(text));
}

fs::path typed_path(std::string_view text) { return expand_home(text, terminal_caption::home_folder()); }

}  // namespace quibra::app::typed_path
