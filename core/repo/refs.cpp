#include "core/repo/refs.h"

#include "core/repo/git_util.h"

namespace quibra::core::repo {

using namespace detail;

std::string short_branch(std::string_view name) {
  constexpr std::string_view kHeads = "refs/heads/";
  if (name.size() >= kHeads.size() && name.starts_with(kHeads)) name.remove_prefix(kHeads.size());
  return text_of(name);
}

}  // namespace quibra::core::repo
