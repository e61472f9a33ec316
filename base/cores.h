#pragma once

namespace quibra::base {

// The cores the process may run on, which is fewer than the machine's when
// it is pinned (taskset, a container's cpuset).
unsigned usable_cores();

}  // namespace quibra::base
