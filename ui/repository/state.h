#pragma once
namespace quibra::ui {
// A repository tab's state. Not built yet.
struct RepositoryTabState {};
}  // namespace quibra::ui
