#include "ui/chrome/log_lines.h"

#include "base/url.h"
#include "base/utf8.h"

namespace quibra::ui::log_lines {

std::string uri_line(const app::QuibraURI& link) {
  return base::to_valid_utf8(base::url::percent_decode(link.to_uri_string()));
}

}  // namespace quibra::ui::log_lines
