/*
 * Gives window tests a private X server with a window manager, child processes to talk to, and
 * helpers for folders and screenshots. XSession starts Xvfb, then openbox on the display it
 * reports; spawn and run start programs there through spawn_with. A Child owns its process and
 * pipe ends, and stop, which its destructor calls, closes and reaps them. Folders from temp_dir
 * are recorded in one list under a mutex, so that tear-down, program exit or the deadline thread
 * can remove them along with the processes that use them.
 */
#include "toolkit/xtest/harness.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <filesystem>
#include <utility>

extern char** environ;

namespace quibra::toolkit::xtest {

namespace {

// Never negative, since poll takes a negative timeout as "wait for ever".
int64_t ms_left(std::chrono::steady_clock::time_point deadline) {
  return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count());
}

// Copies our environment without the display variables and without those that extra sets. The
// comparison includes the "=", so an entry "A=1" replaces A but leaves AB alone; an entry without
// "=" replaces nothing.
std::vector<std::string> env_with(const std::string& display, const std::vector<std::string>& extra) {
  auto replaced = [&](const char* entry) {
    for (auto& e : extra) {
      size_t eq = e.find('=');
      if (eq != std::string::npos && strncmp(entry, e.c_str(), eq + 1) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 && !replaced(*e))
      env.emplace_back(*e);
  // Empty for Xvfb itself, which is started before there is a display.
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  env.push_back("GDK_BACKEND=x11");
  env.push_back("NO_AT_BRIDGE=1");
  env.push_back("GTK_A11Y=none");
  // The software renderer starts a thread per core for each window and
  // waits for all of them every frame; a window's frames are small, and
  // many windows side by side need not start a core's worth each.
  if (!getenv("LP_NUM_THREADS")) env.push_back("LP_NUM_THREADS=2");
  for (auto& e : extra) env.push_back(e);
  return env;
}

// Starts a program found through PATH. On failure the Child returned has pid -1 and no pipes,
// which is how callers tell.
Child spawn_with(const std::vector<std::string>& argv, const std::string& display, bool pipes,
                 const SpawnOptions& options = {}) {
  Child c;
  int out[2] = {-1, -1}, in[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of other children: a stray copy of a write end would
  // hide the end of the output. The dup2 actions below give this child copies without the flag.
  if (pipes && (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (pipes) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  // Children's complaints only clutter the test log, unless asked for.
  if (pipes && options.merge_stderr) posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  else if (!getenv("QUIBRA_XTEST_VERBOSE")) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto env = env_with(display, options.env);
  // These pointers lead into env's strings, so env must stay unchanged until the spawn is done.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (pipes) {
    // The child has its own copies now. If ours stayed open, reading its output would never come
    // to an end.
    close(out[1]);
    close(in[0]);
  }
  if (rc != 0) {
    if (pipes) {
      close(out[0]);
      close(in[1]);
    }
    return c;
  }
  c.pid = pid;
  if (pipes) {
    c.out = out[0];
    c.in = in[1];
  }
  return c;
}

}  // namespace

// Buffered lines are served before the pipe is looked at, so they still arrive with a timeout of 0
// or after the child has gone. One deadline covers all the reads a line may take.
std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buffer.find('\n'); nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return line;
    }
    if (out < 0) return std::nullopt;
    pollfd p{out, POLLIN, 0};
    int r = poll(&p, 1, int(ms_left(deadline)));
    if (r <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = read(out, buf, sizeof buf);
    // End of output or an error closes the pipe; the next turn finds out < 0 and returns none. A
    // last piece without a newline stays in buffer and is not reported.
    if (n <= 0) {
      close(out);
      out = -1;
      continue;
    }
    buffer.append(buf, size_t(n));
  }
}

// Lines before the match are consumed and lost to later calls unless skipped collects them. The
// timeout covers the whole search, not each line.
std::optional<std::string> Child::wait_for(const std::string& prefix,
                                           std::chrono::milliseconds timeout,
                                           std::vector<std::string>* skipped) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (auto line = read_line(std::chrono::milliseconds(ms_left(deadline)))) {
    if (line->starts_with(prefix)) return line;
    if (skipped) skipped->push_back(*line);
  }
  return std::nullopt;
}

void Child::write_line(const std::string& line) {
  if (in < 0) return;
  std::string l = line + "\n";
  (void)!write(in, l.data(), l.size());
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
  if (pid <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // waitpid has no timeout of its own, so it is polled every 5 ms.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      // Once reaped, the number may be given to another process; clearing it keeps stop from
      // signalling that one.
      pid = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A child ended by SIGKILL, signal 9, gives 137.
      return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    if (r < 0 || ms_left(deadline) == 0) return std::nullopt;
    usleep(5000);
  }
}

void Child::stop() {
  // Exchanging with -1 lets stop run again, as the destructor does, without closing a descriptor
  // twice.
  if (in >= 0) close(std::exchange(in, -1));
  if (out >= 0) close(std::exchange(out, -1));
  if (pid > 0) {
    kill(pid, SIGTERM);
    // Give it a moment to go, then insist.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
}

XSession::XSession(int width, int height) {
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Xvfb picks a free display itself, but one that dies as it starts (the
  // machine's other tests start servers of their own meanwhile) gets another
  // try before the test is given up.
  for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
    // Made without close-on-exec, because Xvfb must inherit the write end under the very number
    // named on its command line.
    int fds[2];
    if (pipe2(fds, 0) != 0) {
      error_ = "pipe failed";
      return;
    }
    // Xvfb writes the display number it chose to -displayfd once it is ready.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb_ = spawn_with({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                        "-nolisten", "tcp", "-noreset", "+extension", "GLX"},
                       "", false);
    // With our copy closed, an Xvfb that dies early ends the read at once instead of after 60
    // seconds.
    close(fds[1]);
    // As the Child's out, the pipe is read by read_line and closed by stop like any other.
    xvfb_.out = fds[0];
    auto line = xvfb_.read_line(60s);
    if (line && !line->empty()) {
      // Xvfb writes only the number: "99" becomes ":99".
      display_ = ":" + *line;
      break;
    }
    // Asked before stop, which would reap the process and discard its status. 0 ms means a single
    // look.
    const std::optional<int> status = xvfb_.wait_exit(0ms);
    xvfb_.stop();
    error_ = "Xvfb did not start";
    if (status) error_ += " (exit status " + std::to_string(*status) + ")";
  }
  if (display_.empty()) return;
  // A failed earlier attempt may have left its message here.
  error_.clear();
  wm_ = spawn_with({"openbox", "--sm-disable"}, display_, false);
  if (!wait_for_window_manager(60s)) {
    error_ = "openbox did not start";
    return;
  }
  ok_ = true;
}

XSession::~XSession() {
  wm_.stop();
  xvfb_.stop();
}

// Waits until a property that window managers following the EWMH standard set on the root window
// appears. Windows opened earlier might be placed without the manager.
bool XSession::wait_for_window_manager(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    // xcb_connect returns a connection object even when it fails, and that has to be released too.
    xcb_disconnect(c);
    return false;
  }
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const char* name = "_NET_SUPPORTING_WM_CHECK";
  // The 0 has the server create the atom if needed, so the name is valid before openbox has used
  // it.
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  bool found = false;
  while (atom && !found && ms_left(deadline) > 0) {
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    found = r && xcb_get_property_value_length(r) > 0;
    free(r);
    if (!found) usleep(20000);
  }
  free(atom);
  xcb_disconnect(c);
  return found;
}

