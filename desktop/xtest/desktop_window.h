#pragma once
// What the desktop program's window tests share: the program started under
// Xvfb with openbox in a fresh profile, found by its process id, driven by
// xdotool and read through its element dump and screenshots.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include <sstream>

#include "base/json.h"
#include "toolkit/xtest/harness.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {

namespace fs = std::filesystem;

// A file's bytes as they are on disk; empty when it cannot be read.
inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Element {
  std::string path;
  int x = 0, y = 0, w = 0, h = 0;
  // A control's test-jig probe key and facts, when the program attached them.
  std::optional<base::json::Value> note;
};

// The hang guard of every wait on the program: under load a frame can take
// seconds, and a wait that is met returns at once.
inline constexpr std::chrono::seconds kPatience{60};

// Polls `done` every 50 ms until it holds; false once `timeout` passed.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    usleep(50000);
  }
}

// Stops a program started under `dbus-run-session`: the session ends its
// bus only once its program ends, so the program goes first, or the bus
// outlives the test.
inline void stop_session(Child& session) {
  if (session.pid > 0) {
    const std::string pid = std::to_string(session.pid);
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    for (pid_t child; children >> child;) kill(child, SIGTERM);
  }
  session.stop();
}

// The number of the frame a dump file holds; 0 before the first. The dump
// opens with it, and waits read it many times a second: the rest of the
// file, a hundred kilobytes and more, is not read.
inline int frame_in(const std::string& file) {
  std::ifstream f(file);
  char head[64] = {};
  f.read(head, sizeof head - 1);
  const char* at = std::strstr(head, "\"frame\":");
  return at ? std::atoi(at + 8) : 0;
}

// The id of process `pid`'s visible window titled "… Quibra" once it maps.
// A search can fail outright while other windows come and go (the one of a
// program just stopped, say); it is run again.
inline std::optional<std::string> window_of(XSession& x, pid_t pid) {
  std::optional<std::string> found;
  eventually([&] {
    found = x.run({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid), "--name", "Quibra$"},
                  kPatience);
    return found && !found->empty();
  });
  if (!found || found->empty()) return std::nullopt;
  return found->substr(0, found->find('\n'));
}

// Two equal screenshots of window `xid` 100 ms apart, or the last of 40.
inline std::optional<Pixels> still_shot(XSession& x, const std::string& xid, const std::string& png) {
  std::optional<Pixels> shot, previous;
  for (int i = 0; i < 40; ++i) {
    if (!x.run({"import", "-window", xid, "png:" + png}, 60s)) return std::nullopt;
    shot = load_png(png);
    if (!shot) return std::nullopt;
    if (previous && differing_pixels(*shot, *previous, 0) == 0) break;
    previous = shot;
    usleep(100000);
  }
  return shot;
}

// A still picture with no frame drawn from before it until 700 ms after,
// `frame` reading the program's frame number. A still picture may yet
// change once: the overview map holds a late build back for its rebuild
// interval (500 ms), then draws one more frame; and the dump counts a frame
// before its pixels reach the screen.
inline std::optional<Pixels> settled_shot(XSession& x, const std::string& xid, const std::string& png,
                                          const std::function<int()>& frame) {
  std::optional<Pixels> shot;
  for (int round = 0; round < 3; ++round) {
    const int before = frame();
    shot = still_shot(x, xid, png);
    if (!shot) return std::nullopt;
    usleep(700000);
    if (frame() == before) break;
  }
  return shot;
}

// The screenshot against the stored reference `name` (channel tolerance
// 48, under 0.5 % of the pixels off); QUIBRA_UPDATE_REFERENCE stores it.
inline void expect_as_stored(const std::string& png, const std::string& name) {
  const std::string reference = std::string(QUIBRA_SOURCE_DIR) + "/desktop/testdata/" + name;
  if (getenv("QUIBRA_UPDATE_REFERENCE")) {
    fs::copy_file(png, reference, fs::copy_options::overwrite_existing);
    return;
  }
  auto shot = load_png(png);
  auto want = load_png(reference);
  ASSERT_TRUE(shot);
  ASSERT_TRUE(want) << "no reference image " << name;
  ASSERT_EQ(shot->w, want->w);
  ASSERT_EQ(shot->h, want->h);
  const size_t bad = differing_pixels(*shot, *want, 48);
  EXPECT_LT(bad, size_t(shot->w * shot->h) / 200) << bad << " pixels differ from " << name;
  if (::testing::Test::HasFailure())
    fs::copy_file(png, "/tmp/quibra-failed-" + name, fs::copy_options::overwrite_existing);
}

