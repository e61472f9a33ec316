/*
 * Works out from the running program's path whether it belongs to a managed installation, and if
 * so which root and version. A path of another shape gives an empty result, while one that cannot
 * be resolved gives an error.
 */
#include "app/installation.h"

#include <sys/stat.h>

namespace quibra::app {
namespace fs = std::filesystem;

base::IoResult<std::optional<Installation>> Installation::locate() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(base::error_from_errno(ec.value(), "/proc/self/exe"));
  return locate_from(program);
}

base::IoResult<std::optional<Installation>> Installation::locate_from(const fs::path& program) {
  std::error_code ec;
  // Links are resolved first, so a start through R/current still ends in the real folder, such as
  // R/versions/1.2, and the version reads 1.2.
  const fs::path canonical = fs::canonical(program, ec);
  if (ec) return std::unexpected(base::error_from_errno(ec.value(), program.native()));
  // R/versions/<version>/quibc-desktop
  const fs::path version_dir = canonical.parent_path();
  const fs::path versions = version_dir.parent_path();
  if (canonical.filename() != "quibc-desktop" || versions.filename() != "versions" || !version_dir.has_filename())
    return std::nullopt;
  const fs::path root = versions.parent_path();
  struct stat st;
  // lstat does not follow links, so an install.json that is itself a link does not count.
  if (::lstat((root / "install.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Installation{root, version_dir.filename().native()};
}

}  // namespace quibra::app
