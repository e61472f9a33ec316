/*
 * Counts the CPUs in the calling thread's affinity mask.
 */
#include "base/cores.h"

#include <sched.h>

#include <thread>

namespace quibra::base {

unsigned usable_cores() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  // Reached when the mask can't be read; may yield 0.
  return std::thread::hardware_concurrency();
}

}  // namespace quibra::base
