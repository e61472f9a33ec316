/*
 * Writes one entry to the crash log when the process meets a fatal error. Installing prepares
 * paths, build text and UTC offset in static storage, then hooks three ways in: broken invariants,
 * std::terminate and fatal signals. Each way calls claim() first, and the winner builds the entry
 * in a shared static buffer, appends it to the log and sets g_written, which releases anyone
 * waiting. The first two ways run in normal context and may allocate to demangle names; the signal
 * path keeps to fixed buffers and a pipe.
 */
#include "app/crash_log.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <source_location>

#include "app/settings_store.h"
#include "base/invariant.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "base/version.h"

namespace quibra::app::crash_log {
namespace {

// The position in this array also picks the name in kSignalNames and the saved action in
// Installed::previous, so the order must match in both arrays.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::string_view kSignalNames[] = {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"};
constexpr int kMaxFrames = 64;
// One entry: the capped message and 64 frames fit with room to spare.
constexpr std::size_t kEntryBytes = 256 * 1024;

// Everything a handler needs, prepared at install: a handler may not allocate.
struct Installed {
  char folder[PATH_MAX] = {};
  char log[PATH_MAX] = {};
  char old[PATH_MAX] = {};
  char build[512] = {};
  // Looked up at install, because localtime_r is not async-signal-safe. Entries keep this offset
  // until the next install call.
  long utc_offset = 0;
  std::terminate_handler previous_terminate = nullptr;
  struct sigaction previous[std::size(kSignals)] = {};
};
Installed g_installed;
// Keeps the hooks from being set twice, which would save our own handlers as the previous ones.
std::atomic<bool> g_hooked{false};
// Set once the entry has been handed to the file; claim() waits on it.
std::atomic<bool> g_written{false};
// Only the one writer (the holder of WRITING) touches these.
char g_entry[kEntryBytes];
// Static because a buffer this large does not belong on a signal stack.
char g_frames[kEntryBytes / 2];

// Appends into a fixed buffer, dropping what does not fit; safe in a handler.
struct Out {
  char* data;
  std::size_t cap;
  // Never exceeds cap, so cap - len cannot wrap around.
  std::size_t len = 0;

  void put(std::string_view s) {
    std::size_t n = s.size() < cap - len ? s.size() : cap - len;
    std::memcpy(data + len, s.data(), n);
    len += n;
  }
  void put(char c) { put(std::string_view(&c, 1)); }
  // Digits are produced last first, then put out in reverse; 7 with width 2 gives "07". The
  // largest 64-bit value has 20 digits, so the buffer suffices.
  void num(std::uint64_t v, int width = 1) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 && n < 20);
    while (n < width && n < 20) digits[n++] = '0';
    while (n > 0) put(digits[--n]);
  }
  void hex(std::uintptr_t v) {
    char digits[2 * sizeof v];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    put("0x");
    while (n > 0) put(digits[--n]);
  }
  void trim_end() {
    while (len > 0 && (data[len - 1] == ' ' || data[len - 1] == '\n' || data[len - 1] == '\t' || data[len - 1] == '\r'))
      --len;
  }
};

