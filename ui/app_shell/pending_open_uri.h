#pragma once
// Links handed over by the operating system, waiting for the next frame of
// any window. Process-wide; any thread may push.
#include <vector>

#include "app/uri.h"

namespace quibra::ui::pending_open_uri {

void push(app::QuibraURI link);
std::vector<app::QuibraURI> take_all();

}  // namespace quibra::ui::pending_open_uri
