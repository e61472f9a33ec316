#pragma once
// The small dialogs that ask for one name: the rename and new-entry dialog
// of the file operations, the profile's save-as, the repository prompt for
// a branch, tag or message, and the terminal's caption. What they say and
// which names they let through.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/components/text_input.h"
#include "toolkit/executor.h"
#include "ui/transfers/state.h"

namespace quibra::ui::name_prompts {

struct FsNameWording {
  std::string title;
  std::string prompt;
  std::string confirm;
};
FsNameWording fs_name_wording(const FsRename& dialog);
inline constexpr std::string_view kUnusableName = "That name cannot be used.";
// Not empty, without NUL or "/", and neither "." nor "..".
bool usable_entry_name(std::string_view name);

inline constexpr std::chrono::milliseconds kNameRest{150};

// The label without every "…" at its end.
std::string repo_prompt_heading(std::string_view label);
// "git " and the words joined by single spaces.
std::string repo_prompt_preview(const std::vector<std::string>& words);
// A name that may go to git at all: not empty, no whitespace, no leading "-".
bool ref_name_shape_ok(std::string_view name);
// A message without control characters other than newline and tab.
bool message_ok(std::string_view text);
// `git check-ref-format` for a branch (--branch) or a tag (refs/tags/…);
// false when git cannot be run.
bool ref_format_ok(const std::optional<std::filesystem::path>& git, RepoNamePrompt::RefKind ref,
                   const std::string& name);

}  // namespace quibra::ui::name_prompts
