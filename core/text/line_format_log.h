#pragma once
// Reading log lines the way a person skims them: timestamps, addresses,
// levels, tags and names get colours, and each line is judged as the start
// of a record or the continuation of the one above.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text/line_format.h"

namespace quibra::core::line_format::log {

// One scan of one line; build a fresh scanner per line.
class Scanner {
 public:
  explicit Scanner(std::string_view line) : line(line) {}

  void run();
  // Appends the span when start < end.
  void push(std::size_t start, std::size_t end, HighlightKind kind);
  // Scans a number-like token from `s` (its sign, if any) with its first digit
  // at `d`; returns where the scan resumes.
  std::size_t numeric(std::size_t s, std::size_t d);

  std::vector<LineSpan> spans;
  std::string_view line;
  bool record = false;
  bool address_first = false;
  bool status_next = false;
  std::optional<Severity> level;
  uint8_t words = 0;

 private:
  std::size_t bracket(std::size_t p);
  std::size_t quoted(std::size_t p);
  std::size_t word(std::size_t p);
  void address_at(std::size_t p);
  void take_level(std::size_t start, std::size_t end, Severity s);
  void count_word();

  // Once a quote finds no close, no later quote can: the escapes line up.
  std::size_t unclosed_quote_ = SIZE_MAX;
  // A dotted name too short from here stays too short from any start inside it.
  std::size_t short_name_end_ = 0;
  // Where the decimal body that covers the current position ends.
  std::size_t body_end_ = 0;
};

// Recognisers: where the form ends when it matches at `p`.
std::optional<std::size_t> digits(std::string_view line, std::size_t p, int count);
std::optional<std::size_t> month_end(std::string_view line, std::size_t p);
std::optional<std::size_t> time_end(std::string_view line, std::size_t p);
std::optional<std::size_t> timestamp_end(std::string_view line, std::size_t p);
std::optional<std::size_t> ipv4_end(std::string_view line, std::size_t p);
std::optional<std::size_t> ipv6_end(std::string_view line, std::size_t p);

// The level a whole token names, compared without regard to ASCII case.
std::optional<Severity> severity_word(std::string_view token);
bool is_level_key(std::string_view token);

// Whether the head of a file looks like a log.
bool sniff(std::string_view head);

}  // namespace quibra::core::line_format::log
