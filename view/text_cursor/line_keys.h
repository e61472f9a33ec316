#pragma once
// Sort keys of lines for the line-sorting commands: lines are ordered by
// comparing their keys bytewise. The application gives a locale collation;
// the plain key is what every collation falls back to.
#include <string>
#include <string_view>

namespace quibra::view::text_cursor {

class LineKeys {
 public:
  virtual ~LineKeys() = default;
  // `line` is one line without its break; invalid UTF-8 is read as U+FFFD.
  virtual std::string key(std::string_view line) const = 0;
};

// Every character replaced by its Unicode lower-case mapping, as UTF-8.
class PlainKeys final : public LineKeys {
 public:
  std::string key(std::string_view line) const override;
};

}  // namespace quibra::view::text_cursor
