/*
 * Moves files into Trash folders and reads back where they came from. put() picks the home Trash
 * when it shares the item's file system, else a Trash at the top of the item's volume; it writes a
 * record into info, then renames the item into files under the matching name. list_items() goes
 * the other way: it gathers existing Trash folders from the environment and the mount table,
 * parses their records and rebuilds the former paths. A record must exist before its item moves,
 * since creating it is what claims the name. The two directions share the record format, so
 * record_text() and parse_record() have to change together.
 */
#include "base/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

#include "base/rename.h"

namespace quibra::base::trash {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".trashinfo";

// The topdir decides how a record's path is read: with one, a relative path is joined to it;
// without one, list_items() skips relative paths.
struct TrashFolder {
  fs::path trash;
  std::optional<fs::path> topdir;  // none for the home Trash
};

bool lstat_ok(const fs::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }

// Uses lstat, so a symbolic link to a folder does not pass. The folder list and
// make_private_folder() both rely on this to keep from working through a link.
bool is_real_folder(const fs::path& p) {
  struct stat st;
  return lstat_ok(p, st) && S_ISDIR(st.st_mode);
}

// "$topdir/.Trash" may be shared only when it is sticky and not a link.
bool admin_trash_usable(const fs::path& admin) {
  struct stat st;
  return lstat_ok(admin, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

std::string uid_text() { return std::to_string(::getuid()); }

// Mount points from the mount table, "\040"-style escapes decoded.
std::vector<fs::path> mount_points() {
  std::vector<fs::path> out;
  std::ifstream in("/proc/self/mounts");
  std::string line;
  while (std::getline(in, line)) {
    // The mount point is the second field. Splitting at plain spaces works because the table
    // writes a space inside a path as an escape.
    size_t a = line.find(' ');
    if (a == std::string::npos) continue;
    size_t b = line.find(' ', a + 1);
    if (b == std::string::npos) continue;
    std::string_view raw = std::string_view(line).substr(a + 1, b - a - 1);
    std::string point;
    for (size_t i = 0; i < raw.size(); ++i) {
      auto oct = [](char c) { return c >= '0' && c <= '7'; };
      // Needs a backslash and three octal digits; anything else is copied as it stands. "\040"
      // gives 0*64 + 4*8 + 0 = 32, a space.
      if (raw[i] == '\\' && i + 3 < raw.size() && oct(raw[i + 1]) && oct(raw[i + 2]) && oct(raw[i + 3])) {
        point += static_cast<char>((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 + (raw[i + 3] - '0'));
        i += 3;
        continue;
      }
      point += raw[i];
    }
    out.emplace_back(point);
  }
  return out;
}

// Finds the folders that exist now and creates none. The home Trash goes in first, so if a mount
// point yields the same path again, the entry without a topdir is the one kept.
std::vector<TrashFolder> all_folders() {
  std::vector<TrashFolder> out;
  auto add = [&out](fs::path trash, std::optional<fs::path> topdir) {
    if (!is_real_folder(trash)) return;
    // One path can come up twice, as when the mount table names a mount point more than once;
    // listing it twice would report its items twice.
    for (const auto& f : out)
      if (f.trash == trash) return;
    out.push_back({std::move(trash), std::move(topdir)});
  };
  if (auto home = home_trash()) add(*home, std::nullopt);
  const std::string uid = uid_text();
  for (const fs::path& top : mount_points()) {
    if (fs::path admin = top / ".Trash"; admin_trash_usable(admin)) add(admin / uid, top);
    add(top / (".Trash-" + uid), top);
  }
  return out;
}

// Reads a small regular file without following a link or blocking on a pipe.
std::optional<std::string> read_small_file(const fs::path& p) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe. The type and size
  // are then checked on the open descriptor, so they describe the file that is read.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20)) {
    std::string text;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The text is handed over only at end of file, so a read error gives none instead of a
        // half record.
        if (n == 0) out = std::move(text);
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

std::optional<int64_t> parse_local_date(std::string_view text) {
  std::string s(text);
  std::tm tm{};
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  // struct tm counts years from 1900 and months from 0: "2024-07-01T..." is scanned as 2024 and 7
  // and becomes 124 and 6. local_date() gets the same shift undone by strftime.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // A negative value makes mktime work out whether summer time held on that date, as the text does
  // not say.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::string local_date(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// Returns 0 or an errno value. An existing real folder counts as success with its mode left alone;
// a file or link in its place gives ENOTDIR.
int make_private_folder(const fs::path& p) {
  if (::mkdir(p.c_str(), 0700) == 0) return 0;
  return errno == EEXIST && is_real_folder(p) ? 0 : (errno == EEXIST ? ENOTDIR : errno);
}

// The home Trash with its two folders, created when missing.
std::optional<fs::path> ready_home_trash() {
  auto home = home_trash();
  if (!home) return std::nullopt;
  std::error_code ec;
  // The error code is not looked at because a parent that is still missing makes the mkdir on the
  // next line fail.
  fs::create_directories(home->parent_path(), ec);
  if (make_private_folder(*home) != 0) return std::nullopt;
  if (make_private_folder(*home / "files") != 0 || make_private_folder(*home / "info") != 0) return std::nullopt;
  return home;
}

// The topmost folder above `start` on the device `dev`.
fs::path topdir_of(fs::path start, dev_t dev) {
  // Climbs while the parent is on the same device. With a volume mounted at /mnt/usb,
  // "/mnt/usb/docs" moves up to "/mnt/usb" and stops there, since /mnt has another device number.
  while (start != start.root_path()) {
    fs::path up = start.parent_path();
    struct stat st;
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    start = std::move(up);
  }
  return start;
}

// The volume Trash to use for items below `topdir`, created when missing.
std::optional<fs::path> ready_volume_trash(const fs::path& topdir) {
  const std::string uid = uid_text();
  // The owner is checked as well because make_private_folder() accepts a folder that was already
  // there, and that one may belong to another user.
  auto usable = [](const fs::path& t) {
    struct stat st;
    return make_private_folder(t) == 0 && lstat_ok(t, st) && st.st_uid == ::getuid() &&
           make_private_folder(t / "files") == 0 && make_private_folder(t / "info") == 0;
  };
  // The shared .Trash is used only if it is already there and sticky; it is not created here. When
  // it or the user's folder in it will not do, the user's own .Trash-uid at the top is tried.
  if (fs::path admin = topdir / ".Trash"; admin_trash_usable(admin) && usable(admin / uid)) return admin / uid;
  if (fs::path own = topdir / (".Trash-" + uid); usable(own)) return own;
  return std::nullopt;
}

// A write may take only part of the text, so what was taken is cut off the front and the rest is
// tried again; an interrupted call is repeated.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// A value that is unset, empty or relative is passed over: XDG_DATA_HOME first, then HOME. With
// neither absolute there is no home Trash, and put() turns to the volume's.
std::optional<fs::path> home_trash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return fs::path(data) / "Trash";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".local/share/Trash";
  return std::nullopt;
}

std::vector<fs::path> trash_folders() {
  std::vector<fs::path> out;
  for (auto& f : all_folders()) out.push_back(std::move(f.trash));
  return out;
}

// Resolves links in the parent only and adds the last name unresolved, so a link that is put in
// the Trash is recorded under its own place and not its target's. Names such as "..", which do not
// name an entry of the parent, give none.
std::optional<fs::path> canonical_place(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path p(text);
  fs::path name = p.filename();
  if (name.empty() || name == "." || name == ".." || text == "/") return std::nullopt;
  fs::path parent = p.parent_path();
  // A bare name like "notes.txt" has an empty parent, which realpath would refuse; "." stands for
  // the current folder.
  if (parent.empty()) parent = ".";
  char* real = ::realpath(parent.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  fs::path out = fs::path(real) / name;
  std::free(real);
  return out;
}

// Works on bytes, so "a b" becomes "a%20b" and a two-byte character becomes two escapes. A newline
// in a name turns into %0A and therefore cannot end the Path line of a record. Slashes stay as
// they are.
std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the percent sign: for "%41" at i = 0 the test is 2 >= 3 and
    // decoding goes on, for "%4" it is 2 >= 2 and the whole text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string record_text(const fs::path& former_as_stored, int64_t deleted) {
  return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", percent_encode(former_as_stored.native()),
                     local_date(deleted));
}

// Takes the first Path and the first DeletionDate of the [Trash Info] group and skips other keys
// and groups. A bad value in either, or a missing one, refuses the whole record.
std::optional<RecordFields> parse_record(std::string_view text) {
  bool in_group = false;
  std::optional<std::string> path;
  std::optional<int64_t> deleted;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The text is shortened before the line is examined, so each continue below still moves on and
    // the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Trash Info]";
      continue;
    }
    if (!in_group) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "Path" && !path) {
      path = percent_decode(value);
      if (!path || path->empty()) return std::nullopt;
    } else if (key == "DeletionDate" && !deleted) {
      deleted = parse_local_date(value);
      if (!deleted) return std::nullopt;
    }
  }
  if (!path || !deleted) return std::nullopt;
  return RecordFields{std::move(*path), *deleted};
}

