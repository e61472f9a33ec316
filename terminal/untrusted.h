#pragma once
// Text that a program in a terminal controls (titles, status texts, program
// names) is cleaned here before anyone shows it.
#include <cstddef>
#include <string>
#include <string_view>

namespace quibra::terminal::untrusted {

// Whether any character is a control character (C0, DEL or C1).
bool has_control(std::string_view text);

// One printable line of at most `max` characters: control characters and
// the invisible formatting characters dropped (not turned into spaces), then
// white space trimmed at both ends. Invalid UTF-8 reads as U+FFFD.
std::string one_line(std::string_view text, std::size_t max);

// The text with the user information of every URL in it taken out
// ("https://me:token@host/x" reads "https://host/x"): a password or token
// there is a secret, whether the URL stands alone or inside a message.
std::string without_credentials(std::string_view text);

// Text from the clipboard as a shell may read it: every control character
// but tab, line feed and carriage return removed (ESC among them, so that
// no escape sequence and no end of a bracketed paste gets through), and
// the bytes of invalid sequences too.
std::string pasteable(std::string_view text);

}  // namespace quibra::terminal::untrusted
