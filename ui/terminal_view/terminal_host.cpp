/*
 * Finds the host program beside the running executable, reads it into memory and writes a staged
 * copy into the copies folder. shipped() runs ship() once per process and keeps its result, error
 * or not; ship() writes through stage(), which can be called again later with the kept bytes.
 * Errors travel as text in std::unexpected.
 */
#include "ui/terminal_view/terminal_host.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/terminal_host.h"
#include "terminal/host/copy.h"

namespace quibra::ui::terminal_host {

namespace fs = std::filesystem;

namespace {

std::expected<fs::path, std::string> own_executable() {
  std::error_code ec;
  // On Linux this link names the running binary, so neither argv nor PATH matters.
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return program;
}

}  // namespace

std::expected<fs::path, std::string> stage(std::span<const std::byte> bytes, const fs::path& copies_dir) {
  auto staged = terminal::host::copy::stage_bytes(bytes, copies_dir);
  if (!staged) return std::unexpected(fmt::format("{}: {}", copies_dir.string(), staged.error().message));
  return *staged;
}

ShippedOrError ship(const std::expected<fs::path, std::string>& executable, const std::optional<fs::path>& copies_dir,
                    bool sweep) {
  if (!executable) return std::unexpected(executable.error());
  // Looks beside the path as given, then beside its symlink-free form, so an executable reached
  // through a link still finds its neighbour.
  std::optional<fs::path> program = app::terminal_host::shipped_beside(*executable);
  if (!program) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(*executable, ec);
    if (!ec) program = app::terminal_host::shipped_beside(canonical);
  }
  if (!program)
    return std::unexpected(fmt::format("{} is not beside the application", terminal::host::copy::kProgramName));
  if (!copies_dir) return std::unexpected(std::string("this system names no data directory"));

  Shipped out;
  // The e flag is close-on-exec in glibc: programs started meanwhile do not inherit the file.
  std::FILE* file = std::fopen(program->c_str(), "rbe");
  if (!file) return std::unexpected(fmt::format("{}: {}", program->string(), std::strerror(errno)));
  std::byte buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.bytes.insert(out.bytes.end(), buffer, buffer + n);
  // fread returns 0 at the end and on error alike; errno is saved before fclose can overwrite it.
  const int read_error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read_error) return std::unexpected(fmt::format("{}: {}", program->string(), std::strerror(read_error)));
  out.copies_dir = *copies_dir;
  auto staged = stage(out.bytes, out.copies_dir);
  if (!staged) return std::unexpected(staged.error());
  out.staged = *staged;
  // Comes after staging, so the sweep can be told which copy is current.
  if (sweep) terminal::host::copy::sweep_in_background(out.copies_dir, out.staged);
  return out;
}

const ShippedOrError& shipped() {
  static std::once_flag once;
  static std::optional<ShippedOrError> cell;
  std::call_once(once, [] { cell = ship(own_executable(), app::terminal_host::copies_dir(), true); });
  return *cell;
}

}  // namespace quibra::ui::terminal_host
