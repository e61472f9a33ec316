/*
 * Keeps the themes of one folder in memory, reloads them when files change, and manages the app's
 * current theme. A watcher thread reads inotify events, waits for a pause and posts a reload to
 * the platform; reload_inner() then rebuilds the map, raises the generation and calls the
 * observers. The shared Inner has no lock: the thread works on its own copies of the descriptors
 * and reaches Inner only through a weak pointer inside the posted task. The functions in namespace
 * theme work apart from the registry and change the global by replacing it with a copy.
 */
#include "toolkit/theme/theme_registry.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "base/state_file.h"
#include "base/thread_name.h"

namespace quibra::toolkit {

namespace fs = std::filesystem;

struct ThemeRegistry::Inner {
  fs::path folder;
  Map themes;
  uint64_t generation = 0;
  std::vector<ThemeLoadProblem> problems;
  // Tokens only rise and are not reused, so cancelling an old subscription cannot remove a newer
  // observer.
  uint64_t next_token = 1;
  std::map<uint64_t, std::function<void()>> observers;

  int inotify_fd = -1;
  int stop_fd = -1;
  std::jthread thread;

  void tell() {
    // Calls go by a snapshot of tokens, in order of registration. An observer added during the
    // round waits for the next one.
    std::vector<uint64_t> tokens;
    for (auto& [t, cb] : observers) tokens.push_back(t);
    // An observer may end its own or another's registration.
    for (uint64_t t : tokens)
      if (auto it = observers.find(t); it != observers.end()) {
        // Copied because the callback may erase its own map entry, which would destroy the
        // function while it runs.
        auto f = it->second;
        f();
      }
  }

