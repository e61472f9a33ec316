/*
 * Supplies the texts of the naming dialogs and decides which input they accept. Wording and checks
 * are free functions without state, so they can be called in any order. A ref name passes two
 * stages: `ref_name_shape_ok` is a cheap look at the characters, and `ref_format_ok` starts git
 * for the full rules.
 */
#include "ui/transfers/name_prompts.h"

#include "base/ascii.h"
#include "base/process.h"
#include "fmt/format.h"
#include "ui/compare_view/text_measure.h"

namespace quibra::ui::name_prompts {

FsNameWording fs_name_wording(const FsRename& d) {
  // Every side other than 0 reads as "right".
  const char* side = d.side == 0 ? "left" : "right";
  const std::string name = truncate_middle(d.initial, 48);
  const std::string path = d.explorer ? truncate_middle(d.explorer->path.string(), 44) : std::string();
  switch (d.kind) {
    case FsNameKind::RenameFile:
    case FsNameKind::RenameFolder:
      return {"Rename", fmt::format("Rename “{}” on the {} side.", name, side), "Rename"};
    case FsNameKind::NewFolder:
      return {"New Folder", fmt::format("A new folder in {} on the {} side.", d.folder_label, side), "Create"};
    case FsNameKind::NewFile:
      return {"New File", fmt::format("A new, empty file in {} on the {} side.", d.folder_label, side), "Create"};
    case FsNameKind::ExplorerRename:
      return {"Rename", fmt::format("Rename “{}”.", name), "Rename"};
    case FsNameKind::ExplorerNewFolder:
      return {"New Folder", fmt::format("A new folder in {}.", path), "Create"};
    case FsNameKind::ExplorerNewFile:
      return {"New File", fmt::format("A new, empty file in {}.", path), "Create"};
  }
  // Reached only when `kind` holds none of the listed values; all three texts are then empty.
  return {};
}

bool usable_entry_name(std::string_view name) {
  // A "/" would make the name point into another folder, and a NUL would cut the path short in
  // system calls.
  return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos &&
         name.find('/') == std::string_view::npos;
}

std::string repo_prompt_heading(std::string_view label) {
  // Three bytes in UTF-8, so the suffix is removed by its size and not as one character.
  constexpr std::string_view kEllipsis = "…";
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  return std::string(label);
}

std::string repo_prompt_preview(const std::vector<std::string>& words) {
  std::string out = "git";
  for (const std::string& w : words) out += " " + w;
  return out;
}

namespace {
// The range '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage return,
// independent of the locale.
bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

bool ref_name_shape_ok(std::string_view name) {
  // Git would read a leading "-" as an option.
  if (name.empty() || name.front() == '-') return false;
  for (char c : name)
    if (space(c)) return false;
  return true;
}

// The loop reads unsigned bytes: as signed chars, UTF-8 bytes from 0x80 up would be negative and
// count as control characters.
bool message_ok(std::string_view text) {
  // A blank message is one: the terminal's editor asks for it.
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return false;
  return true;
}

bool ref_format_ok(const std::optional<std::filesystem::path>& git, RepoNamePrompt::RefKind ref,
                   const std::string& name) {
  if (!git) return false;
  base::ProcessRun run;
  run.program = *git;
  // Without `--branch`, git wants a ref with a slash in it, so a bare "v1.2" would fail; the tag
  // is checked under its full name.
  run.args = ref == RepoNamePrompt::RefKind::Branch ? std::vector<std::string>{"check-ref-format", "--branch", name}
                                                   : std::vector<std::string>{"check-ref-format", "refs/tags/" + name};
  run.deadline = std::chrono::milliseconds(5000);
  const base::IoResult<base::ProcessOutcome> outcome = base::run_process(run);
  return outcome && outcome->succeeded();
}

}  // namespace quibra::ui::name_prompts
