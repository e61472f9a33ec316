#pragma once
// The platform on GTK 4: one undecorated GtkWindow with a GtkGLArea per
// toolkit window. On X11 window positions go through our own XCB
// connection, since GTK 4 neither reads nor sets them.
#include <memory>
#include <string>

#include "base/io_error.h"
#include "toolkit/platform.h"

namespace quibra::toolkit {

// Fails when no display can be opened.
base::IoResult<std::unique_ptr<Platform>> create_gtk_platform(const std::string& app_id);

}  // namespace quibra::toolkit
