#pragma once
// A stream that knows what its file was as it was opened, from the open
// descriptor: a reader that needs the file's identity makes no second look
// by path for it.
#include "core/vfs/content.h"

namespace quibra::core::content {

class OpenedIdentity {
 public:
  virtual DiskIdentity opened_identity() const = 0;

 protected:
  ~OpenedIdentity() = default;
};

}  // namespace quibra::core::content
