/*
 * Builds the lines of detail for a file or a folder as runs of text, each able to carry a mark
 * that it differs from the other side. The block builders add the times first, then the content or
 * listing, and last the notes on hidden characters and approximate results when there are any.
 * Passing no other side leaves every run unmarked. layout measures a finished block by joining
 * each line's runs back into one string.
 */
#include "view/item_details.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <cmath>

#include "base/hash.h"
#include "base/invariant.h"
#include "base/utf8.h"
#include "view/name_marks.h"

namespace quibra::view::item_details {

namespace {

using core::model::LinkState;
using core::vanguard::ImageFormat;
using core::vanguard::ImageInfo;
using core::vanguard::TreatAs;
using Language = core::highlight::Language;
using LineFormat = core::line_format::LineFormat;

constexpr std::string_view kSeparator = " \u00B7 ";

std::tm local(Timestamp t) {
  const time_t secs = static_cast<time_t>(t.secs);
  std::tm out{};
  // A time that can't be converted becomes an all-zero tm, so two such times compare as the same.
  if (!localtime_r(&secs, &out)) out = std::tm{};
  return out;
}

// Compares the local fields that get printed, not the raw seconds. Two times that print alike
// therefore count as equal, even an hour apart when the clocks go back and a local hour repeats.
bool same_fields(const std::tm& a, const std::tm& b, bool seconds) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && (!seconds || a.tm_sec == b.tm_sec);
}

std::string_view image_format_name(ImageFormat f) {
  switch (f) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Tiff: return "TIFF";
  }
  QUIBRA_INVARIANT(false, "image format in range");
  return {};
}

std::string path_text(const std::filesystem::path& p) { return base::to_valid_utf8(p.native()); }

std::string link_target_text(const FileStat& s) {
  // Only a target_exists equal to false adds the note; any other state leaves the path as it is.
  std::string out = s.link_target ? path_text(*s.link_target) : std::string("target unknown");
  if (s.target_exists == false) out += " (missing)";
  return out;
}

// Follows what link_target_text prints: the sides differ by target or by the missing note, so two
// states that both lack the note count as equal.
bool link_differs(const FileStat& a, const FileStat& b) {
  if (a.link_target != b.link_target) return true;
  return (a.target_exists == false) != (b.target_exists == false);
}

// Line 1 of both blocks: the two times, each marked against the other side.
void push_times(DetailLine& line, Timestamp modified, Timestamp created, const Timestamp* other_modified,
                const Timestamp* other_created) {
  // A null pointer means there is no other time to compare with, so the value stays unmarked.
  line.push_value("Modified", format_time_seconds(modified), other_modified && !same_second(modified, *other_modified));
  line.push_value("Created", format_time_seconds(created), other_created && !same_second(created, *other_created));
}

std::string hash_text(const core::model::Digest& d) {
  const std::string hex = base::to_hex(d);
  // Keeps the first and last four hex digits, which needs a digest of at least two bytes, or the
  // second substr would start out of range. file_block puts the full hex in the hover.
  return fmt::format("blake3 {}\u2026{}", std::string_view(hex).substr(0, 4), std::string_view(hex).substr(hex.size() - 4));
}

// Line 2's content runs; returns whether the content was classed binary.
bool push_content(DetailLine& line, const FileFacts& f, const FileFacts* c) {
  // Without an analysis the line says either that it is still to come or what the file's name
  // suggests. Neither is marked as differing, whatever the other side holds.
  if (!f.analysis) {
    line.push_value(std::nullopt,
                    std::string(f.analysing ? std::string_view("not analysed yet")
                                            : FileFacts::language_text(f.stat, std::nullopt).text),
                    false);
    return false;
  }
  const FileAnalysis& a = *f.analysis;
  const FileAnalysis* ca = c && c->analysis ? &*c->analysis : nullptr;
  if (a.image) {
    const ImageInfo& im = *a.image;
    // Format and dimensions are compared only when both sides are images; an image against text
    // gets no mark here.
    const ImageInfo* cim = ca && ca->image ? &*ca->image : nullptr;
    line.push_value(std::nullopt, std::string(image_format_name(im.format)), cim && cim->format != im.format);
    line.push_value(std::nullopt, fmt::format("{} \u00D7 {}", im.width, im.height),
                    cim && (cim->width != im.width || cim->height != im.height));
    return false;
  }
  if (a.is_text) {
    if (a.encoding) {
      // Unlike the image fields, an encoding counts as different when the other side exists but
      // has no analysis or no encoding.
      const bool differs = c && (!ca || !ca->encoding || ca->encoding->name != a.encoding->name);
      line.push_value(std::nullopt, std::string(a.encoding->name), differs);
    }
    const LanguageText lang = FileFacts::language_text(f.stat, f.analysis);
    // push_value can't set a control, so this run is built by hand and needs its own separator,
    // left out when no encoding came first.
    if (!line.runs.empty()) line.push_separator();
    DetailRun run;
    run.text = lang.chosen ? fmt::format("{} (treat as)", lang.text) : std::string(lang.text);
    run.hover = "Treat as\u2026";
    run.control = DetailControl::TreatAs;
    // Compares only the names, so a language chosen by hand and the same one detected on the other
    // side don't differ.
    run.differs = c && FileFacts::language_text(c->stat, c->analysis).text != lang.text;
    line.runs.push_back(std::move(run));
    return false;
  }
  line.push_value(std::nullopt, "binary", false);
  return true;
}

}  // namespace

