/*
 * Finds the known editors on PATH and starts one of them on a list of paths. The result of a
 * search is kept in one record for the whole process, guarded by a mutex; installed() renews it
 * once it is too old and forget_installed() empties it. is_installed and open both ask
 * installed(), so a program added or removed a moment ago may not show yet.
 */
#include "app/external_apps.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/outside_program.h"

namespace quibra::app::external_apps {
namespace fs = std::filesystem;

namespace {

struct Last {
  std::mutex mutex;
  // Empty until the first search and again after forget_installed, which forces a new one.
  std::optional<std::chrono::steady_clock::time_point> made;
  Installed list;
};

Last& last() {
  static Last LAST;
  return LAST;
}

bool exists_following_links(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

Installed look_up() {
  std::vector<fs::path> folders;
  const char* env = std::getenv("PATH");
  // An unset PATH becomes one empty part, which the search below skips, so nothing is found.
  std::string_view rest = env ? env : "";
  while (true) {
    const size_t colon = rest.find(':');
    folders.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  Installed out;
  for (Editor editor : kAllEditors) {
    bool found = false;
    for (std::string_view name : command_names(editor)) {
      for (const fs::path& folder : folders) {
        if (folder.empty()) continue;
        if (fs::path candidate = folder / name; exists_following_links(candidate)) {
          out.emplace_back(editor, std::move(candidate));
          found = true;
          break;
        }
      }
      // The first name found in any folder wins, so zed anywhere on PATH goes before zeditor.
      if (found) break;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string_view> command_names(Editor editor) {
  switch (editor) {
    case Editor::VsCode: return {"code"};
    case Editor::Cursor: return {"cursor"};
    case Editor::Zed: return {"zed", "zeditor"};
  }
  return {};
}

Installed installed() {
  Last& l = last();
  std::lock_guard lock(l.mutex);
  const auto now = std::chrono::steady_clock::now();
  // The cast cuts to whole seconds, so a list 4.9 seconds old is still used and one of 5 seconds
  // is not.
  if (l.made && std::chrono::duration_cast<std::chrono::seconds>(now - *l.made).count() <= 4) return l.list;
  l.list = look_up();
  l.made = now;
  return l.list;
}

bool is_installed(Editor editor) {
  for (const auto& [e, program] : installed())
    if (e == editor) return true;
  return false;
}

base::IoResult<bool> open(Editor editor, const std::vector<fs::path>& paths) {
  std::optional<fs::path> program;
  for (auto& [e, p] : installed())
    if (e == editor) program = p;
  // False means the editor is not installed; a failed start is returned as an error.
  if (!program) return false;
  std::vector<std::string> args;
  for (const fs::path& p : paths) {
    std::error_code ec;
    // A relative path is resolved against this process's working folder; ec can be set only then.
    fs::path full = p.is_absolute() ? p : fs::absolute(p, ec);
    if (ec) return std::unexpected(base::error_from_errno(ec.value(), "the working folder"));
    args.push_back(full.native());
  }
  auto started = outside_program::start_reaped({program->native(), std::move(args), std::nullopt, false});
  if (!started) return std::unexpected(started.error());
  return true;
}

void forget_installed() {
  Last& l = last();
  std::lock_guard lock(l.mutex);
  l.made.reset();
  l.list.clear();
}

}  // namespace quibra::app::external_apps
