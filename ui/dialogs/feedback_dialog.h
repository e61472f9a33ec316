#pragma once
// What the feedback dialog offers outside the window's root view.
#include <string>

#include "ui/dialogs/state.h"

namespace quibra::ui::feedback_dialog {

// A service that sends to the host, key and certificate authority named by
// the file's first three lines: the window tests' own server. The build's
// service when the file cannot be read.
FeedbackService service_from_test_file(const std::string& path);

}  // namespace quibra::ui::feedback_dialog
