/*
 * Mirrors the embedded theme files into a folder on disk and chooses the theme to show from the
 * registry or from that folder. For each name the sync compares the digests of the built-in bytes,
 * of the copy on disk and of the manifest's record, which tells an untouched copy from one the
 * user changed. Its reads and writes go through one open folder descriptor, and new content is
 * written under a temporary name and then renamed into place. An override variable replaces the
 * folder and turns the mirroring off.
 */
#include "ui/shell/bundled_themes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/hash.h"
#include "base/json.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "ui/settings_view/theme_picker.h"
#include "ui/shell/assets.h"

namespace quibra::ui {

namespace fs = std::filesystem;

namespace bundled_themes {

namespace {

using base::IoErrorKind;
using base::IoResult;

// One name inside the folder, never a way out of it.
bool plain_component(std::string_view name) {
  // A NUL is refused because the system calls take C strings: a name with one inside would be cut
  // there and reach a different file.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// What lies under a managed name.
struct Copy {
  // Foreign is a result and not an error, so the caller decides: the sync passes over such a name,
  // while read_optional reports it. The bytes are filled in for File only.
  enum class Kind { Absent, File, Foreign } kind = Kind::Absent;
  std::string bytes;
};

IoResult<std::string> read_all(int fd, std::string_view name) {
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errno_error("reading " + std::string(name));
    }
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<size_t>(n));
  }
}

// A link, a pipe or a device under a managed name is the user's: it is
// neither read nor written. A folder there is an error, as reading it fails.
IoResult<Copy> read_copy_at(int dir, const std::string& name) {
  // O_NOFOLLOW turns a link into ELOOP, handled below as Foreign. O_NONBLOCK keeps the open from
  // waiting for a writer when the name is a pipe.
  base::UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return Copy{};
    if (errno == ELOOP) return Copy{Copy::Kind::Foreign, {}};
    return base::errno_error("reading " + name);
  }
  struct stat st;
  // The kind is asked of the open descriptor, so it describes the file that is then read even if
  // the name is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return base::errno_error("reading " + name);
  if (S_ISDIR(st.st_mode)) return std::unexpected(base::error_from_errno(EISDIR, "reading " + name));
  if (!S_ISREG(st.st_mode)) return Copy{Copy::Kind::Foreign, {}};
  auto bytes = read_all(fd.get(), name);
  if (!bytes) return std::unexpected(bytes.error());
  return Copy{Copy::Kind::File, std::move(*bytes)};
}

IoResult<void> write_at(int dir, const std::string& name, std::string_view bytes) {
  if (!plain_component(name)) return base::io_error(IoErrorKind::InvalidInput, name + " has no file name");
  // A name no one else uses, created fresh: a link planted at a temporary
  // name makes the attempt fail instead of being written through.
  static std::atomic<unsigned> attempts{0};
  base::UniqueFd fd;
  std::string temp;
  for (int i = 0; i < 64 && !fd; ++i) {
    // For "ayu.json" this gives something like ".ayu.json.4711.0.tmp". The process id separates
    // processes and the counter separates threads. The ".tmp" ending keeps a leftover out of
    // themes_on_disk, and using the same folder keeps the rename within one file system.
    temp = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempts++) + ".tmp";
    fd.reset(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    // Only a name already taken is worth another try; any other error would come back each time.
    if (!fd && errno != EEXIST) return base::errno_error("writing " + name);
  }
  if (!fd) return std::unexpected(base::error_from_errno(EEXIST, "writing " + name));
  // The error number is passed in because closing and unlinking can overwrite errno before the
  // message is made.
  auto fail = [&](int err) {
    fd.reset();
    ::unlinkat(dir, temp.c_str(), 0);
    return std::unexpected(base::error_from_errno(err, "writing " + name));
  };
  // A write may take fewer bytes than offered, so the loop goes on from where the last one
  // stopped.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // Without the sync a crash after the rename can leave an empty file.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Some file systems report a failed write only at close, so the result is checked before the
  // rename can replace a good file.
  if (int err = fd.close_checked()) return fail(err);
  // The rename swaps the whole file at once, so a reader sees the old bytes or the new ones. A
  // link at the target name is itself replaced, not followed.
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) return fail(errno);
  return {};
}

IoResult<base::UniqueFd> open_folder(const fs::path& folder) {
  // The folder itself must not be a link, though its parents may be. read_optional opens its
  // folder without this restriction.
  base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return base::errno_error("opening " + folder.string());
  return dir;
}

// Recorded digests by name; empty unless the file is a manifest of version 1.
struct Manifest {
  bool valid = false;
  std::map<std::string, std::string> files;
};

Manifest parse_manifest(std::string_view bytes) {
  Manifest m;
  auto doc = base::json::parse(bytes);
  if (!doc || doc->kind() != base::json::Kind::Object) return {};
  const auto* version = doc->find("version");
  const auto* files = doc->find("files");
  if (!version || !files || files->kind() != base::json::Kind::Object) return {};
  auto v = version->as_u32();
  if (!v || *v != 1) return {};
  for (const auto& member : files->members()) {
    // One malformed record discards them all: a fresh, invalid manifest is returned instead of the
    // part gathered so far.
    if (member.value.kind() != base::json::Kind::String) return {};
    m.files.insert_or_assign(member.key, member.value.text());
  }
  m.valid = true;
  return m;
}