// The size and modified columns show the files' times, which are the
// test run's own: a stored screenshot could never match them. The program
// starts with both hidden unless the test's settings name them.
inline void columns_hidden_unless_asked(const std::string& settings_path) {
  auto doc = base::json::parse(file_text(settings_path));
  if (!doc || doc->kind() != base::json::Kind::Object) return;
  base::json::Value out = base::json::Value::object();
  base::json::Value editor = base::json::Value::object();
  for (const base::json::Member& m : doc->members())
    if (m.key != "editor") out.add(m.key, m.value);
  if (const base::json::Value* e = doc->find("editor"); e && e->kind() == base::json::Kind::Object)
    for (const base::json::Member& m : e->members()) editor.add(m.key, m.value);
  for (const char* key : {"show_size_column", "show_modified_column"})
    if (!editor.find(key)) editor.add(key, false);
  out.add("editor", std::move(editor));
  std::ofstream(settings_path, std::ios::trunc) << base::json::write(out) << "\n";
}

class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    dir = temp_dir();
    // Beside the compared files, the dump's writes would be disk events of
    // the session that watches their folder.
    fs::create_directories(dir + "/dumps");
    dump = dir + "/dumps/elements.json";
    fs::create_directories(dir + "/profile");
    std::ofstream(dir + "/profile/settings.json") << "{}\n";
    for (const char* side : {"left", "right", "third-left", "third-right"}) {
      fs::create_directories(dir + "/" + side);
      std::ofstream(dir + "/" + side + "/notes.txt") << side << "\n";
    }
  }
  void TearDown() override {
    program.stop();
    remove_tree(dir);
  }

  void start(std::vector<std::string> args, std::vector<std::string> env = {}) {
    columns_hidden_unless_asked(dir + "/profile/settings.json");
    args.insert(args.begin(), QUIBC_DESKTOP);
    env.push_back("QUIBC_PROFILE_DIR=" + dir + "/profile");
    env.push_back("QUIBRA_ELEMENT_DUMP=" + dump);
    // Each test's program is the primary of its own runtime folder.
    fs::create_directories(dir + "/run");
    env.push_back("XDG_RUNTIME_DIR=" + dir + "/run");
    // A restarted program must not be read through its predecessor's dumps.
    for (int n = 1; n <= 8; ++n) fs::remove(dump_of(n));
    parsed_.clear();
    program = x.spawn(args, {.env = env, .merge_stderr = true});
  }
  // The program with the jig reading requests from a FIFO of its own.
  void start_with_jig(std::vector<std::string> args, std::vector<std::string> env = {}) {
    fifo = dir + "/jig";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    env.push_back("QUIBRA_JIG_REQUESTS=" + fifo);
    start(std::move(args), std::move(env));
  }
  // The window manager replaced by one with no mouse bindings: a press
  // neither raises nor moves a window. It takes over in its own time, and
  // nothing tells the clients when.
  Child window_manager_without_mouse_bindings() {
    const std::string rc = dir + "/openbox-rc.xml";
    std::ofstream(rc) << R"(<?xml version="1.0"?>)"
                      << R"(<openbox_config xmlns="http://openbox.org/3.4/rc"><mouse/></openbox_config>)" << "\n";
    Child wm = x.spawn({"openbox", "--replace", "--sm-disable", "--config-file", rc});
    usleep(1000000);
    return wm;
  }
  // One jig line; the window draws a frame for it when asked to.
  void jig(const std::string& line, bool redraws = true) {
    const int before = dumped_frame();
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string text = line + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    if (redraws) {
      EXPECT_TRUE(frame_after(before)) << line;
    }
  }
  // The program with the jig on two folders (the fixture's own unless
  // named), its window once the comparison has its rows; none when either
  // does not come.
  std::optional<Placed> comparison_with_jig(std::vector<std::string> folders = {}) {
    start_with_jig(folders.empty() ? std::vector<std::string>{dir + "/left", dir + "/right"} : std::move(folders));
    auto w = find_window();
    if (!w || elements_with("aligned-body").empty()) return std::nullopt;
    return w;
  }
  // Every window's tabs as the jig reports them, one line each.
  std::string tabs_reported() {
    const std::string file = dir + "/tabs.txt";
    fs::remove(file);
    jig("tabs " + file, false);
    eventually([&] { return fs::exists(file); });
    std::ifstream f(file);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  // (X11 window, link) of each of the program's tabs, as the jig lists them.
  std::vector<std::pair<std::string, std::string>> tab_windows() {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream lines(tabs_reported());
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string xid, active, verdict, link;
      words >> xid >> active >> verdict;
      std::getline(words, link);
      out.emplace_back(xid, link.empty() ? link : link.substr(1));
    }
    return out;
  }
  // Whether the active tab's comparison comes to its verdict, as the jig
  // reports it: its scan and statuses are complete.
  bool compared() {
    return eventually([&] {
      std::istringstream lines(tabs_reported());
      for (std::string xid, active, verdict, link; lines >> xid >> active >> verdict && std::getline(lines, link);)
        if (active == "1") return verdict == "1" || verdict == "2";
      return false;
    });
  }
  // Whether `id` goes from the dump.
  bool gone(const std::string& id) {
    return eventually([&] {
      std::vector<Element> all = elements();
      return !all.empty() && !by_id(all, id);
    });
  }
  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    // "--sync" waits until the window manager grants the activation, for
    // ever if it never does: bounded, and asked again.
    if (args.size() > 1 && args[1] == "windowactivate") {
      args.insert(args.begin(), {"timeout", "10"});
      for (int i = 0; i < 3; ++i)
        if (x.run(args)) return true;
      return false;
    }
    return x.run(args).has_value();
  }
  // The program's window, found by its process id, with its placement.
  std::optional<Placed> find_window() {
    auto xid = window_of(x, program.pid);
    if (!xid) return std::nullopt;
    return placed(*xid);
  }
  // A window of the program with its placement.
  std::optional<Placed> placed(const std::string& xid) {
    Placed p;
    p.xid = xid;
    std::optional<std::string> geometry;
    if (!eventually([&] { return (geometry = x.run({"xdotool", "getwindowgeometry", "--shell", p.xid})).has_value(); }))
      return std::nullopt;
    std::istringstream lines(*geometry);
    for (std::string line; std::getline(lines, line);) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq);
      int v = std::atoi(line.c_str() + eq + 1);
      if (key == "X") p.x = v;
      if (key == "Y") p.y = v;
      if (key == "WIDTH") p.w = v;
      if (key == "HEIGHT") p.h = v;
    }
    return p;
  }
  // The last frame's elements, once a frame was written.
  std::vector<Element> elements() { return elements_in(dump); }
  // The dump of the n-th window to draw: the first writes `dump`, the
  // second "elements-2.json" beside it.
  std::string dump_of(int n) const { return n == 1 ? dump : dir + "/dumps/elements-" + std::to_string(n) + ".json"; }
  std::vector<Element> elements_in(const std::string& file) {
    std::vector<Element> out;
    eventually([&] {
      out = elements_now(file);
      return !out.empty();
    });
    return out;
  }
  // A dump file's elements as they are now; empty before its first frame.
  // A frame already read is not parsed again.
  std::vector<Element> elements_now(const std::string& file) {
    auto& [frame, all] = parsed_[file];
    const int now = frame_in(file);
    if (now == 0) return {};
    if (now != frame)
      if (auto read = read_dump(file)) std::tie(frame, all) = std::move(*read);
    return all;
  }
  // One reading of a dump file: its frame number and elements.
  static std::optional<std::pair<int, std::vector<Element>>> read_dump(const std::string& file) {
    std::ifstream f(file);
    std::string body((std::istreambuf_iterator<char>(f)), {});
    auto doc = base::json::parse(body);
    if (!doc) return std::nullopt;
    std::vector<Element> out;
    if (const auto* list = doc->find("elements"))
      for (const auto& e : list->items()) {
        auto num = [&](const char* k) { return int(e.find(k)->as_f32().value_or(0)); };
        const base::json::Value* note = e.find("note");
        out.push_back({e.find("path")->text(), num("x"), num("y"), num("width"), num("height"),
                       note ? std::optional(*note) : std::nullopt});
      }
    const auto* n = doc->find("frame");
    return std::pair{n ? int(n->as_u64().value_or(0)) : 0, std::move(out)};
  }
  // The number of the frame the dump holds; 0 before the first.
  int dumped_frame() { return frame_in(dump); }
  // Whether a frame later than `seen` is drawn before the timeout.
  // What another program reads from the clipboard.
  std::string clipboard() {
    return x.run({"xclip", "-o", "-selection", "clipboard"}, std::chrono::seconds(60)).value_or("<none>");
  }
  // The clipboard once it holds `want`, or what it held last after 4 s.
  std::string clipboard_when(const std::string& want) {
    std::string seen;
    for (int i = 0; i < 40 && seen != want; ++i) {
      seen = clipboard();
      if (seen != want) usleep(100000);
    }
    return seen;
  }
  bool frame_after(int seen, std::chrono::milliseconds timeout = kPatience) {
    return eventually([&] { return dumped_frame() > seen; }, timeout);
  }
  // Whether the window comes to rest: no frame drawn for `quiet`. A wheel
  // notch's glide draws frame after frame until it arrives.
  bool at_rest(std::chrono::milliseconds quiet = 1s) {
    int frame = dumped_frame();
    auto since = std::chrono::steady_clock::now();
    return eventually([&] {
      const int now = dumped_frame();
      if (now != frame) {
        frame = now;
        since = std::chrono::steady_clock::now();
        return false;
      }
      return std::chrono::steady_clock::now() - since >= quiet;
    });
  }
  static const Element* by_id(const std::vector<Element>& all, const std::string& id) {
    for (const Element& e : all)
      if (e.path == id || e.path.ends_with("/" + id)) return &e;
    return nullptr;
  }
  // The tabs of the strip or the side list, in the order they are drawn.
  static std::vector<const Element*> tab_rows(const std::vector<Element>& all) {
    std::vector<const Element*> out;
    for (const Element& e : all)
      if (std::string_view(e.path).substr(e.path.rfind('/') + 1).starts_with("tab-row[")) out.push_back(&e);
    return out;
  }
  // Lines of the program's output until it ends (or the timeout).
  std::string output_until_exit(std::optional<int>& status, std::chrono::milliseconds timeout) {
    std::string all;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      auto line = program.read_line(200ms);
      if (line) all += *line + "\n";
      status = program.wait_exit(0ms);
      if (status) break;
    }
    while (auto line = program.read_line(100ms)) all += *line + "\n";
    return all;
  }
  // The first dump of a frame for which `ok` holds; empty when none comes.
  std::vector<Element> dump_when(const std::function<bool(const std::vector<Element>&)>& ok) {
    std::vector<Element> all;
    if (eventually([&] {
          all = elements_once();
          return !all.empty() && ok(all);
        }))
      return all;
    return {};
  }
  // The dump as it is now; empty before the first frame.
  std::vector<Element> elements_once() { return elements_now(dump); }
  std::optional<Pixels> settled_shot(const Placed& w, const std::string& png) {
    return xtest::settled_shot(x, w.xid, png, [this] { return dumped_frame(); });
  }
  std::optional<Pixels> still_shot(const Placed& w, const std::string& png) { return xtest::still_shot(x, w.xid, png); }

  // The pick window: the program's visible window that is not the main one: the pick window
  // is the small one (500 by 249 at zoom 1).
  std::optional<Placed> pick_window() {
    std::optional<Placed> found;
    eventually([&] {
      auto ids = x.run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid), "--name", "Quibra$"});
      if (!ids) return false;
      std::istringstream lines(*ids);
      for (std::string xid; std::getline(lines, xid);)
        if (auto p = placed(xid); p && p->w == 500 && p->h == 249) {
          found = p;
          return true;
        }
      return false;
    });
    return found;
  }
  bool pick_window_gone() {
    return eventually([&] {
      auto ids = x.run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid), "--name", "Quibra$"});
      if (!ids) return false;
      std::istringstream lines(*ids);
      for (std::string xid; std::getline(lines, xid);)
        if (auto p = placed(xid); p && p->w == 500) return false;
      return true;
    });
  }
  // The dump file of the window that draws the pick panel.
  std::string pick_dump() {
    std::string file;
    eventually([&] {
      // The newest window to draw it: a closed one's dump stays behind.
      for (int n = 8; n >= 1; --n)
        if (by_id(elements_now(dump_of(n)), "pick-panel")) {
          file = dump_of(n);
          return true;
        }
      return false;
    });
    return file;
  }
  // The pick window's dump once `ok` holds for it.
  std::vector<Element> pick_elements_when(const std::function<bool(const std::vector<Element>&)>& ok) {
    std::vector<Element> all;
    eventually([&] {
      const std::string file = pick_dump();
      all = file.empty() ? std::vector<Element>{} : elements_now(file);
      return !all.empty() && ok(all);
    });
    return all;
  }
  // A click on the element `id` once the dump holds it, the pointer first
  // taken away (a synced move to where it already is never ends), and the
  // frame after it.
  bool press_in(const Placed& w, const std::string& id) {
    const auto all = elements_with(id);
    const Element* e = by_id(all, id);
    if (!e) return false;
    const int before = dumped_frame();
    xdotool({"mousemove", std::to_string(w.x + w.w / 2), std::to_string(w.y + w.h - 4)});
    usleep(50000);
    const bool clicked = click(w, *e);
    const bool drawn = frame_after(before);
    EXPECT_TRUE(clicked) << id;
    EXPECT_TRUE(drawn) << id;
    return clicked && drawn;
  }
  // A left click in the middle of an element of the window.
  bool click(const Placed& w, const Element& e) {
    return xdotool({"mousemove", "--sync", std::to_string(w.x + e.x + e.w / 2), std::to_string(w.y + e.y + e.h / 2)}) &&
           xdotool({"click", "1"});
  }
  // The dump once it holds `id`; empty when it never does.
  std::vector<Element> elements_with(const std::string& id) {
    return dump_when([&](const std::vector<Element>& all) { return by_id(all, id) != nullptr; });
  }
  // Two folders with the same files, under a default profile that shows
  // differences only.
  void identical_folders(const std::string& theme, double scale = 1) {
    for (const char* side : {"same-left", "same-right"}) {
      fs::create_directories(dir + "/" + side + "/docs");
      std::ofstream(dir + "/" + side + "/a.txt") << "one\ntwo\n";
      std::ofstream(dir + "/" + side + "/docs/b.md") << "# b\n";
    }
    std::ofstream(dir + "/profile/settings.json")
        << R"({"theme": {"selected": ")" << theme << R"("}, "font": {"scale": )" << scale
        << R"(}, "profiles": [{"id": 100, "name": "differences", "matching_items": "differences_only"}],)"
        << R"( "default_profile": 100})" << "\n";
  }

  XSession x{1400, 900};
  std::string dir, dump, fifo;
  Child program;

 private:
  // Each dump file's last parsed frame number and elements.
  std::map<std::string, std::pair<int, std::vector<Element>>> parsed_;
};

