// The name dialogs over the window: the rename and new-entry dialog, the
// profile's save-as, the repository prompt and the terminal's caption. Each
// is a card over the window; a press beside it cancels. Escape and Enter
// reach them through the modal chain of the keys.
#include <utility>

#include "core/vfs/git_program.h"
#include "base/ascii.h"
#include "terminal/untrusted.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/modal_card.h"
#include "ui/compare_tabs/panel_tabs.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/workbench_recording.h"
#include "ui/transfers/name_prompts.h"

namespace quibra::ui {

using namespace toolkit;
using name_prompts::RepoNamePrompt;

namespace {

const Theme& theme_of(const UiRoot& r) { return theme::global(r.window().app()).active; }

}  // namespace

void UiRoot::settle_name_dialogs() {
  // A key of the modal chain closed the dialog: its state goes with it.
  if (fs_name_edit && !dialogs.name_dialog) fs_name_edit.reset();
  if (profile_name_input && !dialogs.profile_save_as) profile_name_input.reset();
  if (repo_name_prompt && !dialogs.repository_name_dialog) repo_name_prompt.reset();
  if (terminal_rename_input && !dialogs.terminal_rename) terminal_rename_input.reset();
  if (prompt_focus_request && window_) {
    prompt_focus_request->focus(*window_);
    prompt_focus_request.reset();
  }
}

// --- opening ---

void UiRoot::open_fs_name_dialog(FsRename dialog) {
  // Typing replaces the whole name at once.
  dialog.field.set_text(dialog.initial);
  dialog.field.model().select_all();
  prompt_focus_request = dialog.field;
  // The dialog open before goes without being submitted.
  fs_name_edit = std::move(dialog);
  dialogs.name_dialog = true;
  refresh();
}

void UiRoot::open_profile_name_prompt() {
  profile_name_input.emplace();
  prompt_focus_request = *profile_name_input;
  dialogs.profile_save_as = true;
  refresh();
}

void UiRoot::open_repo_name_prompt(RepoNamePrompt prompt) {
  if (prompt.kind == RepoNamePrompt::Kind::Message) prompt.input = TextInput(TextInputOptions{.multiline = true});
  prompt_focus_request = prompt.input;
  repo_name_prompt = std::move(prompt);
  dialogs.repository_name_dialog = true;
  refresh();
}

void UiRoot::open_terminal_rename(size_t index) {
  if (index >= terminal_ui.tabs.size()) return;
  const TerminalTab& tab = terminal_ui.tabs[index];
  terminal_rename_input.emplace();
  terminal_rename_input->set_placeholder(terminal_tab_says(tab, std::nullopt));
  terminal_rename_input->set_text(tab.own_name.value_or(""));
  terminal_rename_input->model().select_all();
  terminal_rename_target = tab.id;
  prompt_focus_request = *terminal_rename_input;
  dialogs.terminal_rename = true;
  refresh();
}

// --- the rename and new-entry dialog ---

AnyElement UiRoot::fs_rename_dialog() {
  if (!fs_name_edit) return {};
  const Theme& theme = theme_of(*this);
  Window& w = window();
  const name_prompts::FsNameWording wording = name_prompts::fs_name_wording(*fs_name_edit);
  Div body = div().flex_col().gap(rems(0.75f));
  body.child(div().id("fs-rename-prompt").text_color(theme.colors.muted_foreground)
                 .child(fs_name_edit->refused ? std::string(name_prompts::kUnusableName) : wording.prompt));
  body.child(fs_name_edit->field.render(w, ElementId("fs-rename-input")));
  std::vector<AnyElement> buttons;
  buttons.push_back(modal_card::button(w, "fs-rename-cancel", "Cancel", ButtonVariant::Secondary,
                                       [this] { cancel_fs_name(); }));
  buttons.push_back(modal_card::button(w, "fs-rename-apply", wording.confirm, ButtonVariant::Primary,
                                       [this] { submit_fs_name(); }));
  body.child(modal_card::button_row("fs-rename-buttons", std::move(buttons), rems(0.5f)));
  return modal_card::frame(theme, {"fs-rename-dialog", 400 * effective_zoom(), rems(1), rems(0.75f)}, wording.title,
                           std::move(body), [this] { cancel_fs_name(); });
}

void UiRoot::cancel_fs_name() {
  fs_name_edit.reset();
  dialogs.name_dialog = false;
  refresh();
}

void UiRoot::submit_fs_name() {
  trace_seam("submit name");
  if (!fs_name_edit) {
    dialogs.name_dialog = false;
    refresh();
    return;
  }
  const std::string name(base::trim_ascii_space(fs_name_edit->field.text()));
  // A blank or unchanged name closes the dialog, doing nothing.
  if (name.empty() || name == fs_name_edit->initial) {
    fs_name_edit.reset();
    dialogs.name_dialog = false;
    refresh();
    return;
  }
  // A name no provider could take keeps the dialog open for another.
  if (!name_prompts::usable_entry_name(name)) {
    fs_name_edit->refused = true;
    dialogs.name_dialog = true;
    refresh();
    return;
  }
  FsRename taken = std::move(*fs_name_edit);
  fs_name_edit.reset();
  dialogs.name_dialog = false;
  if (taken.explorer)
    submit_explorer_name(taken, name);
  else
    submit_compare_name(taken, name);
  refresh();
}

// --- the profile's save-as ---

AnyElement UiRoot::profile_save_as_dialog() {
  if (!profile_name_input) return {};
  const Theme& theme = theme_of(*this);
  Window& w = window();
  Div body = div().flex_col().gap(rems(0.75f));
  body.child(div().id("profile-save-as-note").text_color(theme.colors.muted_foreground)
                 .child("A built-in profile is read-only. The comparison's filter, layout, matching and sort are saved "
                        "under a new name, which becomes its profile and the default."));
  body.child(profile_name_input->render(w, ElementId("profile-save-as-input")));
  std::vector<AnyElement> buttons;
  buttons.push_back(modal_card::button(w, "profile-save-as-cancel", "Cancel", ButtonVariant::Secondary,
                                       [this] { cancel_profile_save_as(); }));
  buttons.push_back(modal_card::button(w, "profile-save-as-apply", "Save", ButtonVariant::Primary,
                                       [this] { submit_profile_save_as(); }));
  body.child(modal_card::button_row("profile-save-as-buttons", std::move(buttons), rems(0.5f)));
  return modal_card::frame(theme, {"profile-save-as", 400 * effective_zoom(), rems(1), rems(0.75f)},
                           "Save as new profile", std::move(body), [this] { cancel_profile_save_as(); });
}

void UiRoot::cancel_profile_save_as() {
  profile_name_input.reset();
  dialogs.profile_save_as = false;
  refresh();
}

// Storing the profile belongs to the profiles; the prompt hands the name on.
void UiRoot::submit_profile_save_as() {
  trace_seam("submit profile save as");
  std::optional<std::string> name;
  if (profile_name_input) name = profile_name_input->text();
  profile_name_input.reset();
  dialogs.profile_save_as = false;
  if (name && name_owners.save_profile) name_owners.save_profile(std::move(*name));
  refresh();
}

// --- the repository prompt ---

namespace {

// What the prompt's text decides before git is asked: a message by itself,
// a name by its shape and by git's last verdict on that very name. The
// trimmed name goes to `name`; none when git has yet to judge it.
std::optional<bool> repo_prompt_known(const RepoNamePrompt& p, std::string& name) {
  if (p.kind == RepoNamePrompt::Kind::Message) return name_prompts::message_ok(p.input.text());
  name = std::string(base::trim_ascii_space(p.input.text()));
  if (!name_prompts::ref_name_shape_ok(name)) return false;
  if (p.checked == name) return p.checked_ok;
  return std::nullopt;
}

std::optional<std::filesystem::path> repo_prompt_git() {
  return core::vfs::git::git_binary() ? core::vfs::git::git_binary() : core::vfs::git::find_git(std::nullopt);
}

}  // namespace

bool UiRoot::repo_name_passes_now() {
  if (!repo_name_prompt) return false;
  RepoNamePrompt& p = *repo_name_prompt;
  std::string name;
  if (const std::optional<bool> known = repo_prompt_known(p, name)) return *known;
  const bool ok = name_prompts::ref_format_ok(repo_prompt_git(), p.ref, name);
  p.checked = name;
  p.checked_ok = ok;
  p.pending.reset();
  return ok;
}

bool UiRoot::repo_name_usable() {
  if (!repo_name_prompt) return false;
  RepoNamePrompt& p = *repo_name_prompt;
  std::string name;
  if (const std::optional<bool> known = repo_prompt_known(p, name)) return *known;
  if (p.pending == name) return false;
  // Git judges the name once the text has rested; the answer finds the
  // prompt only while it still shows that name.
  p.pending = name;
  const std::optional<std::filesystem::path> git = repo_prompt_git();
  const RepoNamePrompt::RefKind ref = p.ref;
  toolkit::Application* app = app_;
  p.check = app_->executor().timer(name_prompts::kNameRest, [self = weak_self, app, git, ref, name] {
    auto root = self.upgrade();
    if (!root || !root->get().repo_name_prompt || root->get().repo_name_prompt->pending != name) return;
    root->get().repo_name_prompt->check = app->executor().background<bool>(
        [git, ref, name](const base::CancellationToken&) { return name_prompts::ref_format_ok(git, ref, name); },
        [self, name](bool ok) {
          auto root = self.upgrade();
          if (!root || !root->get().repo_name_prompt) return;
          RepoNamePrompt& p = *root->get().repo_name_prompt;
          if (p.pending != name) return;
          p.checked = name;
          p.checked_ok = ok;
          p.pending.reset();
          root->get().refresh();
        });
  });
  return false;
}

AnyElement UiRoot::repo_name_dialog_element() {
  if (!repo_name_prompt) return {};
  const Theme& theme = theme_of(*this);
  Window& w = window();
  const float scale = effective_zoom();
  const bool usable = repo_name_usable();
  RepoNamePrompt& p = *repo_name_prompt;
  Div body = div().flex_col().gap(rems(0.75f));
  body.child(div().id("repo-name-preview").font_family(content_monospace_face()).text_size(px(12 * scale))
                 .text_color(theme.colors.muted_foreground).child(name_prompts::repo_prompt_preview(p.words)));
  body.child(p.input.render(w, ElementId("repo-name-input")));
  std::vector<AnyElement> buttons;
  buttons.push_back(modal_card::button(w, "repo-name-cancel", "Cancel", ButtonVariant::Secondary,
                                       [this] { repository_cancel_name_dialog(); }));
  buttons.push_back(modal_card::button(w, "repo-name-apply", p.run ? "Run" : "Type it", ButtonVariant::Primary,
                                       [this] { repository_submit_name_dialog(); }, !usable));
  body.child(modal_card::button_row("repo-name-buttons", std::move(buttons), rems(0.5f)));
  return modal_card::frame(theme, {"repo-name-dialog", 420 * scale, rems(1), rems(0.75f)},
                           name_prompts::repo_prompt_heading(p.label), std::move(body),
                           [this] { repository_cancel_name_dialog(); });
}

void UiRoot::repository_cancel_name_dialog() {
  trace_seam("repository name cancel");
  const bool was_open = repo_name_prompt.has_value();
  repo_name_prompt.reset();
  repository_name_item.reset();
  dialogs.repository_name_dialog = false;
  if (was_open) refresh();
}

// The git action composes, quotes and types the line; the prompt gives it
// a value only when that value may be used.
void UiRoot::repository_submit_name_dialog() {
  trace_seam("repository name submit");
  if (!repo_name_prompt) {
    dialogs.repository_name_dialog = false;
    refresh();
    return;
  }
  // Judged now, whatever an older check said: a name typed and submitted
  // at once must not slip through before git has seen it.
  if (!repo_name_passes_now()) {
    refresh();
    return;
  }
  RepoNamePrompt p = std::move(*repo_name_prompt);
  repo_name_prompt.reset();
  dialogs.repository_name_dialog = false;
  std::string value = p.kind == RepoNamePrompt::Kind::Name ? std::string(base::trim_ascii_space(p.input.text()))
                                                           : p.input.text();
  if (name_owners.repository_value) name_owners.repository_value(p, std::move(value));
  refresh();
}

// --- the terminal's caption ---

AnyElement UiRoot::terminal_rename_dialog() {
  if (!terminal_rename_input) return {};
  const Theme& theme = theme_of(*this);
  Window& w = window();
  Div body = div().flex_col().gap(rems(0.75f));
  body.child(terminal_rename_input->render(w, ElementId("terminal-rename-input")));
  body.child(div().id("terminal-rename-note").text_color(theme.colors.muted_foreground)
                 .child("Leave it empty and the tab says its folder or its program."));
  std::vector<AnyElement> buttons;
  buttons.push_back(modal_card::button(w, "terminal-rename-cancel", "Cancel", ButtonVariant::Secondary,
                                       [this] { cancel_terminal_rename(); }));
  buttons.push_back(modal_card::button(w, "terminal-rename-apply", "Rename", ButtonVariant::Primary,
                                       [this] { submit_terminal_rename(); }));
  body.child(modal_card::button_row("terminal-rename-buttons", std::move(buttons), rems(0.5f)));
  return modal_card::frame(theme, {"terminal-rename", 380 * effective_zoom(), rems(1), rems(0.75f)},
                           "Rename Terminal", std::move(body), [this] { cancel_terminal_rename(); });
}

void UiRoot::cancel_terminal_rename() {
  trace_seam("terminal rename cancel");
  const bool was_open = terminal_rename_input.has_value();
  terminal_rename_input.reset();
  terminal_rename_target.reset();
  dialogs.terminal_rename = false;
  if (was_open && window_) terminal_ui.focus.focus(*window_);
  refresh();
}

void UiRoot::submit_terminal_rename() {
  trace_seam("terminal rename submit");
  std::optional<std::string> text;
  if (terminal_rename_input) text = terminal_rename_input->text();
  const std::optional<uint64_t> target = std::exchange(terminal_rename_target, std::nullopt);
  terminal_rename_input.reset();
  dialogs.terminal_rename = false;
  if (!text) return refresh();
  // The renamed terminal by its id: tabs that closed or moved meanwhile do
  // not send the name to a neighbour.
  if (target)
    if (auto at = terminal_ui.index_of(*target)) {
      std::string name = terminal::untrusted::one_line(*text, kOwnNameLimit);
      terminal_ui.tabs[*at].own_name = name.empty() ? std::nullopt : std::optional(std::move(name));
    }
  if (window_) terminal_ui.focus.focus(*window_);
  shell::schedule_autosave(shell.get());
  refresh();
}

}  // namespace quibra::ui