IoResult<std::vector<TrashItem>> list_items() {
  std::vector<TrashItem> items;
  for (const TrashFolder& folder : all_folders()) {
    fs::path info = folder.trash / "info";
    DIR* dir = ::opendir(info.c_str());
    if (dir == nullptr) {
      // A volume's Trash we cannot read holds nothing we could restore.
      if (errno == ENOENT || folder.topdir) continue;
      return std::unexpected(error_from_errno(errno, "cannot list the Trash " + info.native()));
    }
    while (struct dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      // The length test also drops a file named just ".trashinfo", which would belong to an item
      // without a name.
      if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
      fs::path record = info / std::string(name);
      auto text = read_small_file(record);
      // A record that cannot be read or parsed is left out, so one bad file does not cost the
      // caller the rest of the list.
      if (!text) continue;
      auto fields = parse_record(*text);
      if (!fields) continue;
      fs::path former(fields->path);
      if (former.is_relative()) {
        if (!folder.topdir) continue;
        // Undoes what put() did for a volume: "docs/a.txt" under the topdir /mnt/usb becomes
        // "/mnt/usb/docs/a.txt". This follows the volume if it is now mounted elsewhere.
        former = *folder.topdir / former;
      }
      items.push_back({std::move(record), former.lexically_normal(), fields->deleted});
    }
    ::closedir(dir);
  }
  return items;
}

