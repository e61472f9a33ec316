/*
 * Works out where an installation's primary listens and prepares the folder for it. The
 * executable's folder is hashed into a scope, the scope is cleaned into a file name, and the
 * socket and lock paths are built from it inside a private folder. The for_ methods feed one
 * another and end in for_scope_in, so the cleaning, the folder checks and the length limit apply
 * however an endpoint is made.
 */
#include "ipc/endpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "base/hash.h"
#include "ipc/protocol.h"
#include "ipc/unique_fd.h"

namespace quibra::ipc::endpoint {

namespace fs = std::filesystem;
using base::IoErrorKind;

namespace {

// Byte length of the UTF-8 character starting with b; invalid bytes count as one.
std::size_t char_length(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // A lead byte of 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4; a stray continuation byte such as
  // 0x82 gives 1.
  std::size_t n = b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (b >= 0xF8) n = 1;
  for (std::size_t k = 1; k < n; ++k) {
    // A sequence cut short counts only the bytes that belong to it: E2 82 followed by 'y' gives 2.
    // The result is at least 1, so sanitize keeps moving forward.
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return k;
  }
  return n;
}

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  // A folder that cannot be resolved, such as a missing one, keeps the path as given.
  return ec ? p : c;
}

}  // namespace

std::string sanitize(std::string_view scope) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < scope.size() && chars < 64; ++chars) {
    char c = scope[i];
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    // One byte goes out for each character read, so the result has at most 64 bytes and no '/' or
    // '.' that could lead out of the folder.
    out.push_back(keep ? c : '_');
    i += char_length(scope, i);
  }
  if (out.empty()) out = "default";
  return out;
}

std::string scope_for_install_dir(const fs::path& folder) {
  // Resolving the path first gives a folder and a link to it the same scope.
  return fmt::format("{}-{:016x}", protocol::kVersion, base::fnv1a_64(canonical_or_same(folder).native()));
}

fs::path runtime_dir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return fs::path(xdg);
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

base::IoResult<fs::path> prepare_private_folder(const fs::path& runtime) {
  fs::path folder = runtime / fmt::format("quibra-{}", ::getuid());
  std::error_code ec;
  fs::create_directories(runtime, ec);
  if (ec) return std::unexpected(base::error_from_errno(ec.value(), fmt::format("create {}", runtime.native())));
  // mkdir sets the mode at creation, so a new folder is never open to others. EEXIST says nothing
  // about what is there; the checks below find out.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return base::errno_error(fmt::format("create {}", folder.native()));

  // Every check goes through this descriptor: a link in the folder's place is
  // refused instead of followed.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // O_DIRECTORY and O_NOFOLLOW make open fail with one of these for a plain file or a link.
    if (errno == ENOTDIR || errno == ELOOP)
      return base::io_error(IoErrorKind::NotADirectory, fmt::format("{} is not a directory", folder.native()));
    return base::errno_error(fmt::format("open {}", folder.native()));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return base::errno_error(fmt::format("stat {}", folder.native()));
  if (st.st_uid != ::getuid())
    return base::io_error(IoErrorKind::PermissionDenied, fmt::format("{} is not owned by this user", folder.native()));
  if (!S_ISDIR(st.st_mode))
    return base::io_error(IoErrorKind::NotADirectory, fmt::format("{} is not a directory", folder.native()));
  // 0755 & 077 is 055, so the mode is tightened; 0700 gives 0 and is left alone. The owner was
  // checked first.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
    return base::errno_error(fmt::format("restrict {}", folder.native()));
  return folder;
}

base::IoResult<Endpoint> Endpoint::for_scope_in(const fs::path& runtime, std::string_view raw_scope) {
  std::string scope = sanitize(raw_scope);
  auto folder = prepare_private_folder(runtime);
  if (!folder) return std::unexpected(std::move(folder.error()));
  Endpoint e{scope, *folder / (scope + ".sock"), *folder / (scope + ".lock")};
  // ".lock" is as long as ".sock", so this bounds both paths. The folder already exists when this
  // fails.
  if (e.socket_path.native().size() > kMaxSocketPath)
    return base::io_error(IoErrorKind::InvalidInput,
                          fmt::format("socket path is too long for a unix socket: {}", e.socket_path.native()));
  return e;
}

base::IoResult<Endpoint> Endpoint::for_scope(std::string_view scope) { return for_scope_in(runtime_dir(), scope); }

base::IoResult<Endpoint> Endpoint::for_install_dir(const fs::path& folder) {
  return for_scope(scope_for_install_dir(folder));
}

base::IoResult<Endpoint> Endpoint::for_current_exe() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(base::error_from_errno(ec.value(), "find the running executable"));
  exe = canonical_or_same(exe);
  fs::path parent = exe.parent_path();
  // The root is its own parent, which the second test catches.
  if (parent.empty() || parent == exe)
    return base::io_error(IoErrorKind::NotFound, "executable has no directory");
  return for_install_dir(parent);
}

}  // namespace quibra::ipc::endpoint
