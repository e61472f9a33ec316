#pragma once
namespace quibra::ui {
// An explorer tab's state. Not built yet.
struct ExplorerTabState {};
}  // namespace quibra::ui
