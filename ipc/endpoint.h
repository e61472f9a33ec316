#pragma once
// Where the primary of an installation listens: a socket and a lock file in a
// private per-user folder, "<runtime folder>/quibra-<uid>/<scope>.sock|.lock".
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/io_error.h"

namespace quibra::ipc::endpoint {

inline constexpr std::size_t kMaxSocketPath = 100;

struct Endpoint {
  std::string scope;
  std::filesystem::path socket_path;
  std::filesystem::path lock_path;

  // The installation the running program belongs to.
  static base::IoResult<Endpoint> for_current_exe();
  // The installation in the given folder.
  static base::IoResult<Endpoint> for_install_dir(const std::filesystem::path& folder);
  // Any scope, in the runtime folder of the environment (XDG_RUNTIME_DIR, else
  // the temporary folder). Prepares the private folder.
  static base::IoResult<Endpoint> for_scope(std::string_view scope);
  // The same with the runtime folder given.
  static base::IoResult<Endpoint> for_scope_in(const std::filesystem::path& runtime_dir, std::string_view scope);

  bool operator==(const Endpoint&) const = default;
};

// The first 64 characters; ASCII letters, digits and '-' kept, every other
// character (a multi-byte one counts once) becomes '_'; empty gives "default".
std::string sanitize(std::string_view scope);

// "1-" and the FNV-1a hash of the canonical folder path in 16 hex digits.
std::string scope_for_install_dir(const std::filesystem::path& folder);

// XDG_RUNTIME_DIR when set and not empty, else the temporary folder.
std::filesystem::path runtime_dir();

// Creates "<runtime_dir>/quibra-<uid>" as 0700 if missing and checks it through
// a descriptor that never follows a link: ours, a folder, no group or other bits.
base::IoResult<std::filesystem::path> prepare_private_folder(const std::filesystem::path& runtime_dir);

}  // namespace quibra::ipc::endpoint