void DetailLine::push_separator() { runs.push_back({std::string(kSeparator), std::nullopt, false, std::nullopt}); }

// Puts a separator in front unless the line is empty, so callers can add values without tracking
// which is first. The label is a run of its own and is never marked; only the value carries the
// difference and the hover.
void DetailLine::push_value(std::optional<std::string_view> label, std::string value, bool differs,
                            std::optional<std::string> hover) {
  if (!runs.empty()) push_separator();
  if (label) runs.push_back({fmt::format("{} ", *label), std::nullopt, false, std::nullopt});
  runs.push_back({std::move(value), std::move(hover), differs, std::nullopt});
}

std::string DetailLine::text() const {
  std::string out;
  for (const DetailRun& r : runs) out += r.text;
  return out;
}

std::string_view honest_text(Honest h) {
  switch (h) {
    case Honest::DiffDeadline: return "diff stopped at deadline";
    case Honest::HashPending: return "hash pending";
    case Honest::RegionsCoarse: return "regions coarse, refining";
    case Honest::HighlightBudget: return "highlighting past budget";
  }
  QUIBRA_INVARIANT(false, "honest note in range");
  return {};
}

// The first source that has an answer wins: the user's choice, then the detected language, then
// the line format, then plain text. Before any analysis only the file's name is used. The flag is
// true just for the user's choice, which push_content shows as "(treat as)".
LanguageText FileFacts::language_text(const FileStat& stat, const std::optional<FileAnalysis>& analysis) {
  if (!analysis) {
    if (auto l = Language::detect(stat.name, {})) return {l->display_name(), false};
    return {"plain text", false};
  }
  if (const auto& t = analysis->treat_as) {
    switch (t->kind) {
      case TreatAs::kPlainText: return {"plain text", true};
      case TreatAs::kLanguage:
        // The range is checked before the cast, since detail is a plain number that might name no
        // language.
        QUIBRA_INVARIANT(t->detail < Language::COUNT, "treat-as language in range");
        return {Language(static_cast<Language::Value>(t->detail)).display_name(), true};
      case TreatAs::kLineFormat:
        QUIBRA_INVARIANT(t->detail < LineFormat::kCount, "treat-as line format in range");
        return {LineFormat(static_cast<LineFormat::Value>(t->detail)).display_name(), true};
      default: QUIBRA_INVARIANT(false, "treat-as kind in range");
    }
  }
  if (analysis->language) return {analysis->language->display_name(), false};
  if (analysis->line_format) return {analysis->line_format->display_name(), false};
  return {"plain text", false};
}

DetailBlock file_block(const FileFacts& f, const FileFacts* c, std::span<const Honest> honest) {
  DetailBlock block;
  const FileStat& s = f.stat;
  // This reference points into block.lines, so it is used up before the next line is added; the
  // second line is built apart and moved in when complete.
  DetailLine& first = block.lines.emplace_back();
  push_times(first, s.modified, s.created, c ? &c->stat.modified : nullptr, c ? &c->stat.created : nullptr);
  if (s.size) {
    // The exact count is shown and the rounded size goes in the hover, the reverse of
    // folder_block. A size unknown on the other side counts as different.
    first.push_value(std::nullopt, fmt::format("{} bytes", format_grouped(*s.size)), c && c->stat.size != s.size,
                     format_size(*s.size));
  } else {
    // Marked only when the other side does know its size; two unknown sizes are alike.
    first.push_value(std::nullopt, "size unknown", c && c->stat.size.has_value());
  }

  DetailLine second;
  bool binary = false;
  // A link shown as itself has just its target on this line. A followed link shows the target and
  // then goes on to the content.
  if (s.link_state == LinkState::Link) {
    second.push_value("Symbolic link \u2192", link_target_text(s), c && link_differs(s, c->stat));
  } else {
    if (s.link_state == LinkState::Followed)
      second.push_value("Link \u2192", link_target_text(s), c && link_differs(s, c->stat));
    binary = push_content(second, f, c);
    if (s.digest && !binary) {
      // A digest missing on the other side counts as different, not as undecided.
      const bool differs = c && (!c->stat.digest || !base::digests_equal(*c->stat.digest, *s.digest));
      second.push_value(std::nullopt, hash_text(*s.digest), differs, base::to_hex(*s.digest));
    }
  }
  block.lines.push_back(std::move(second));
  push_hidden_in_name(block, s.name);
  push_honest(block, honest);
  return block;
}

