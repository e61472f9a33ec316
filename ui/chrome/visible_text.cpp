#include "ui/chrome/visible_text.h"

#include "base/utf8.h"

namespace quibra::ui::visible_text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool shown_plainly(char32_t cp, bool one_line) {
  if (cp == '\n') return !one_line;
  return !base::is_control_char(cp) && !base::is_bidi_control(cp);
}

}  // namespace

std::string for_display(std::string_view text, bool one_line) {
  const std::string valid = base::to_valid_utf8(text);
  const std::string_view s = valid;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = base::utf8_sequence_length(s.substr(i));
    const std::string_view unit = s.substr(i, n);
    if (shown_plainly(base::decode_utf8(unit, n), one_line))
      out.append(unit);
    else
      out.append(kReplacement);
    i += n;
  }
  return out;
}

}  // namespace quibra::ui::visible_text