// The colour of one pixel of a screenshot, as "#rrggbb".
inline std::string pixel(const Pixels& shot, int x, int y) {
  const uint8_t* p = &shot.rgb[(size_t(y) * shot.w + x) * 3];
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
  return text;
}


// The body's own rows and run rows, top to bottom.
inline std::vector<Element> body_rows(const std::vector<Element>& all) {
  std::vector<Element> rows;
  for (const Element& e : all) {
    const std::string parent = "/aligned-body/";
    const auto at = e.path.rfind(parent);
    if (at == std::string::npos) continue;
    const std::string_view own = std::string_view(e.path).substr(at + parent.size());
    if ((own.starts_with("aligned-row[") || own.starts_with("aligned-run[")) && own.find('/') == own.npos)
      rows.push_back(e);
  }
  std::ranges::sort(rows, {}, &Element::y);
  return rows;
}

// Threads of a process whose system name is `name`.
inline int threads_named(pid_t pid, const std::string& name) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream f(task.path() / "comm");
    std::string comm;
    std::getline(f, comm);
    n += comm == name;
  }
  return n;
}

// The n of the last "name[n]" of a path, or none.
inline std::optional<uint64_t> index_of(const std::string& path, const std::string& name) {
  const size_t at = path.rfind(name + "[");
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(path.c_str() + at + name.size() + 1, nullptr, 10);
}

