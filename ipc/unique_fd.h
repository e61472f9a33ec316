#pragma once
#include "base/unique_fd.h"

namespace quibra::ipc {

using UniqueFd = base::UniqueFd;

}  // namespace quibra::ipc