bool copy_path(char (&to)[PATH_MAX], const std::string& from) {
  // The terminating zero needs a place too, so the longest path taken is PATH_MAX - 1 bytes.
  if (from.size() >= PATH_MAX) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Does the calendar by hand, since the library's local time functions may not be called in a
// signal handler.
void put_time(Out& o, std::int64_t seconds, std::int32_t nanoseconds, long offset) {
  std::int64_t local = seconds + offset;
  std::int64_t days = local / 86400;
  std::int64_t in_day = local % 86400;
  // Division truncates towards zero, so times before 1970 need a correction. One second before the
  // epoch gives day 0 and -1 seconds, which becomes day -1 and 86399, or 23:59:59.
  if (in_day < 0) {
    in_day += 86400;
    --days;
  }
  // Whole years are taken off until the day falls within one, then whole months. Day 11016 leaves
  // 59 in the year 2000; January takes 31, and the 28 left are fewer than that February's 29 days,
  // so the date is 2000-02-29.
  std::int64_t year = 1970;
  while (days < 0) days += leap(--year) ? 366 : 365;
  while (days >= (leap(year) ? 366 : 365)) days -= leap(year++) ? 366 : 365;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  for (;;) {
    int length = kMonthDays[month] + (month == 1 && leap(year) ? 1 : 0);
    if (days < length) break;
    days -= length;
    ++month;
  }
  o.num(static_cast<std::uint64_t>(year), 4);
  o.put('-');
  o.num(static_cast<std::uint64_t>(month + 1), 2);
  o.put('-');
  o.num(static_cast<std::uint64_t>(days + 1), 2);
  o.put(' ');
  o.num(static_cast<std::uint64_t>(in_day / 3600), 2);
  o.put(':');
  o.num(static_cast<std::uint64_t>(in_day / 60 % 60), 2);
  o.put(':');
  o.num(static_cast<std::uint64_t>(in_day % 60), 2);
  o.put('.');
  o.num(static_cast<std::uint64_t>(nanoseconds / 1000000), 3);
  o.put(' ');
  o.put(offset < 0 ? '-' : '+');
  // The sign is already written, so the parts come from the absolute value: -12600 seconds gives
  // "-03:30".
  long away = offset < 0 ? -offset : offset;
  o.num(static_cast<std::uint64_t>(away / 3600), 2);
  o.put(':');
  o.num(static_cast<std::uint64_t>(away / 60 % 60), 2);
}

// Lines 1 and 2 of an entry.
void put_head(Out& o, std::string_view place) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  o.put("=== ");
  put_time(o, now.tv_sec, static_cast<std::int32_t>(now.tv_nsec), g_installed.utc_offset);
  o.put(" \u00b7 ");
  o.put(g_installed.build);
  o.put(" \u00b7 pid ");
  o.num(static_cast<std::uint64_t>(::getpid()));
  o.put("\nthread '");
  const char* name = base::current_thread_name_c();
  o.put(name ? std::string_view(name) : std::string_view("<unnamed>"));
  o.put("' panicked at ");
  o.put(place);
  o.put(":\n");
}

// The end of an entry: its frames without trailing white space, then an empty line.
void put_tail(Out& o) {
  // The frames end in a line feed; trimming first makes sure exactly one empty line separates
  // entries.
  o.trim_end();
  o.put("\n\n");
}

// Whether this call writes the entry. Another fatal error already writing
// one is waited for, at most a second, since the process is going down.
bool claim() {
  // The flag is not cleared again, so later callers get false. When std::abort follows a written
  // entry, the SIGABRT handler ends up here, finds g_written set and returns without waiting.
  if (!WRITING.test_and_set()) return true;
  timespec start{}, now{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (!g_written.load()) {
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // A full second must have passed: from 5.9 s the wait goes on at 6.8 s and ends at 6.9 s.
    if (now.tv_sec - start.tv_sec > 1 || (now.tv_sec - start.tv_sec == 1 && now.tv_nsec >= start.tv_nsec)) break;
  }
  return false;
}

void make_folders() {
  char path[PATH_MAX];
  std::memcpy(path, g_installed.folder, sizeof path);
  // Starts after the first character so that a leading slash is not cut to an empty path. Folders
  // that exist already make mkdir fail, which is harmless here.
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    ::mkdir(path, 0700);
    *p = '/';
  }
  ::mkdir(path, 0700);
}

int open_log() { return ::open(g_installed.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600); }

// Every call here is async-signal-safe; errors are swallowed.
void append(const char* entry, std::size_t size) {
  make_folders();
  int fd = open_log();
  if (fd < 0) return;
  struct stat st{};
  // A log of 1000000 bytes and an entry of 60000 would pass 1048576, so the log is renamed first,
  // replacing an older crash.log.old. An empty log is never moved.
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) + size > kRotateAbove) {
    ::close(fd);
    if (::rename(g_installed.log, g_installed.old) != 0) return;
    fd = open_log();
    if (fd < 0) return;
  }
  while (size > 0) {
    // A write may take just part of the entry, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, entry, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    entry += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void finish(const Out& o) {
  // The order matters: a waiting thread may let the process end as soon as the flag is set.
  append(o.data, o.len);
  g_written.store(true);
}

