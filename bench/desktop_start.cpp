// Times the desktop program from exec to its first painted frame: the
// element dump is renamed into place once the first frame was built, laid
// out and painted, and an inotify watch of its folder sees that rename.
// One warm-up, then the timed runs; the last run then stays idle for a
// while, counting frames (renames) and the CPU time it takes.
// With "trace" last, one more run reports the stages the program traces:
// process start to main, platform set-up, settings and themes, the window
// with its root view, and GL set-up up to the first frame (build, layout
// and paint, which the program times itself).
//   desktop_start <quibc-desktop> <left> <right> [runs] [idle seconds] [trace]
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
  pid_t pid = -1;
  int watch = -1;
  int err = -1;  // the program's standard error, when traced
  fs::path dir;
};

fs::path fresh_dir() {
  char tmpl[] = "/tmp/quibra-start-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return tmpl;
}

// Waits for the next rename of the dump; false on timeout.
bool next_dump(int fd, int timeout_ms) {
  auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  alignas(inotify_event) char buf[4096];
  for (;;) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    for (ssize_t off = 0; off < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + off);
      if ((e->mask & IN_MOVED_TO) && e->len && std::strcmp(e->name, "elements.json") == 0) return true;
      off += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
}

Run start(const std::string& program, const std::string& left, const std::string& right, bool traced = false) {
  Run r;
  int pipe_fds[2] = {-1, -1};
  if (traced && pipe(pipe_fds) != 0) std::exit(2);
  r.dir = fresh_dir();
  fs::create_directories(r.dir / "profile");
  std::ofstream(r.dir / "profile" / "settings.json") << "{}\n";
  r.watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(r.watch, r.dir.c_str(), IN_MOVED_TO);
  std::string profile = (r.dir / "profile").string(), dump = (r.dir / "elements.json").string();
  r.pid = fork();
  if (r.pid == 0) {
    setenv("QUIBC_PROFILE_DIR", profile.c_str(), 1);
    setenv("QUIBRA_ELEMENT_DUMP", dump.c_str(), 1);
    setenv("QUIBC_JIG", "1", 1);
    if (traced) {
      setenv("QUIBRA_START_TRACE", "1", 1);
      dup2(pipe_fds[1], 2);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
    }
    execl(program.c_str(), program.c_str(), left.c_str(), right.c_str(), nullptr);
    _exit(127);
  }
  if (traced) {
    close(pipe_fds[1]);
    r.err = pipe_fds[0];
  }
  return r;
}

void stop(Run& r) {
  kill(r.pid, SIGTERM);
  waitpid(r.pid, nullptr, 0);
  close(r.watch);
  if (r.err >= 0) close(r.err);
  fs::remove_all(r.dir);
}

long cpu_ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string body((std::istreambuf_iterator<char>(f)), {});
  std::istringstream rest(body.substr(body.rfind(')') + 2));
  std::string field;
  long utime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) return utime + std::atol(field.c_str());
  }
  return 0;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = size_t(std::min<double>(double(v.size() - 1), p * double(v.size() - 1) + 0.5));
  return v[i];
}

// One traced run: the program's stage lines against the launcher's clock.
void trace_run(const std::string& program, const std::string& left, const std::string& right) {
  auto t0 = Clock::now();
  Run r = start(program, left, right, true);
  if (!next_dump(r.watch, 30000)) return stop(r);
  auto painted = Clock::now();
  std::string text;
  char buf[4096];
  for (auto until = Clock::now() + std::chrono::seconds(3);
       Clock::now() < until && text.find("first-frame-ms") == std::string::npos;) {
    pollfd p{r.err, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(r.err, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  stop(r);
  auto since = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); };
  double previous = 0;
  std::istringstream lines(text);
  std::printf("traced run (ms since exec, and the stage's own time):\n");
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag, stage, value;
    if (!(words >> tag >> stage >> value) || tag != "start-trace") continue;
    if (stage == "first-frame-ms") {
      std::printf("  first frame: build, layout and paint %s ms\n", value.c_str());
      continue;
    }
    double at = since(Clock::time_point(std::chrono::nanoseconds(std::atoll(value.c_str()))));
    std::printf("  %-22s %7.1f  (+%.1f)\n", stage.c_str(), at, at - previous);
    previous = at;
  }
  std::printf("  %-22s %7.1f  (+%.1f)\n", "first dump", since(painted), since(painted) - previous);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: desktop_start <quibc-desktop> <left> <right> [runs] [idle seconds]\n");
    return 2;
  }
  int runs = argc > 4 ? std::atoi(argv[4]) : 20;
  int idle_s = argc > 5 ? std::atoi(argv[5]) : 10;
  std::vector<double> ms;
  for (int i = -1; i < runs; ++i) {
    auto t0 = Clock::now();
    Run r = start(argv[1], argv[2], argv[3]);
    if (!next_dump(r.watch, 30000)) {
      std::fprintf(stderr, "desktop_start: no frame within 30 s\n");
      stop(r);
      return 1;
    }
    double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (i >= 0) ms.push_back(took);  // run -1 warms the caches
    if (i == runs - 1) {
      // Let the window settle, then count what an idle window costs.
      usleep(1000000);
      while (next_dump(r.watch, 0)) {
      }
      long before = cpu_ticks(r.pid);
      int frames = 0;
      auto until = Clock::now() + std::chrono::seconds(idle_s);
      while (Clock::now() < until)
        if (next_dump(r.watch, int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count())))
          ++frames;
      double cpu_ms = double(cpu_ticks(r.pid) - before) * 1000.0 / double(sysconf(_SC_CLK_TCK));
      std::printf("idle %d s: %d frames, %.0f ms CPU (%.2f %%)\n", idle_s, frames, cpu_ms,
                  cpu_ms / (idle_s * 10.0));
    }
    stop(r);
  }
  std::printf("exec to first frame, %d runs: median %.1f ms, p90 %.1f ms, min %.1f ms, max %.1f ms\n", runs,
              percentile(ms, 0.5), percentile(ms, 0.9), *std::min_element(ms.begin(), ms.end()),
              *std::max_element(ms.begin(), ms.end()));
  if (argc > 6 && std::string(argv[6]) == "trace") trace_run(argv[1], argv[2], argv[3]);
  return 0;
}