Child XSession::spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  return spawn_with(argv, display_, true, options);
}

// Passes the input, closes stdin so the command sees its end, collects stdout and then reaps the
// process. A failed start, a timeout, a signal or a non-zero exit status all give none, even if
// there was output.
std::optional<std::string> XSession::run(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds timeout,
                                         const std::string& input) {
  Child c = spawn_with(argv, display_, true);
  if (c.pid < 0) return std::nullopt;
  if (!input.empty()) (void)!write(c.in, input.data(), input.size());
  close(std::exchange(c.in, -1));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out;
  while (c.out >= 0 && ms_left(deadline) > 0) {
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, int(ms_left(deadline))) <= 0) break;
    char buf[4096];
    ssize_t n = read(c.out, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  int status = 0;
  for (;;) {
    pid_t r = waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) break;
    // Also reached when the reading above ran out of time; stop then ends the command.
    if (ms_left(deadline) == 0) {
      c.stop();
      return std::nullopt;
    }
    usleep(5000);
  }
  // Already reaped above, so the destructor must not signal this number.
  c.pid = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

namespace {

// Every folder temp_dir made, removed once more as the program ends: a
// fixture whose tear-down threw, or a child that wrote into the folder
// after it, would leave it otherwise.
std::mutex made_mutex;
// temp_dir calls this before it registers remove_made_dirs with atexit. Exit runs in reverse
// order, so the list is still alive when the handler reads it.
std::vector<std::string>& made_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

void remove_made_dirs() {
  std::vector<std::string> dirs;
  {
    // Only the copy is made under the lock; removing folders can take seconds.
    std::lock_guard lock(made_mutex);
    dirs = made_dirs();
  }
  for (const std::string& d : dirs) remove_tree(d);
}

// ctest kills a test that runs past its time outright, which would leave its
// folders and programs behind; QUIBRA_XTEST_DEADLINE (seconds, set a little
// under ctest's time) ends it first, tidily and failed.
void watch_deadline() {
  const char* env = std::getenv("QUIBRA_XTEST_DEADLINE");
  // An unset variable, 0 or text that is no number starts no watch.
  const int seconds = env ? std::atoi(env) : 0;
  if (seconds <= 0) return;
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::fprintf(stderr, "the test ran past %d s: its programs are stopped and its folders removed\n", seconds);
    remove_made_dirs();
    // The main thread may still be in the middle of a test, so exit handlers and static
    // destructors are skipped; that is why the folders are removed by hand just before.
    std::_Exit(1);
  }).detach();
}

}  // namespace

