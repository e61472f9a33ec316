#pragma once
// A terminal tab's caption, its state mark and the status lines of its
// tooltip, from the facts the terminal reports. Pure except home_folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quibra::app::terminal_caption {

// `HOME` when it is set and absolute, else the user database.
std::optional<std::filesystem::path> home_folder();

// "~" for the home folder itself, else the last component; the root stays "/".
std::string folder_name(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home);
// The folder with the home folder shown as "~" when it lies inside it.
std::string folder_path(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home);

struct CaptionFacts {
  std::string label;
  std::optional<std::string> name;
  std::optional<std::string> program_title;
  std::optional<std::string> terminal_title;
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> home;
  bool busy = false;
};

enum class CaptionSource : uint8_t { Name, Program, Title, Folder, Label };

std::pair<std::string, CaptionSource> caption(const CaptionFacts& facts);

// What a waiting program waits for, as its status sequence names it.
enum class BlockedOn : uint8_t { Permission, Question, SignIn };
// "permission", "question" and "auth"; any other word gives none.
std::optional<BlockedOn> blocked_on_from_word(std::string_view word);

enum class StatusState : uint8_t { AtRest, Working, Done, Waiting, Failed };

struct StatusFacts {
  std::optional<std::string> program;
  std::optional<std::string> message;
  StatusState state = StatusState::AtRest;
  std::optional<BlockedOn> blocked_on;
  std::optional<uint8_t> progress;  // a percentage
};

inline constexpr size_t kMessageChars = 96;

// One or two lines: the state, then the message cut to 96 characters.
std::vector<std::string> status_lines(const StatusFacts& facts);

// The outcome of the last command the shell reported.
struct LastCommand {
  enum class Kind : uint8_t { None, Succeeded, Failed };
  Kind kind = Kind::None;
  int exit_code = 0;  // Failed only

  static LastCommand none() { return {}; }
  static LastCommand succeeded() { return {Kind::Succeeded, 0}; }
  static LastCommand failed(int code) { return {Kind::Failed, code}; }
};

enum class TabMark : uint8_t { Waiting, Failed, Working, Done, Idle };

TabMark tab_mark(bool busy, LastCommand last, std::optional<StatusState> status);

}  // namespace quibra::app::terminal_caption