// Outside a handler: frames named by the dynamic symbol table, demangled.
// A return address after a call that never returns lies past its
// function's end: a frame is named by the byte before it.
void step_back(void** frames, int n) {
  // Frame 0 is left alone: backtrace does return, so that address lies inside its function.
  for (int i = 1; i < n; ++i) frames[i] = static_cast<char*>(frames[i]) - 1;
}

void put_named_frames(Out& o) {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  step_back(frames, n);
  for (int i = 0; i < n; ++i) {
    o.put("  ");
    o.num(static_cast<std::uint64_t>(i));
    o.put(": ");
    Dl_info info{};
    bool found = ::dladdr(frames[i], &info) != 0;
    if (found && info.dli_sname) {
      int status = 0;
      // The result is allocated with malloc, so it is freed here and this path is kept out of
      // signal handlers. A name that is not a mangled one gives a nonzero status and is printed as
      // it is.
      char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      o.put(status == 0 && plain ? plain : info.dli_sname);
      std::free(plain);
      o.put('+');
      // Counted from the stepped back address: a return address 0x10 into the function shows as
      // +0xf.
      o.hex(reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
      o.put(' ');
    }
    o.put('[');
    o.hex(reinterpret_cast<std::uintptr_t>(frames[i]));
    o.put(']');
    if (found && info.dli_fname) {
      o.put(" in ");
      o.put(info.dli_fname);
    }
    o.put('\n');
  }
}

// In a handler: glibc writes the frames to a pipe, read back and numbered.
void put_raw_frames(Out& o) {
  int pipe_fds[2];
  // This thread both fills and empties the pipe. Were it blocking, a full pipe would hang the
  // handler; this way the excess frames are lost instead. The write end is closed before reading
  // so that the read loop meets an end of file.
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  ::fcntl(pipe_fds[1], F_SETPIPE_SZ, static_cast<int>(sizeof g_frames));
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  step_back(frames, n);
  ::backtrace_symbols_fd(frames, n, pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::size_t got = 0;
  for (;;) {
    ssize_t r = ::read(pipe_fds[0], g_frames + got, sizeof g_frames - got);
    if (r < 0 && errno == EINTR) continue;
    // Also ends the loop when g_frames is full, because a read of zero bytes returns 0.
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(pipe_fds[0]);
  std::string_view rest(g_frames, got);
  for (std::uint64_t i = 0; !rest.empty(); ++i) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    o.put("  ");
    o.num(i);
    o.put(": ");
    o.put(line);
    o.put('\n');
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
}

void write_entry(std::string_view place, std::string_view message) {
  // Uses the shared buffer, so the caller must have won claim().
  Out o{g_entry, sizeof g_entry};
  put_head(o, place);
  o.put(message);
  o.put("\nstack backtrace:\n");
  put_named_frames(o);
  put_tail(o);
  finish(o);
}

void on_invariant(std::string_view message, std::source_location where) {
  if (!claim()) return;
  // Room for a long file name plus two colons and two 32-bit numbers of up to 10 digits each.
  char place[PATH_MAX + 48];
  Out p{place, sizeof place};
  p.put(where.file_name());
  p.put(':');
  p.num(where.line());
  p.put(':');
  p.num(where.column());
  write_entry(std::string_view(place, p.len), message);
}

void on_terminate() {
  if (claim()) {
    // Stays as it is when terminate was called without an exception, or with one not derived from
    // std::exception.
    std::string message(kNotText);
    if (std::exception_ptr error = std::current_exception()) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        message = clean_message(e.what());
      } catch (...) {
      }
    }
    write_entry("<unknown>", message);
  }
  if (g_installed.previous_terminate) g_installed.previous_terminate();
  // Reached when there was no previous handler or it returned; a terminate handler must not
  // return.
  std::abort();
}

void on_signal(int signo, siginfo_t* info, void*) {
  // Restored at the end, so that code resumed after the handler does not see errno changed.
  int saved_errno = errno;
  std::size_t which = 0;
  while (which + 1 < std::size(kSignals) && kSignals[which] != signo) ++which;
  if (claim()) {
    Out o{g_entry, sizeof g_entry};
    put_head(o, "<unknown>");
    o.put("fatal signal ");
    o.num(static_cast<std::uint64_t>(signo));
    o.put(" (");
    o.put(kSignalNames[which]);
    o.put(")\nstack backtrace:\n");
    put_raw_frames(o);
    put_tail(o);
    finish(o);
  }
  // Down as before: a fault the kernel raised comes back when the faulting
  // instruction runs again; a sent or raised signal is sent again.
  ::sigaction(signo, &g_installed.previous[which], nullptr);
  // A bad memory access has a positive si_code and simply faults again after the return; one sent
  // by kill has 0 and must be raised. The raised signal stays blocked until this handler returns,
  // then meets the restored action.
  if (info == nullptr || info->si_code <= 0 || signo == SIGABRT) ::raise(signo);
  errno = saved_errno;
}

}  // namespace

