#pragma once
// Reading quibc's whole command line into one invocation. Touches no file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/version.h"
#include "core/compare/filter_config.h"

namespace quibra::cli {

// What the desktop program is asked to open.
struct GuiTarget {
  struct Start {
    bool operator==(const Start&) const = default;
  };
  struct Compare {
    std::filesystem::path left;  // absolute
    std::filesystem::path right;
    bool operator==(const Compare&) const = default;
  };
  struct Repo {
    std::filesystem::path path;  // absolute
    std::optional<std::string> select;
    bool operator==(const Repo&) const = default;
  };
  struct Pick {
    std::vector<std::filesystem::path> paths;  // absolute, in the order given
    bool operator==(const Pick&) const = default;
  };

  std::variant<Start, Compare, Repo, Pick> value;
  bool operator==(const GuiTarget&) const = default;
};

struct Invocation {
  struct Gui {
    bool wait = false;
    bool new_window = false;
    GuiTarget target;
    bool operator==(const Gui&) const = default;
  };
  struct Print {
    core::filter::FileFilterConfig filter;
    std::filesystem::path left;  // as typed
    std::filesystem::path right;
    bool all_moves = false;
    bool operator==(const Print&) const = default;
  };
  struct UninstallCliTools {
    bool operator==(const UninstallCliTools&) const = default;
  };
  struct Help {
    bool operator==(const Help&) const = default;
  };
  struct Version {
    bool operator==(const Version&) const = default;
  };
  // One line, without the program name.
  struct UsageError {
    std::string message;
    bool operator==(const UsageError&) const = default;
  };

  std::variant<Gui, Print, UninstallCliTools, Help, Version, UsageError> value;
  bool operator==(const Invocation&) const = default;
};

// 39 lines, no final line feed.
extern const std::string_view kUsage;
inline constexpr std::string_view kVersion = base::kVersion;
inline constexpr size_t kMaxPickPaths = 64;

// The stem of argv[0] when it is valid, non-empty UTF-8; otherwise "quibc".
std::string program_name(std::string_view argv0);
// The working folder, or "." when it cannot be read.
std::filesystem::path current_folder();

namespace args {

// `args` are the process arguments after the first, as bytes.
Invocation parse(std::span<const std::string> args, const std::filesystem::path& cwd);

// Consumes the argument after `option` (advancing `i` past it) as text.
std::expected<std::string, Invocation::UsageError> take_text(std::span<const std::string> args, size_t& i,
                                                             std::string_view option);

}  // namespace args
}  // namespace quibra::cli