  // Signals, joins, then closes, in that order: closing first could leave the thread polling a
  // descriptor number already reused elsewhere. Works on a half-finished setup and can be called
  // repeatedly, as each step tests what exists.
  void stop_watch() {
    if (stop_fd >= 0) {
      uint64_t one = 1;
      (void)!::write(stop_fd, &one, sizeof one);
    }
    if (thread.joinable()) thread.join();
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
    inotify_fd = stop_fd = -1;
  }
};

namespace {

// Far above any real theme set: a larger file is skipped as a problem
// rather than read whole at every start.
constexpr uint64_t kMaxThemeFileBytes = 16ull << 20;

base::IoResult<std::string> read_file(const fs::path& p) { return base::state_file::read_bytes(p, kMaxThemeFileBytes); }

void reload_inner(ThemeRegistry::Inner& in);

// Whether an inotify record names something the registry reads.
bool concerns_themes(const inotify_event& e) {
  // Tested before the length, since these records carry no file name. After an overflow events are
  // lost, so any file may have changed.
  if (e.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) return true;
  if (e.len == 0) return false;
  // The name is padded with zero bytes up to e.len; building the view from the pointer stops at
  // the first one, so the suffix test sees the real end.
  std::string_view name(e.name);
  return name.ends_with(".json");
}

void watch_loop(int inotify_fd, int stop_fd, std::weak_ptr<ThemeRegistry::Inner> weak,
                Platform* platform) {
  alignas(inotify_event) char buf[8192];
  bool dirty = false;
  for (;;) {
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // Editors write a file in several steps; wait for a quiet moment before
    // reading, so one save gives one reload.
    int r = ::poll(fds, 2, dirty ? 60 : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (r == 0) {
      // Only the 60 ms wait can time out, so there is a change to report. Events at 0, 20 and 45
      // ms give one reload at about 105 ms, as each event restarts the wait.
      dirty = false;
      platform->post([weak] {
        // The registry may be gone by the time the loop gets here.
        if (auto inner = weak.lock()) reload_inner(*inner);
      });
      continue;
    }
    ssize_t n = ::read(inotify_fd, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t off = 0; off < n;) {
      auto* e = reinterpret_cast<const inotify_event*>(buf + off);
      if (concerns_themes(*e)) dirty = true;
      // Records vary in size: the fixed header plus e->len bytes of padded name.
      off += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
}

void reload_inner(ThemeRegistry::Inner& in) {
  ThemeRegistry::Map fresh;
  std::vector<ThemeLoadProblem> problems;
  std::vector<fs::path> files;
  std::error_code ec;
  if (!in.folder.empty()) {
    for (fs::directory_iterator it(in.folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code fec;
      // is_regular_file follows links, so a link to a theme file counts.
      if (it->path().extension() == ".json" && fs::is_regular_file(it->path(), fec))
        files.push_back(it->path());
    }
  }
  // Directory order is unspecified, so sorting makes clashes predictable: if a.json and b.json
  // both define a theme of one name, b.json's is kept.
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    auto bytes = read_file(f);
    if (!bytes) {
      problems.push_back({f, bytes.error()});
      continue;
    }
    auto set = parse_theme_set(*bytes);
    if (!set) {
      problems.push_back({f, set.error()});
      continue;
    }
    for (auto& t : set->themes) {
      // Copied first because t is moved from in the same call, where the order of evaluating
      // arguments is not fixed.
      std::string name = t.name;
      fresh.insert_or_assign(std::move(name), std::make_shared<const ThemeConfig>(std::move(t)));
    }
  }
  // Replaces the map whole, so themes whose files are gone disappear, as do those added by
  // insert(). Configs still held elsewhere live on through their shared pointers. Observers are
  // told last, when map, problems and generation already agree.
  in.themes = std::move(fresh);
  in.problems = std::move(problems);
  ++in.generation;
  in.tell();
}

}  // namespace

ThemeRegistry::ThemeRegistry() : inner_(std::make_shared<Inner>()) {}

ThemeRegistry::ThemeRegistry(fs::path folder) : ThemeRegistry() { inner_->folder = std::move(folder); }

// The loop wakes for stop_fd, not for the jthread's own stop request, so the signal has to be sent
// before the thread member is destroyed and joined.
ThemeRegistry::~ThemeRegistry() { inner_->stop_watch(); }

const fs::path& ThemeRegistry::folder() const { return inner_->folder; }

std::vector<ThemeLoadProblem> ThemeRegistry::reload() {
  reload_inner(*inner_);
  return inner_->problems;
}

// The theme must not be null. It replaces one of the same name and lasts until the next reload.
void ThemeRegistry::insert(std::shared_ptr<const ThemeConfig> theme) {
  std::string name = theme->name;
  inner_->themes.insert_or_assign(std::move(name), std::move(theme));
  ++inner_->generation;
  inner_->tell();
}

const ThemeRegistry::Map& ThemeRegistry::themes() const { return inner_->themes; }

std::shared_ptr<const ThemeConfig> ThemeRegistry::find(std::string_view name) const {
  auto it = inner_->themes.find(name);
  return it == inner_->themes.end() ? nullptr : it->second;
}

uint64_t ThemeRegistry::generation() const { return inner_->generation; }

const std::vector<ThemeLoadProblem>& ThemeRegistry::problems() const { return inner_->problems; }

base::IoResult<void> ThemeRegistry::watch(Platform& platform) {
  // Ends an earlier watch first, so calling again moves to the current folder without leaking
  // descriptors or a second thread.
  unwatch();
  Inner& in = *inner_;
  in.inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (in.inotify_fd < 0) return base::errno_error("inotify");
  // Covers files written in place, and those written under another name and then renamed over the
  // old one. IN_CREATE catches new links, which are never written to.
  uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;
  if (inotify_add_watch(in.inotify_fd, in.folder.c_str(), mask) < 0) {
    // The error is taken before close(), which may overwrite errno.
    auto err = base::errno_error(in.folder.string());
    ::close(in.inotify_fd);
    in.inotify_fd = -1;
    return err;
  }
  in.stop_fd = eventfd(0, EFD_CLOEXEC);
  if (in.stop_fd < 0) {
    auto err = base::errno_error("eventfd");
    in.stop_watch();
    return err;
  }
  // The platform is captured as a plain pointer and must outlive the watch. The weak pointer keeps
  // the thread from extending the registry's life.
  auto t = base::start_thread("quibra-theme-watch",
                              [ifd = in.inotify_fd, sfd = in.stop_fd, weak = std::weak_ptr<Inner>(inner_),
                               p = &platform] { watch_loop(ifd, sfd, weak, p); });
  if (!t) {
    in.stop_watch();
    return std::unexpected(t.error());
  }
  in.thread = std::move(*t);
  return {};
}

void ThemeRegistry::unwatch() { inner_->stop_watch(); }

Subscription ThemeRegistry::observe(std::function<void()> callback) {
  uint64_t token = inner_->next_token++;
  inner_->observers.emplace(token, std::move(callback));
  std::weak_ptr<Inner> weak = inner_;
  // Holds the state weakly, so a subscription that outlasts the registry ends without doing
  // anything.
  return Subscription([weak, token] {
    if (auto in = weak.lock()) in->observers.erase(token);
  });
}

namespace theme {

namespace {

GlobalTheme& mutable_global(App& app) {
  if (!app.global<GlobalTheme>()) app.set_global(GlobalTheme{});
  return *app.global<GlobalTheme>();
}

// Replaces the global with a changed copy, so observers hear of it.
template <class F>
void change(App& app, F&& f) {
  GlobalTheme g = mutable_global(app);
  f(g);
  app.set_global(std::move(g));
}

// Rebuilds active entirely from the chosen config, so callers set the mode and the config first.
void resolve(GlobalTheme& g) { g.active = Theme::from_config(g.active_config()); }

}  // namespace

const GlobalTheme& global(App& app) { return mutable_global(app); }

void apply_config(App& app, std::shared_ptr<const ThemeConfig> config) {
  if (!config) return;
  change(app, [&](GlobalTheme& g) {
    g.syntax = SyntaxTheme::for_config(*config);
    (config->mode == ThemeMode::Dark ? g.dark : g.light) = config;
    g.mode = config->mode;
    resolve(g);
  });
}

void set_mode(App& app, ThemeMode mode) {
  change(app, [&](GlobalTheme& g) {
    g.mode = mode;
    resolve(g);
  });
}

void set_syntax(App& app, std::shared_ptr<const SyntaxTheme> syntax) {
  if (!syntax) return;
  change(app, [&](GlobalTheme& g) { g.syntax = std::move(syntax); });
}

// Returns false without replacing the global when both sizes already match, so observers are not
// called for nothing. The sizes go into active alone, and the next resolve() takes them from the
// config again.
bool set_text_sizes(App& app, float text_size, float mono_text_size) {
  const GlobalTheme& now = global(app);
  if (now.active.font_size == text_size && now.active.mono_font_size == mono_text_size) return false;
  change(app, [&](GlobalTheme& g) {
    g.active.font_size = text_size;
    g.active.mono_font_size = mono_text_size;
  });
  return true;
}

ThemeMode mode_for(Appearance appearance) {
  return appearance == Appearance::Dark ? ThemeMode::Dark : ThemeMode::Light;
}

}  // namespace theme

}  // namespace quibra::toolkit