DetailBlock folder_block(const FolderFacts& f, const FolderFacts* c, const std::optional<FolderCounts>& counts,
                         std::span<const Honest> honest) {
  DetailBlock block;
  const FolderStat& s = f.stat;
  push_times(block.lines.emplace_back(), s.modified, s.created, c ? &c->stat.modified : nullptr,
             c ? &c->stat.created : nullptr);

  DetailLine second;
  if (s.via_link) {
    second.push_value("Link \u2192", s.link_target ? path_text(*s.link_target) : std::string("target unknown"),
                      c && c->stat.link_target != s.link_target);
  }
  if (!f.listing) {
    second.push_value(std::nullopt, "not listed yet", false);
  } else {
    // Counts are compared only when both sides are listed; otherwise a folder still waiting for
    // its listing would show up as a difference.
    const bool other_listed = c && c->listing;
    // One folder gives "1 folder"; three files in an incomplete listing give "3 files listed",
    // which tells the reader the number may not be final.
    const auto count = [&](uint32_t n, std::string_view one, std::string_view many) {
      return fmt::format("{} {}{}", n, n == 1 ? one : many, f.incomplete ? " listed" : "");
    };
    second.push_value(std::nullopt, count(f.folders, "folder", "folders"), other_listed && c->folders != f.folders);
    second.push_value(std::nullopt, count(f.files, "file", "files"), other_listed && c->files != f.files);
    if (const auto& size = f.listing->total_size) {
      second.push_value(std::nullopt, format_size(*size), other_listed && c->listing->total_size != size,
                        fmt::format("{} bytes", format_grouped(*size)));
    }
  }
  block.lines.push_back(std::move(second));

  // These counts describe the pair as a whole, so none of them is marked as differing.
  if (counts) {
    DetailLine& third = block.lines.emplace_back();
    third.push_value("=", fmt::format("{} matching", counts->matching), false);
    third.push_value("~", fmt::format("{} changed", counts->changed), false);
    third.push_value("\u2212", fmt::format("{} left only", counts->left_only), false);
    third.push_value("+", fmt::format("{} right only", counts->right_only), false);
  }
  push_hidden_in_name(block, s.name);
  push_honest(block, honest);
  return block;
}

void push_hidden_in_name(DetailBlock& block, std::string_view name) {
  // A name with nothing to report adds no line at all.
  std::optional<std::string> words = name_marks::hidden_in_words(name);
  if (!words) return;
  DetailLine& line = block.lines.emplace_back();
  line.push_value("Hidden in the name:", std::move(*words), false);
  line.push_separator();
  // Pushed directly because this run carries a control, which push_value has no way to set.
  line.runs.push_back({"\u00B6 shows them", "Render Whitespace, on or off", false, DetailControl::RenderWhitespace});
}

void push_honest(DetailBlock& block, std::span<const Honest> honest) {
  if (honest.empty()) return;
  DetailLine& line = block.lines.emplace_back();
  // The prefix is pushed as a plain run and separators go only between notes. push_value would see
  // a line that is no longer empty and put a separator straight after the prefix.
  line.runs.push_back({"Approximate: ", std::nullopt, false, std::nullopt});
  for (size_t i = 0; i < honest.size(); ++i) {
    if (i > 0) line.push_separator();
    line.runs.push_back({std::string(honest_text(honest[i])), std::nullopt, false, std::nullopt});
  }
}

DetailLayout layout(const DetailBlock& block, uint16_t depth, const NaturalRowMetrics& metrics, uint64_t& remaining) {
  constexpr uint64_t kMaxRows = 65535;
  uint64_t rows = 0;
  float width = 0;
  for (const DetailLine& line : block.lines) {
    const roll::HeaderLayout l = metrics.header_layout(line.text(), depth, remaining);
    // Capped at every line, so the narrowing to uint16_t at the end can't wrap.
    rows = std::min(kMaxRows, rows + l.lines);
    // The block is as wide as its widest line. A width that is not a number is passed over, and a
    // block without lines gives 0 rows and width 0.
    if (!std::isnan(l.width)) width = std::max(width, l.width);
  }
  return {static_cast<uint16_t>(rows), width};
}

std::string format_grouped(uint64_t n) {
  const std::string digits = fmt::format("{}", n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one with 6
    // left and one with 3 left, giving 1,234,567. The test on i keeps 123456 from starting with a
    // comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string format_size(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::string_view kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double q = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Stops at the last unit, so larger sizes stay in TiB with a growing number. 1536 bytes never
  // enters the loop and prints as 1.5 KiB.
  while (q >= 1024.0 && unit + 1 < std::size(kUnits)) {
    q /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", q, kUnits[unit]);
}

std::string format_time_seconds(Timestamp t) { return fmt::format("{:%Y-%m-%d %H:%M:%S}", local(t)); }
std::string format_time_minutes(Timestamp t) { return fmt::format("{:%Y-%m-%d %H:%M}", local(t)); }

// Uses the same fields as format_time_seconds, so a time is marked when its printed text differs;
// same_minute pairs with format_time_minutes in the same way.
bool same_second(Timestamp a, Timestamp b) { return same_fields(local(a), local(b), true); }
bool same_minute(Timestamp a, Timestamp b) { return same_fields(local(a), local(b), false); }

}  // namespace quibra::view::item_details
