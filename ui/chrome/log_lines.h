#pragma once
// Texts of application-log lines shared by several windows' steps.
#include <string>

#include "app/uri.h"

namespace quibra::ui::log_lines {

// A link as one printable line: its text form percent-decoded, read as
// UTF-8 with invalid sequences replaced.
std::string uri_line(const app::QuibraURI& link);

}  // namespace quibra::ui::log_lines
