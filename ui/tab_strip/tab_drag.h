#pragma once
// The application-wide drag of a tab is a value of the tab strip's state.
#include "ui/tab_strip/state.h"
