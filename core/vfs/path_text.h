#pragma once
// A folder's path text and a name in it, as the local walk and the scan's
// path store both build them: the two must give the same bytes.
#include <string>
#include <string_view>

namespace quibra::core::vfs {

inline void append_name(std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += name;
}

}  // namespace quibra::core::vfs
