/*
 * Starts a program from a vector of words with posix_spawnp, then gives its process id both to the
 * caller and to a detached thread that waits for it.
 */
#include "app/outside_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "base/spawn.h"

extern char** environ;

namespace quibra::app::outside_program {

base::IoResult<pid_t> start_reaped(const Start& start) {
  std::vector<std::string> words{start.program};
  words.insert(words.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv;
  // These pointers reach into `words`, which must stay unchanged until the spawn call returns.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  base::SpawnAttributes attributes;
  base::SpawnActions actions;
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
    // A signal can interrupt the wait; without the retry the child would stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // Callers must not wait for this id: the thread does, and may already have finished.
  return pid;
}

}  // namespace quibra::app::outside_program