// The map is sorted by name, so the same records are always added in the same order.
std::string manifest_text(const std::map<std::string, std::string>& files) {
  base::json::Value root = base::json::Value::object();
  root.add("version", 1u);
  base::json::Value& map = root.add("files", base::json::Value::object());
  for (const auto& [name, digest] : files) map.add(name, digest);
  return base::json::write(root);
}

bool override_set() {
  const char* v = std::getenv(std::string(kThemesDirVariable).c_str());
  // A variable set to an empty text counts as not set.
  return v && *v;
}

}  // namespace

std::vector<BuiltinFile> embedded() {
  std::vector<BuiltinFile> out;
  constexpr std::string_view prefix = "themes/";
  for (const std::string& path : Assets{}.list(prefix)) {
    std::string name = path.substr(prefix.size());
    // Only files directly in the folder are taken, since a name with a slash could not be written
    // as a single component. The licence and attribution texts are mirrored along with the themes.
    if (name.empty() || name.find('/') != std::string::npos) continue;
    if (auto bytes = Assets::get(path)) out.push_back({std::move(name), *bytes});
  }
  std::stable_sort(out.begin(), out.end(), [](const BuiltinFile& a, const BuiltinFile& b) { return a.name < b.name; });
  return out;
}

std::string hash(std::string_view bytes) { return base::to_hex(base::blake3(bytes)); }

IoResult<std::optional<std::string>> read_optional(const fs::path& path) {
  fs::path parent = path.parent_path();
  base::UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    // A missing folder gives the same empty result as a missing file.
    if (errno == ENOENT) return std::optional<std::string>{};
    return base::errno_error("reading " + path.string());
  }
  auto copy = read_copy_at(dir.get(), path.filename().string());
  if (!copy) return std::unexpected(copy.error());
  switch (copy->kind) {
    case Copy::Kind::Absent: return std::optional<std::string>{};
    case Copy::Kind::Foreign:
      return base::io_error(IoErrorKind::InvalidData, path.string() + " is not a regular file");
    case Copy::Kind::File: break;
  }
  return std::optional<std::string>{std::move(copy->bytes)};
}

IoResult<void> write_atomically(const fs::path& path, std::string_view bytes) {
  std::string name = path.filename().string();
  if (!plain_component(name) || !base::is_valid_utf8(name))
    return base::io_error(IoErrorKind::InvalidInput, path.string() + " has no file name");
  fs::path parent = path.parent_path();
  // The folder must already exist; unlike sync_into, this does not create it.
  auto dir = open_folder(parent.empty() ? fs::path(".") : parent);
  if (!dir) return std::unexpected(dir.error());
  return write_at(dir->get(), name, bytes);
}

IoResult<SyncReport> sync_into(const fs::path& folder, std::span<const BuiltinFile> builtin) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::io_error(base::kind_of_errno(ec.value()), "creating " + folder.string() + ": " + ec.message());
  auto opened = open_folder(folder);
  if (!opened) return std::unexpected(opened.error());
  // Borrowed from `opened`, which must stay alive until the last use below.
  const int dir = opened->get();

  Manifest old;
  // A manifest that is absent, unreadable or not a regular file counts as no records. Copies
  // already on disk are then left alone, and only absent files are written.
  if (auto m = read_copy_at(dir, std::string(kManifestName)); m && m->kind == Copy::Kind::File)
    old = parse_manifest(m->bytes);

  SyncReport report;
  // Collects the records of the next manifest. A name left out of it is no longer managed unless
  // it is written again.
  std::map<std::string, std::string> files;
  for (const BuiltinFile& file : builtin) {
    const std::string digest = hash(file.bytes);
    auto recorded = old.files.find(file.name);
    const bool has_record = recorded != old.files.end();
    auto copy = read_copy_at(dir, file.name);
    if (!copy) return std::unexpected(copy.error());
    if (copy->kind == Copy::Kind::Absent) {
      if (has_record) {
        // Deleted by the user: it stays deleted.
        files[file.name] = recorded->second;
        continue;
      }
      if (auto w = write_at(dir, file.name, file.bytes); !w) return std::unexpected(w.error());
      ++report.written;
      files[file.name] = digest;
      continue;
    }
    // Say the record is A and the built-in file is now B. A copy that still hashes to A is
    // replaced and recorded as B, while a copy that hashes to C stays, with its record still A. If
    // the built-in file is also A, nothing is written.
    if (has_record && copy->kind == Copy::Kind::File && hash(copy->bytes) == recorded->second) {
      if (recorded->second != digest) {
        if (auto w = write_at(dir, file.name, file.bytes); !w) return std::unexpected(w.error());
        ++report.updated;
      }
      files[file.name] = digest;
      continue;
    }
    // Changed by the user, or never ours: left alone. A kept record keeps
    // the copy counted as changed when the built-in file changes later.
    if (has_record) files[file.name] = recorded->second;
  }

  // Handles names that were recorded earlier but are no longer built in.
  for (const auto& [name, digest] : old.files) {
    // The names come from a file on disk and can be anything; one such as "../settings.json" must
    // not reach the unlink below.
    if (files.contains(name) || !plain_component(name)) continue;
    if (std::any_of(builtin.begin(), builtin.end(), [&](const BuiltinFile& f) { return f.name == name; })) continue;
    auto copy = read_copy_at(dir, name);
    if (!copy) return std::unexpected(copy.error());
    // An edited copy stays on disk, but its record is dropped, so from now on it is an ordinary
    // user file.
    if (copy->kind != Copy::Kind::File || hash(copy->bytes) != digest) continue;
    if (::unlinkat(dir, name.c_str(), 0) != 0) {
      // Already gone is the wanted outcome, but it is not counted as retired.
      if (errno == ENOENT) continue;
      return base::errno_error("removing " + name);
    }
    ++report.retired;
  }

  // Written only when what it records changed: a manifest of another
  // version stays as it is while there is nothing to record.
  if (old.valid ? old.files != files : !files.empty())
    if (auto w = write_at(dir, std::string(kManifestName), manifest_text(files)); !w) return std::unexpected(w.error());
  return report;
}

