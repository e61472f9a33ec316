#pragma once
// Where a managed installation keeps its versions: a folder R holding
// install.json, versions/<version>/ with the three programs, and current, a
// link to versions/<version>. An AppImage or a build tree is not one.
#include <filesystem>
#include <optional>
#include <string>

#include "base/io_error.h"

namespace quibra::app {

struct Installation {
  std::filesystem::path root;
  std::string version;

  // The quibc program through `current`, so that a link to it outlives an update.
  std::filesystem::path current_cli() const { return root / "current" / "quibc"; }

  // The installation the running program belongs to; nothing when it is not
  // one, an error when the running program cannot be found.
  static base::IoResult<std::optional<Installation>> locate();
  // The same for a given program path.
  static base::IoResult<std::optional<Installation>> locate_from(const std::filesystem::path& program);

  bool operator==(const Installation&) const = default;
};

}  // namespace quibra::app
