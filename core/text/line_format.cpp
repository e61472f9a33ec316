/*
 * Picks a line format from a file's name and the head of its content, then hands single lines to
 * that format's scanner. The name is asked first, by exact match and then by extension, and the
 * content sniffers follow in a fixed order. No state is kept here: for a quoted field that spans
 * lines, the caller passes one result's next_column and continues_quote into the next call.
 */
#include "core/text/line_format.h"

#include <algorithm>
#include <array>

#include "core/text/highlight.h"
#include "core/text/line_format_bytes.h"
#include "core/text/line_format_delimited.h"
#include "core/text/line_format_key_value.h"
#include "core/text/line_format_lexical.h"
#include "core/text/line_format_log.h"
#include "core/text/line_format_patch.h"

namespace quibra::core::line_format {

namespace {

using namespace bytes;

// Indexed by the values of both LineFormat and Delimiter, so the order must follow both enums; the
// first six entries serve either one.
constexpr std::array<std::string_view, LineFormat::kCount> kNames{
    "CSV", "CSV (semicolon)", "TSV", "PSV", "Colon-separated", "Whitespace columns",
    "Log", "Patch", "Key-value", "Lexical",
};

struct Named {
  std::string_view name;
  LineFormat format;
};

// Compared with a name already folded to lower case, so an entry with a capital letter would never
// match.
constexpr std::array kExactNames{
    Named{".env", LineFormat::KeyValue},         Named{".npmrc", LineFormat::KeyValue},
    Named{".yarnrc", LineFormat::KeyValue},      Named{".pypirc", LineFormat::KeyValue},
    Named{".gitconfig", LineFormat::KeyValue},   Named{".gitmodules", LineFormat::KeyValue},
    Named{".editorconfig", LineFormat::KeyValue}, Named{"passwd", LineFormat::Colon},
    Named{"shadow", LineFormat::Colon},          Named{"group", LineFormat::Colon},
    Named{"gshadow", LineFormat::Colon},         Named{"hosts", LineFormat::Whitespace},
    Named{"fstab", LineFormat::Whitespace},      Named{"mtab", LineFormat::Whitespace},
    Named{"crontab", LineFormat::Whitespace},
};

// Written without the dot and in lower case, as extension() returns them.
constexpr std::array kExtensions{
    Named{"csv", LineFormat::Comma},           Named{"tsv", LineFormat::Tab},
    Named{"tab", LineFormat::Tab},             Named{"psv", LineFormat::Pipe},
    Named{"log", LineFormat::Log},             Named{"diff", LineFormat::Patch},
    Named{"patch", LineFormat::Patch},         Named{"env", LineFormat::KeyValue},
    Named{"ini", LineFormat::KeyValue},        Named{"cfg", LineFormat::KeyValue},
    Named{"desktop", LineFormat::KeyValue},    Named{"service", LineFormat::KeyValue},
    Named{"properties", LineFormat::KeyValue}, Named{"gitconfig", LineFormat::KeyValue},
    Named{"editorconfig", LineFormat::KeyValue},
};

std::string_view own_name(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace

std::string_view display_name(Delimiter d) { return kNames[static_cast<size_t>(d)]; }

std::string_view LineFormat::display_name() const { return kNames[value_]; }

// A purely numeric ending is passed over for the part before it: in data.csv.2 the dots are at 4
// and 8, so bytes 5 to 7, "csv", are returned. With no earlier part, as in report.2024, the number
// itself is the extension.
std::optional<std::string> extension(std::string_view name) {
  const std::string n = folded(own_name(name));
  size_t last = n.rfind('.');
  if (last == std::string::npos || last == 0 || last + 1 == n.size()) return std::nullopt;
  std::string_view candidate = std::string_view(n).substr(last + 1);
  bool numeric = std::ranges::all_of(candidate, is_digit);
  if (numeric) {
    size_t earlier = last > 0 ? n.rfind('.', last - 1) : std::string::npos;
    if (earlier != std::string::npos && last - earlier > 1) return n.substr(earlier + 1, last - earlier - 1);
  }
  // candidate points into the local n, so the result has to be a copy.
  return std::string(candidate);
}

std::optional<LineFormat> LineFormat::of_file_name(std::string_view name) {
  const std::string n = folded(own_name(name));
  // The extension of .env.local is "local", which the table below does not hold.
  if (n.starts_with(".env.")) return KeyValue;
  for (const auto& e : kExactNames)
    if (n == e.name) return e.format;
  if (auto ext = extension(n)) {
    for (const auto& e : kExtensions)
      if (*ext == e.name) return e.format;
  }
  return std::nullopt;
}

std::optional<LineFormat> LineFormat::detect(std::string_view name, std::string_view head) {
  if (highlight::Language::of_file_name(name) || highlight::Language::of_content_head(head)) return std::nullopt;
  return detect_without_language(name, head);
}

std::optional<LineFormat> detect_without_language(std::string_view name, std::string_view head) {
  using enum LineFormat::Value;
  if (auto f = LineFormat::of_file_name(name)) {
    // For a .csv file the comma is only a first guess: the lines "a;b" and "1;2" have no comma but
    // one semicolon each, so Semicolon is chosen. Comma remains when the sniffer finds nothing.
    if (*f == Comma) return LineFormat::delimited(delimited::sniff(head).value_or(Delimiter::Comma));
    return f;
  }
  const auto ext = extension(name);
  // These two are tried only when the extension says little. Patch goes first, so a head that both
  // sniffers accept is a Patch.
  if (!ext || *ext == "txt" || *ext == "out" || *ext == "err") {
    if (patch::sniff(head)) return Patch;
    if (log::sniff(head)) return Log;
  }
  // An absent extension compares unequal to "conf", so no separate check is needed.
  if (ext == "conf" && key_value::sniff(head)) return KeyValue;
  if (lexical::sniff(head)) return Lexical;
  return std::nullopt;
}

LineSpans line_spans(LineFormat format, std::string_view line, uint32_t column, bool in_quote) {
  LineSpans out;
  // The empty result also has continues_quote false, so a quoted field open before an overlong
  // line does not continue after it.
  if (line.size() > kLongestScannedLine) return out;
  if (auto d = format.delimiter()) {
    auto [next, open] = delimited::scan(*d, line, column, in_quote, &out.spans);
    out.next_column = next;
    out.continues_quote = open;
    return out;
  }
  switch (format.value()) {
    case LineFormat::Log: {
      log::Scanner s(line);
      s.run();
      // The spans of a line that begins no record are dropped, so continuation lines stay
      // uncoloured.
      if (s.record) {
        out.spans = std::move(s.spans);
        out.severity = s.level;
      }
      break;
    }
    case LineFormat::Patch: out.spans = patch::scan(line); break;
    case LineFormat::KeyValue: out.spans = key_value::scan(line); break;
    case LineFormat::Lexical: out.spans = lexical::scan(line); break;
    // Holds the delimited formats, which have already returned above.
    default: break;
  }
  return out;
}

// Runs the same scanner as line_spans, so both agree on which lines begin a record.
std::optional<RecordSeverity> record_severity(LineFormat format, std::string_view line) {
  if (format != LineFormat::Log || line.size() > kLongestScannedLine) return std::nullopt;
  log::Scanner s(line);
  s.run();
  return s.record ? RecordSeverity::record(s.level) : RecordSeverity::continuation();
}

}  // namespace quibra::core::line_format
