/*
 * Applies the text of one free-text row to the shell program, the shell arguments or the git path,
 * after repairing its UTF-8 and trimming it.
 */
#include "app/settings_text_key.h"

#include <algorithm>
#include <string>

#include "app/settings_text.h"
#include "base/utf8.h"

namespace quibra::app::settings {
namespace {

bool has_control(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

}  // namespace

void TextKey::write(Which key, Settings& settings, std::string_view text) {
  std::string valid = base::to_valid_utf8(text);
  // `trimmed` points into `valid`, so `valid` must live until the end.
  std::string_view trimmed = trim_white_space(valid);
  // Checked after trimming: "zsh\n" is accepted as "zsh", while a line break inside the text
  // refuses it.
  if (has_control(trimmed)) return;
  switch (key) {
    case ShellProgram:
      if (trimmed.empty()) {
        settings.terminal.shell.reset();
      } else {
        // The old arguments are moved into the new value before the assignment replaces the shell,
        // so changing the program keeps them.
        auto& shell = settings.terminal.shell;
        shell =
            ShellSetting{std::string(trimmed), shell ? std::move(shell->args) : std::vector<std::string>{}};
      }
      return;
    case ShellArguments:
      // Without a shell the arguments have nowhere to go and are dropped, so the program has to be
      // written first.
      if (settings.terminal.shell) settings.terminal.shell->args = split_at_white_space(trimmed);
      return;
    case GitPath:
      if (trimmed.empty())
        settings.repository.git_path.reset();
      else
        settings.repository.git_path = std::string(trimmed);
      return;
  }
}

}  // namespace quibra::app::settings
