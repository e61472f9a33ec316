#pragma once
// Asking the user for one file or folder in the desktop's own chooser. The
// answer arrives later, on the interface thread; a window closed meanwhile
// hears nothing of it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <variant>

#include "base/io_error.h"
#include "toolkit/entity.h"
#include "toolkit/executor.h"
#include "toolkit/native/native_services.h"

namespace quibra::ui {

class UiRoot;

// What the chooser answered: nothing (cancelled, or gone without an
// answer), the first chosen path, or the chooser's failure.
struct PathPromptOutcome {
  std::variant<std::monostate, std::filesystem::path, base::IoError> value;

  const std::filesystem::path* path() const { return std::get_if<std::filesystem::path>(&value); }
  const base::IoError* error() const { return std::get_if<base::IoError>(&value); }
  bool nothing() const { return std::holds_alternative<std::monostate>(value); }
};

namespace path_dialog {

struct PromptOptions {
  bool files = false;
  bool folders = true;
  std::string label;  // the chooser's title and its confirm button
};

// A chooser's answer: the chosen paths, none when the user cancelled, or
// the chooser's failure.
using PickAnswer = base::IoResult<std::optional<std::vector<std::filesystem::path>>>;
// The answer turned into an outcome.
PathPromptOutcome outcome_of(PickAnswer answer);

namespace native {

// Starts the chooser at once; the receiver holds the outcome when it
// answers, and closes empty when the chooser goes without one.
toolkit::OneshotReceiver<PathPromptOutcome> prompt(toolkit::NativeServices& services, const PromptOptions& options);

}  // namespace native

// Runs `then` with the outcome on the thread the chooser answers on (the
// interface thread), while the root view is still there.
void when_answered(toolkit::OneshotReceiver<PathPromptOutcome> pending, toolkit::WeakEntity<UiRoot> root,
                   std::function<void(UiRoot&, PathPromptOutcome)> then);

}  // namespace path_dialog
}  // namespace quibra::ui