std::string build_line(std::string_view version) {
  std::string line = "Quibra ";
  line += version;
  line += " \u00b7 linux ";
  line += base::kArchitecture;
  return line;
}

std::string clean_message(std::string_view text) {
  std::string valid = base::to_valid_utf8(text.substr(0, base::utf8_floor(text, std::min(text.size(), kMessageCap))));
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without this cast.
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n') || u == 0x7F)
      out += "\uFFFD";
    else
      out += c;
  }
  return out;
}

std::string header_time(std::int64_t unix_seconds, std::int32_t nanoseconds, std::int32_t utc_offset_seconds) {
  char text[64];
  Out o{text, sizeof text};
  put_time(o, unix_seconds, nanoseconds, utc_offset_seconds);
  return std::string(text, o.len);
}

void install(std::string_view build_line) {
  std::optional<std::string_view> profile;
  if (const char* value = std::getenv("QUIBC_PROFILE_DIR")) profile = value;
  std::filesystem::path folder = settings_store::SettingsStore::settings_path_in(profile).parent_path();
  if (folder.empty()) return;
  install_in(folder, build_line);
}

void install_in(const std::filesystem::path& folder, std::string_view build_line) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  // With a path that does not fit, nothing is hooked by this call.
  if (!copy_path(g_installed.folder, absolute.string()) ||
      !copy_path(g_installed.log, (absolute / kLogName).string()) ||
      !copy_path(g_installed.old, (absolute / kOldName).string()))
    return;
  // Longer text is cut to 511 bytes; put_head() reads it as a C string and needs the zero.
  std::size_t n = std::min(build_line.size(), sizeof g_installed.build - 1);
  std::memcpy(g_installed.build, build_line.data(), n);
  g_installed.build[n] = '\0';
  time_t now = ::time(nullptr);
  struct tm local{};
  if (::localtime_r(&now, &local)) g_installed.utc_offset = local.tm_gmtoff;
  // A later call stops here with the paths, build text and offset replaced. Going on would make
  // on_terminate its own previous handler, calling itself without end.
  if (g_hooked.exchange(true)) return;

  // glibc loads the unwinder at the first backtrace, which a handler must not be the one to do.
  void* warm[1];
  ::backtrace(warm, 1);
  base::ensure_signal_stack();
  base::set_invariant_hook(on_invariant);
  g_installed.previous_terminate = std::set_terminate(on_terminate);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action{};
    action.sa_sigaction = on_signal;
    // SA_ONSTACK lets the handler run after a stack overflow, on a thread that has an alternate
    // stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Other fatal signals stay deliverable, so a different fault inside the handler enters
    // on_signal again and finds the entry claimed.
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignals[i], &action, &g_installed.previous[i]);
  }
}

}  // namespace quibra::app::crash_log
