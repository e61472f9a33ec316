#include "base/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace quibra::base {

void invariant_failed(std::string_view message, std::source_location where) {
  std::fprintf(stderr, "invariant: %.*s (%s:%u)\n", static_cast<int>(message.size()), message.data(),
               where.file_name(), static_cast<unsigned>(where.line()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace quibra::base
