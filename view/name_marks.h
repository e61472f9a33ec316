#pragma once
// Characters in file names that a reader cannot see or tell apart: edge
// spaces and tabs, no-break and zero-width spaces, direction overrides,
// controls. Decides what is marked, builds the display text in which each
// hidden character takes the room of its code label, maps positions between
// the two, and names the hidden characters in words. Names that are plain
// printable ASCII (the usual case, measured on every layout) return at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quibra::view::name_marks {

enum class NameMarker : uint8_t { InnerWhitespace, EdgeWhitespace, Hidden };

// A marked character: its marker and its bytes in the name.
struct NameMark {
  NameMarker marker;
  size_t start = 0;
  size_t end = 0;
  bool operator==(const NameMark&) const = default;
};

// Space and tab: InnerWhitespace; the characters of the hidden table: Hidden.
std::optional<NameMarker> classify_char(char32_t ch);

std::vector<NameMark> name_marks(std::string_view name, bool reveal_whitespace);

// "{:04X}": '00A0', '200B', 'FEFF'.
std::string code_label(char32_t ch);

// The name with each hidden character replaced by its code label. Borrows
// the name when nothing is replaced; the borrowed form lives as long as the
// name does.
class DisplayText {
 public:
  explicit DisplayText(std::string_view borrowed) : borrowed_(borrowed) {}
  explicit DisplayText(std::string owned) : owned_(std::move(owned)) {}
  std::string_view text() const { return owned_ ? std::string_view(*owned_) : borrowed_; }
  bool borrowed() const { return !owned_; }

 private:
  std::string_view borrowed_;
  std::optional<std::string> owned_;
};

DisplayText reserved(std::string_view name);

// Raw byte index → display byte index; an index inside a character maps to
// the position after it. Indexes past the end are clamped.
size_t reserved_index(std::string_view name, size_t raw);
// Display byte index → raw byte index; an index inside a label maps to the
// start of its hidden character.
size_t raw_index_floor(std::string_view name, size_t display);

bool has_revealable_chars(std::string_view name, bool reveal_whitespace);

// A path split into plain pieces and marked characters, each component with
// its own edge runs. The pieces concatenate to the path; two plain pieces
// never follow each other.
std::vector<std::pair<std::string, std::optional<NameMarker>>> path_mark_pieces(std::string_view path,
                                                                                char32_t separator,
                                                                                bool reveal_whitespace);

// '2 no-break spaces (U+00A0), trailing space'; none when nothing is hidden.
std::optional<std::string> hidden_in_words(std::string_view name);

}  // namespace quibra::view::name_marks
