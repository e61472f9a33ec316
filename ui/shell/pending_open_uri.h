#pragma once
// Links and files handed over by the operating system, waiting until a
// window can take them. Links wait for the next frame of any window; path
// lists for the pick window wait until the application is attached. Any
// thread may push; drain and attach run on the interface thread.
#include <filesystem>
#include <functional>
#include <vector>

#include "app/uri.h"
#include "toolkit/application.h"

namespace quibra::ui::pending_open_uri {

using PathList = std::vector<std::filesystem::path>;
// Opens the pick window offering the paths.
using PickOpener = std::function<void(PathList)>;

void push(app::QuibraURI link);
// Everything queued, in arrival order, leaving the queue empty.
std::vector<app::QuibraURI> drain();

// One delivery of files: to the pick window at once when the application is
// attached on this thread, else queued until it is.
void push_picks(PathList paths);
// Keeps the application and its pick opener for this thread (replacing an
// earlier one) and opens the pick window for each queued list, in order.
void attach(toolkit::Application& app, PickOpener open_pick);
// Forgets `app` when it is the one attached (it is going away).
void detach(toolkit::Application& app);
// The application attached on this thread; none before attach().
toolkit::Application* attached_app();

}  // namespace quibra::ui::pending_open_uri
