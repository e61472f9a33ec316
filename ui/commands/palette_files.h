#pragma once
// The palette's rows for the active comparison's files: what a compare tab
// offers for a name search, the found pairs as rows, and the go-to-line
// row with its number.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/compare/align.h"
#include "core/compare/model.h"
#include "ui/commands/command_palette.h"

namespace quibra::ui {

struct SearchableSession {
  std::shared_ptr<const core::model::Session> session;
  std::shared_ptr<const core::align::SessionStatuses> statuses;
  uint64_t revision = 0;  // changes with every published snapshot
  bool scan_complete = false;
};

struct PaletteFile {
  std::string name;
  std::string detail;  // folder and status word; may be empty
  core::model::FileAlignId pair;
  bool operator==(const PaletteFile&) const = default;
};

namespace palette_files {

inline constexpr size_t kLimit = 50;

// None for a pair the model does not have or that has no file.
std::optional<PaletteFile> palette_file(const SearchableSession& searchable, core::model::FileAlignId pair);
PaletteRow file_row(const PaletteFile& file);
// "{} more — keep typing", disabled.
PaletteRow more_row(size_t more);

// An optional "+" and digits only, leading zeros allowed; none for 0, for
// anything else and past 32 bits.
std::optional<uint32_t> parse_line_number(std::string_view text);

}  // namespace palette_files

}  // namespace quibra::ui