// A side of a header row: its half, empty side or pointer cell.
inline const Element* half_of(const std::vector<Element>& all, const Element& row, int side) {
  const uint64_t n = *index_of(row.path, "aligned-row");
  for (const char* name : {"aligned-half", "aligned-empty", "aligned-pointer"}) {
    const std::string want = row.path + "/" + name + "[" + std::to_string(side + 2 * n) + "]";
    for (const Element& e : all)
      if (e.path == want) return &e;
  }
  return nullptr;
}

// The header rows of the body whose side `side` holds no item.
inline std::vector<Element> rows_empty_on(const std::vector<Element>& all, int side) {
  std::vector<Element> out;
  for (const Element& row : body_rows(all)) {
    if (!row.path.ends_with("]") || !index_of(row.path, "aligned-row")) continue;
    const Element* h = half_of(all, row, side);
    if (h && h->path.find("/aligned-empty[") != std::string::npos) out.push_back(row);
  }
  return out;
}

// Rows drawn from the body's top, each where the last one ends.
inline void expect_stacked(const std::vector<Element>& rows, const Element& body) {
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().y, body.y);
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].y, rows[i - 1].y + rows[i - 1].h) << rows[i].path;
    EXPECT_EQ(rows[i].x, body.x) << rows[i].path;
  }
  // The row after the last whole one is drawn too, for a scroll between rows.
  EXPECT_LT(rows.back().y, body.y + body.h + rows.back().h);
}

}  // namespace quibra::toolkit::xtest