std::string temp_dir() {
  std::string t = (std::filesystem::temp_directory_path() / "quibra-xtest-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in t itself. The fallback "/tmp" is not recorded,
  // and remove_tree refuses it.
  if (!mkdtemp(t.data())) return "/tmp";
  std::lock_guard lock(made_mutex);
  // The list only grows, so the exit handler and the deadline thread are set up once, with the
  // first folder.
  if (made_dirs().empty()) {
    std::atexit(remove_made_dirs);
    watch_deadline();
  }
  made_dirs().push_back(t);
  return t;
}

void stop_strays(const std::string& dir) {
  // Terminal hosts and programs started through quibc are not our children;
  // they carry the folder in their environment (runtime or profile folder).
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t pid = std::stoi(name);
    // This process and its parent may carry the folder in their own environment and must survive.
    if (pid == getpid() || pid == getppid()) continue;
    std::ifstream f(entry.path() / "environ", std::ios::binary);
    // Entries in environ end in a zero byte, not a newline. A process whose file cannot be read
    // yields none and is passed over.
    for (std::string var; std::getline(f, var, '\0');) {
      const auto eq = var.find('=');
      if (eq == std::string::npos) continue;
      const std::string_view value = std::string_view(var).substr(eq + 1);
      // The added slash keeps to whole names: /tmp/a matches /tmp/a/run but not /tmp/ab.
      if (value == dir || value.starts_with(dir + "/")) {
        kill(pid, SIGKILL);
        break;
      }
    }
  }
}

void remove_tree(const std::string& dir) {
  // temp_dir may have fallen back to /tmp, which is shared and must never be emptied.
  if (dir.empty() || dir == "/tmp") return;
  stop_strays(dir);
  // A program that is still ending may add a file while the folder goes.
  std::error_code ec;
  for (int pass = 0; pass < 150; ++pass, usleep(20000)) {
    std::filesystem::remove_all(dir, ec);
    if (!ec && !std::filesystem::exists(dir, ec)) return;
  }
}

std::optional<Placed> parse_placed(const std::optional<std::string>& line, size_t skip) {
  // The length check comes first because substr throws when skip lies past the end.
  if (!line || line->size() < skip) return std::nullopt;
  std::istringstream in(line->substr(skip));
  Placed r;
  in >> r.xid >> r.x >> r.y >> r.w >> r.h;
  // The gallery prints 0 when its window has no X11 id, so that counts as no window.
  if (!in || r.xid == "0") return std::nullopt;
  return r;
}

std::optional<Pixels> load_png(const std::string& path) {
  int w = 0, h = 0, n = 0;
  // The 3 asks for RGB whatever the file holds, so there are w * h * 3 bytes; n receives the
  // file's own channel count and is not used.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!data) return std::nullopt;
  Pixels p{w, h, std::vector<uint8_t>(data, data + size_t(w) * h * 3)};
  stbi_image_free(data);
  return p;
}

size_t differing_pixels(const Pixels& a, const Pixels& b, int tolerance) {
  // The largest size_t, so images of different sizes fail any limit on the count.
  if (a.w != b.w || a.h != b.h) return size_t(-1);
  size_t n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    int d = 0;
    // The worst channel decides: 10,20,30 against 10,70,30 differs by 50, which counts at a
    // tolerance of 48 but not at 50.
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
    n += d > tolerance;
  }
  return n;
}

}  // namespace quibra::toolkit::xtest
