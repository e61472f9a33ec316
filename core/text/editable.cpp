/*
 * Keeps a file's text as read-only content until promotion turns it into a rope with undo history.
 * Each edit then moves the rope, syntax tree and revision forward together, and a step swaps all
 * three with a saved state. Promotion must come before the first edit.
 */
#include "core/text/editable.h"

#include <memory>
#include <utility>

namespace quibra::core::content {
namespace {

std::optional<highlight::SyntaxState> copy_state(const std::optional<highlight::SyntaxState>& state) {
  if (!state) return std::nullopt;
  return state->copy();
}

}  // namespace

SharedClock SystemClock::shared() {
  static const SharedClock clock = std::make_shared<const SystemClock>();
  return clock;
}

void FileContentEditable::edit(std::span<const rope::Edit> edits) {
  const Instant now = clock->now();
  // A pause of exactly the window still joins the open step.
  if (!last_edit || now - *last_edit > kUndoGroupWindow)
    undo.push_back(EditorSnapshot{revision, rope, copy_state(syntax)});
  // The redo states continue from text that this edit replaces.
  redo.clear();
  const Rope before = rope;
  rope.edit(edits);
  // The tree takes the edit at once; the highlight job re-parses it off this
  // thread, since re-parsing a large file can cost more than a frame.
  if (syntax) syntax = highlight::SyntaxState::edited(std::move(*syntax), before, edits);
  // With revision 5 and next 6, an edit gives 6, undo returns to 5, and another edit gives 7, not
  // 6.
  revision = next_revision;
  next_revision.value += 1;
  last_edit = now;
}

std::optional<FileContentRevision> FileContentEditable::step(bool redo_step) {
  std::vector<EditorSnapshot>& from = redo_step ? redo : undo;
  std::vector<EditorSnapshot>& to = redo_step ? undo : redo;
  if (from.empty()) return std::nullopt;
  EditorSnapshot restored = std::move(from.back());
  from.pop_back();
  to.push_back(EditorSnapshot{revision, std::move(rope), std::move(syntax)});
  revision = restored.revision;
  rope = std::move(restored.rope);
  syntax = std::move(restored.syntax);
  // Otherwise an edit soon after the step would join the old group and push no snapshot, losing
  // the restored state from the history.
  last_edit.reset();
  return revision;
}

FileContentRevision FileContent::revision() const {
  if (const auto* l = as_loaded()) return l->revision;
  return as_editable()->revision;
}

bool FileContent::dirty() const {
  const auto* e = as_editable();
  return e && e->dirty();
}

std::optional<PromoteError> FileContent::promote_for_edit(SharedClock clock) {
  const auto* loaded = as_loaded();
  if (!loaded) return std::nullopt;
  auto rope = loaded->promote();
  // On failure the loaded content is still in place and readable.
  if (!rope) return rope.error();
  FileContentEditable editable;
  editable.rope = std::move(*rope);
  editable.clock = std::move(clock);
  editable.revision = loaded->revision;
  // Equal to the revision, so the content isn't dirty until an edit, and undoing back to it makes
  // it clean again.
  editable.saved_revision = loaded->revision;
  editable.next_revision = FileContentRevision{loaded->revision.value + 1};
  // Releases the read-only bytes and their index.
  value = std::move(editable);
  return std::nullopt;
}

ContentSnapshot FileContent::snapshot() const {
  if (const auto* l = as_loaded()) return ContentSnapshot::of_loaded(*l);
  const FileContentEditable& e = *as_editable();
  std::optional<highlight::Language> language;
  if (e.syntax) language = e.syntax->language;
  return ContentSnapshot{e.rope, e.revision, e.dirty(), false, language};
}

}  // namespace quibra::core::content