IoResult<SyncReport> sync_into(const fs::path& folder) {
  auto builtin = embedded();
  return sync_into(folder, builtin);
}

fs::path themes_dir(const fs::path& settings_path) {
  if (override_set()) return fs::path(std::getenv(std::string(kThemesDirVariable).c_str()));
  fs::path parent = settings_path.parent_path();
  // A bare file name has an empty parent, which stands for the current folder.
  return (parent.empty() ? fs::path(".") : parent) / kThemesFolderName;
}

fs::path prepare_themes_dir(const app::settings_store::SettingsStore& store) {
  fs::path dir = themes_dir(store.path());
  // A folder named by the variable is returned as it is, neither created nor written to here.
  if (override_set()) return dir;
  auto report = sync_into(dir);
  // A failed sync is only reported. The folder is still returned, so themes already in it can be
  // used.
  if (!report) {
    std::fprintf(stderr, "could not mirror the bundled themes into %s: %s\n", dir.c_str(),
                 report.error().message.c_str());
  } else if (report->written || report->updated || report->retired) {
    std::fprintf(stderr, "bundled themes: %u written, %u updated, %u retired in %s\n", report->written,
                 report->updated, report->retired, dir.c_str());
  }
  std::fflush(stderr);
  return dir;
}

std::vector<std::shared_ptr<const toolkit::ThemeConfig>> themes_on_disk(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code passed in, a missing folder or a failure partway ends the listing with
  // what was found so far instead of throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    // This test follows links, so a link to a regular theme file is loaded even though the sync
    // would leave it alone.
    if (it->path().extension() == ".json" && it->is_regular_file(kind_ec)) files.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes it predictable which of two themes with the same
  // name comes first, and choose_theme takes the first.
  std::sort(files.begin(), files.end());
  std::vector<std::shared_ptr<const toolkit::ThemeConfig>> out;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) continue;
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto set = toolkit::parse_theme_set(bytes.str());
    // A file that does not parse is passed over, so one broken theme does not hide the others.
    if (!set) continue;
    for (auto& t : set->themes) out.push_back(std::make_shared<const toolkit::ThemeConfig>(std::move(t)));
  }
  return out;
}

}  // namespace bundled_themes

// Tries the stored name in the registry, then on disk, and only then falls back. The flag in the
// result is false when the stored name itself was found and true for any substitute. A null
// registry skips the first step.
ThemeChoice choose_theme(std::string_view stored, toolkit::Appearance appearance,
                         const toolkit::ThemeRegistry* registry,
                         const std::vector<std::shared_ptr<const toolkit::ThemeConfig>>& on_disk) {
  auto on_disk_named = [&](std::string_view name) -> std::shared_ptr<const toolkit::ThemeConfig> {
    for (auto& t : on_disk)
      if (t->name == name) return t;
    return nullptr;
  };
  if (registry)
    if (auto t = registry->find(stored)) return {t, false};
  if (auto t = on_disk_named(stored)) return {t, false};
  auto resolved = theme_picker::resolve_theme_config_from_registry(stored, appearance, registry);
  // The registry may not hold the fallback theme yet while its file does.
  const bool built_in = resolved == toolkit::default_dark_theme() || resolved == toolkit::default_light_theme();
  // The disk is searched for the fallback name only when resolving ended in a toolkit default; any
  // other resolved theme is kept. If no file has that name, the toolkit default is returned.
  if (built_in)
    if (auto t = on_disk_named(appearance == toolkit::Appearance::Dark ? kFallbackDarkTheme : kFallbackLightTheme))
      return {t, true};
  return {resolved, true};
}

}  // namespace quibra::ui
