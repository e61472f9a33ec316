#include "app/outside_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace quibra::app::outside_program {
namespace {

// The child starts with every signal at its default and none blocked,
// whatever the starting thread has blocked.
struct Attributes {
  posix_spawnattr_t attr;
  Attributes() {
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~Attributes() { posix_spawnattr_destroy(&attr); }
};

struct Actions {
  posix_spawn_file_actions_t fa;
  Actions() { posix_spawn_file_actions_init(&fa); }
  ~Actions() { posix_spawn_file_actions_destroy(&fa); }
};

}  // namespace

base::IoResult<pid_t> start_reaped(const Start& start) {
  std::vector<std::string> words{start.program};
  words.insert(words.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Attributes attributes;
  Actions actions;
  if (start.folder) posix_spawn_file_actions_addchdir_np(&actions.fa, start.folder->c_str());
  if (start.null_streams) {
    posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions.fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions.fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  // A program named with a "/" is taken as a path, any other looked up on PATH.
  if (const int err = ::posix_spawnp(&pid, start.program.c_str(), &actions.fa, &attributes.attr, argv.data(), environ);
      err != 0)
    return std::unexpected(base::IoError{base::kind_of_errno(err), base::errno_text(err)});
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace quibra::app::outside_program
