#pragma once
// A byte stream over bytes held in memory (a blob, a link's text, an
// inflated archive member).
#include <string>

#include "core/vfs/vfs.h"

namespace quibra::core::vfs {

ByteStreamBox memory_stream(std::string bytes);
// Over shared bytes, without copying them.
ByteStreamBox memory_stream(content::ContentBytes bytes);

}  // namespace quibra::core::vfs