namespace {

// Makes rename_into_trash() behave as if the file system lacked RENAME_NOREPLACE, so tests reach
// the fallback on any disk. The flag guards no other data, hence the relaxed order.
std::atomic<bool> refuse_noreplace{false};

// A folder on a file system that refuses RENAME_NOREPLACE (vfat, some FUSE
// ones) cannot be linked as a file can: the name is looked at, then taken by
// a plain rename, with the Trash's files folder locked against our own other
// puts. A peer that keeps the rules never takes a name whose record we hold.
int rename_looked_at(const fs::path& from, const fs::path& to) {
  // The folder's descriptor serves both as the lock and as the base of the lookup. Closing it
  // releases the lock, so it has to stay open until the rename is done.
  int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int err = 0;
  if (::flock(dir, LOCK_EX) != 0) {
    err = errno;
  } else {
    struct stat st;
    // The link itself is looked at, so a dangling link also counts as a taken name. Only ENOENT, a
    // name that is surely free, lets the plain rename go ahead, as that would replace an existing
    // file.
    if (::fstatat(dir, to.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      err = EEXIST;
    else if (errno != ENOENT)
      err = errno;
    else if (::rename(from.c_str(), to.c_str()) != 0)
      err = errno;
  }
  ::close(dir);
  return err;
}

// Returns 0 or an errno value. EEXIST means the name was taken, which put() answers with the next
// number; EOPNOTSUPP alone leads to the fallback.
int rename_into_trash(const fs::path& from, const fs::path& to) {
  int err = refuse_noreplace.load(std::memory_order_relaxed) ? EOPNOTSUPP : base::rename_noreplace(from, to);
  if (err == EOPNOTSUPP) err = rename_looked_at(from, to);
  return err;
}

}  // namespace

void refuse_noreplace_for_tests(bool refuse) { refuse_noreplace.store(refuse, std::memory_order_relaxed); }

IoResult<fs::path> put(const fs::path& path) {
  const std::string what = "cannot move " + path.native() + " to the Trash";
  struct stat st;
  if (!lstat_ok(path, st)) return std::unexpected(error_from_errno(errno, what));
  auto former = canonical_place(path);
  if (!former) return io_error(IoErrorKind::InvalidInput, what + ": it has no name or its folder cannot be resolved");

  fs::path trash;
  fs::path stored = *former;
  auto home = ready_home_trash();
  struct stat hs;
  // A rename cannot cross file systems, so the home Trash serves only items on its own device. The
  // item's device comes from lstat, the link's own and not its target's.
  if (home && ::stat(home->c_str(), &hs) == 0 && hs.st_dev == st.st_dev) {
    trash = *home;
  } else {
    fs::path top = topdir_of(former->parent_path(), st.st_dev);
    auto volume = ready_volume_trash(top);
    if (!volume) return io_error(IoErrorKind::Other, what + ": its volume has no usable Trash folder");
    trash = *volume;
    stored = former->lexically_relative(top);
  }

  const std::string text = record_text(stored, static_cast<int64_t>(std::time(nullptr)));
  const std::string base = former->filename().native();
  // Tries "a.txt", then "a.txt.2", "a.txt.3" and so on up to "a.txt.9999". The number goes after
  // the extension, and the record has the same name plus the suffix.
  for (int n = 1; n < 10000; ++n) {
    std::string name = n == 1 ? base : fmt::format("{}.{}", base, n);
    fs::path place = trash / "files" / name;
    fs::path record = trash / "info" / (name + std::string(kSuffix));
    struct stat taken;
    // An item can lie in files without a record, so a free record name alone does not show that
    // the place is free.
    if (lstat_ok(place, taken)) continue;
    // O_EXCL makes creating the record the claim on the name: of two callers trying the same one,
    // a single open succeeds and the other gets EEXIST and moves on.
    int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(error_from_errno(errno, what));
    }
    // The record is complete and flushed before the item moves, so an item in the Trash has its
    // former path on disk. On failure it is removed again and the item stays where it was.
    bool written = write_all(fd, text) && ::fsync(fd) == 0;
    // Saved at once because close and unlink may overwrite errno.
    int write_err = errno;
    ::close(fd);
    if (!written) {
      ::unlink(record.c_str());
      return std::unexpected(error_from_errno(write_err, what));
    }
    int err = rename_into_trash(path, place);
    if (err == 0) return place;
    ::unlink(record.c_str());
    // Losing the name to someone else is worth another round; other errors would come back under
    // any number, so they end the attempt.
    if (err != EEXIST) return std::unexpected(error_from_errno(err, what));
  }
  return io_error(IoErrorKind::AlreadyExists, what + ": no free name in the Trash");
}

}  // namespace quibra::base::trash
