#pragma once
// Watching a repository's git folder, so that commits, checkouts and fetches
// made outside show as they happen, and the small probes a refs reread uses.
// The members are declared on `Repository`; this header brings what their
// callers need.
#include "core/repo/repository.h"
#include "core/vfs/folder_watch_hub.h"
#include "core/vfs/fswatch.h"
