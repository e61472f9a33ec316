#pragma once
// Structure for text files without a syntax grammar: which line format a file
// has, and what colouring one line of it yields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/highlight_query.h"

namespace quibra::core::line_format {

using highlight::HighlightKind;

// The separator of a delimited table.
enum class Delimiter : uint8_t { Comma, Semicolon, Tab, Pipe, Colon, Whitespace };

std::string_view display_name(Delimiter d);

// The ten formats in menu order: the six delimited ones first.
class LineFormat {
 public:
  enum Value : uint8_t { Comma, Semicolon, Tab, Pipe, Colon, Whitespace, Log, Patch, KeyValue, Lexical };
  static constexpr int kCount = 10;

  constexpr LineFormat(Value v) : value_(v) {}
  static constexpr LineFormat delimited(Delimiter d) { return LineFormat(static_cast<Value>(d)); }

  constexpr Value value() const { return value_; }
  constexpr bool is_delimited() const { return value_ <= Whitespace; }
  constexpr std::optional<Delimiter> delimiter() const {
    if (!is_delimited()) return std::nullopt;
    return static_cast<Delimiter>(value_);
  }
  std::string_view display_name() const;

  // The format a file's name alone names (its last path component, ASCII
  // case folded).
  static std::optional<LineFormat> of_file_name(std::string_view name);
  // The format of a file from its name and the head of its UTF-8 content (at
  // most 8192 bytes); none when a syntax language applies.
  static std::optional<LineFormat> detect(std::string_view name, std::string_view head);

  friend constexpr bool operator==(LineFormat, LineFormat) = default;

 private:
  Value value_;
};
static_assert(sizeof(LineFormat) == 1);

// The level of a log record, in increasing order.
enum class Severity : uint8_t { Debug, Info, Warning, Error };

// One coloured byte range of a line; start < end.
struct LineSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  HighlightKind kind{};
  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

struct LineSpans {
  std::vector<LineSpan> spans;
  // For a delimited line ending inside a quoted field: that field's column.
  uint32_t next_column = 0;
  bool continues_quote = false;
  std::optional<Severity> severity;
};

// Whether a log line begins a record (with its level, if it names one) or
// continues the record above it.
struct RecordSeverity {
  enum class Kind : uint8_t { Continuation, Record };
  Kind kind = Kind::Continuation;
  std::optional<Severity> severity;

  static constexpr RecordSeverity continuation() { return {}; }
  static constexpr RecordSeverity record(std::optional<Severity> s) { return {Kind::Record, s}; }
  friend bool operator==(const RecordSeverity&, const RecordSeverity&) = default;
};

// The lower-case extension the choice uses: "log" for app.log.1, none for
// .bashrc or a name ending in a dot.
std::optional<std::string> extension(std::string_view name);

// `LineFormat::detect` for a file already known to have no syntax language.
std::optional<LineFormat> detect_without_language(std::string_view name, std::string_view head);

// Lines longer than this are never scanned.
inline constexpr std::size_t kLongestScannedLine = 65536;

// The spans of one line (without its terminator); `column` and `in_quote`
// are the previous line's next_column and continues_quote.
LineSpans line_spans(LineFormat format, std::string_view line, uint32_t column, bool in_quote);
// Absent unless the format is Log and the line is short enough to scan.
std::optional<RecordSeverity> record_severity(LineFormat format, std::string_view line);

constexpr HighlightKind column_kind(uint8_t slot) { return {HighlightKind::Column, slot}; }
constexpr HighlightKind severity_kind(Severity level) {
  return {HighlightKind::Severity, static_cast<uint8_t>(level)};
}
constexpr HighlightKind change_kind(bool removed) { return {HighlightKind::Change, uint8_t(removed ? 1 : 0)}; }

}  // namespace quibra::core::line_format
