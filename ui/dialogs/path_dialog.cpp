/*
 * Asks the native services for one path and turns the answer into an outcome for the root view:
 * the services' callback sends what outcome_of makes of the paths into a oneshot, and
 * when_answered takes it from the receiver and hands it on if the root can still be upgraded.
 */
#include "ui/dialogs/path_dialog.h"

#include <memory>
#include <utility>

#include "ui/frame/ui_root.h"

namespace quibra::ui::path_dialog {

PathPromptOutcome outcome_of(PickAnswer answer) {
  if (!answer) return {std::move(answer.error())};
  if (!*answer || (*answer)->empty()) return {};
  // One path was asked for; a chooser that gives more has the first count.
  return {std::move((*answer)->front())};
}

namespace native {

toolkit::OneshotReceiver<PathPromptOutcome> prompt(toolkit::NativeServices& services, const PromptOptions& options) {
  auto [tx, rx] = toolkit::oneshot<PathPromptOutcome>();
  toolkit::PickOptions pick;
  // Folders are picked only when files are not wanted: asking for both, or for neither, opens the
  // file chooser.
  pick.kind = options.folders && !options.files ? toolkit::PickOptions::Kind::OpenFolders
                                                : toolkit::PickOptions::Kind::OpenFiles;
  pick.title = options.label;
  pick.accept_label = options.label;
  pick.multiple = false;
  // Dropped unanswered, the sender closes the receiver empty.
  auto sender = std::make_shared<toolkit::OneshotSender<PathPromptOutcome>>(std::move(tx));
  services.pick_paths(pick, [sender](std::optional<std::vector<std::filesystem::path>> paths) {
    sender->send(outcome_of(std::move(paths)));
  });
  return rx;
}

}  // namespace native

void when_answered(toolkit::OneshotReceiver<PathPromptOutcome> pending, toolkit::WeakEntity<UiRoot> root,
                   std::function<void(UiRoot&, PathPromptOutcome)> then) {
  pending.on_done([pending, root = std::move(root), then = std::move(then)]() mutable {
    std::optional<PathPromptOutcome> outcome = pending.take();
    auto r = root.upgrade();
    if (!r) return;
    // A receiver that closed empty becomes the default outcome, whose nothing() is true.
    then(r->get(), outcome ? std::move(*outcome) : PathPromptOutcome{});
  });
}

}  // namespace quibra::ui::path_dialog
