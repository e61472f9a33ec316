#pragma once
// The window's one live text editor: what it edits, its carets, the keys
// that wait for an edit's publication and the carets to restore per
// revision. A compare tab keeps a parked one while another tab is active.
#include "ui/editing/state.h"
