// The Advanced page: where the settings files live, their export and
// import, the reset of every setting, and the developer tools.
#include <fmt/format.h>

#include <filesystem>

#include "base/state_file.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/dialog.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/commands/keybindings_store.h"
#include "ui/commands/registry.h"
#include "ui/dialogs/path_dialog.h"
#include "ui/frame/ui_root.h"
#include "ui/settings_view/settings_tab.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using namespace toolkit;

namespace {

// Builds the settings page's file, transfer, reset and developer rows, and carries out the import
// and export that its buttons start. Rows hold closures that make their control when drawn; clicks
// reach the root view through the wiring, and a folder choice comes back later through ask_folder.
// Import checks its input completely before it changes the live settings, then has the appearance
// applied again from them. Export first saves the live settings and then copies the files. A reset
// takes two steps: the row raises a flag in the shared row controls, and the alert's confirm
// button lowers it and resets.
constexpr std::string_view kSettingsName = "settings.json";

Notice settings_notice(std::string message, NoticeLevel level) { return plain_notice(std::move(message), level); }

// Uses the error-code overload, so a lookup that fails answers false instead of throwing into page
// building or an import.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Asks for one folder; `then` runs with it on the root view, if that is
// still there. A failed chooser is told under `failure`.
void ask_folder(UiRoot& r, std::string label, std::string_view failure,
                std::function<void(UiRoot&, const fs::path&)> then) {
  // Without native services there is nothing to wait for, so the failure is told at once and
  // `then` never runs. `failure` is a pattern with one {} for the reason: "Export failed: {}"
  // becomes "Export failed: no folder chooser on this desktop". It is known only at run time,
  // hence fmt::runtime.
  if (!r.native_services) {
    r.notify_user(settings_notice(fmt::format(fmt::runtime(failure), "no folder chooser on this desktop"),
                                  NoticeLevel::Error));
    return r.refresh();
  }
  auto pending = path_dialog::native::prompt(*r.native_services, {.files = false, .folders = true, .label = label});
  // The answer may come after this function has returned, so the handler owns a std::string copy
  // of `failure` rather than the caller's view, and its own copy of `then`.
  path_dialog::when_answered(std::move(pending), r.weak_self,
                             [failure = std::string(failure), then](UiRoot& r, PathPromptOutcome outcome) {
                               // An outcome may hold a folder, an error or neither. With neither,
                               // nothing runs and nothing is told.
                               if (const fs::path* folder = outcome.path()) return then(r, *folder);
                               if (const base::IoError* error = outcome.error()) {
                                 r.notify_user(settings_notice(fmt::format(fmt::runtime(failure), error->message),
                                                               NoticeLevel::Error));
                                 r.refresh();
                               }
                             });
}

// A copy the user keeps: byte for byte, through a synced temporary, then
// readable by others as a plain copy is.
base::IoResult<void> copy_user_file(const fs::path& from, const fs::path& to) {
  // The whole source is read into memory before the target is touched, so a source that cannot be
  // read leaves whatever stands at `to` as it was.
  auto bytes = base::state_file::read_bytes(from);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto written = base::state_file::write_bytes_atomically(to, *bytes); !written) return written;
  std::error_code ec;
  // The default option replaces the mode instead of adding to it, so the copy ends as 0644
  // whatever mode the atomic write gave it. A failure here is returned as an error although the
  // bytes are already in place at `to`.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ec);
  if (ec) return base::io_error(base::IoErrorKind::Other, fmt::format("cannot set the mode of {}: {}", to.string(), ec.message()));
  return {};
}

// The "Open"/"Show" buttons: inactive while nothing lies at `path`.
settings_tab::Wiring::Control path_button(const settings_tab::Wiring& wiring, std::string id, std::string label,
                                          fs::path path, bool reveal) {
  // The closure outlives this call, so it holds copies of the wiring, texts and path. Existence is
  // looked up inside it, each time the control is built, so the button follows a file that appears
  // or goes without the caller doing anything.
  return [wiring, id, label, path, reveal](Window& w) {
    const bool there = path_exists(path);
    return into_any(button(
        w, ElementId(id), label,
        wiring.on_root([path, reveal](UiRoot& r, Window&) {
          if (!r.native_services) return;
          // The desktop's answer is its own affair.
          (void)(reveal ? r.native_services->reveal_path(path) : r.native_services->open_path(path));
        }),
        {.disabled = !there}));
  };
}

settings_tab::Wiring::Control action_button(const settings_tab::Wiring& wiring, std::string id, std::string label,
                                            std::function<void(UiRoot&, Window&)> action) {
  return [wiring, id, label, action](Window& w) {
    return wiring.guarded(into_any(button(w, ElementId(id), label, wiring.on_root(action))), w);
  };
}

SettingsRow plain_row(std::string title, std::string description, std::vector<std::string> keywords,
                      settings_tab::Wiring::Control control) {
  return SettingsRow{std::move(title), std::move(description), std::move(keywords), std::move(control), false};
}

// Shown by reset_alert as the user's only account of what is lost and kept before confirming. A
// change to what reset_all_settings touches needs the same change here and in the description of
// the reset row.
constexpr std::string_view kResetBody =
    "Every setting goes back to its default, and every open comparison and Explorer to its profile and filter. "
    "Your filter presets, profiles, keybindings, history and tabs are kept; a comparison with unsaved edits is "
    "left as it is.";

}  // namespace

namespace settings_tab {

toolkit::SettingsPage advanced_page(const Wiring& wiring) {
  const fs::path settings_file = wiring.store.path();
  // A bare file name has no parent path, and an empty path would name no folder. So
  // "conf/settings.json" gives "conf", while "settings.json" gives ".", the working directory.
  const fs::path profile = settings_file.has_parent_path() ? settings_file.parent_path() : fs::path(".");
  const fs::path keys_file = keybindings_store::keybindings_path(settings_file);
  toolkit::SettingsPage page{"Advanced", {}};

  SettingsGroup files{"Files", std::nullopt, {}};
  Wiring::Control open_settings = path_button(wiring, "settings-open-file", "Open", settings_file, false);
  // Asked while the page is being built, so a broken edit shows up at the next build. Both
  // branches use the same Open button, which keeps the file within reach when it has to be mended.
  if (std::optional<std::string> problem = settings_file_problem(*wiring.controls, settings_file)) {
    // Said in the danger colour: edits to the file are not in force.
    const std::string line = fmt::format("Not taken in: {}", *problem);
    // This control draws the title, the problem line and the button itself, because the line needs
    // its own colour. The last field is therefore true, where plain_row sets false. The title and
    // line are still handed over as the row's own texts.
    files.rows.push_back(SettingsRow{"Settings file", line, {"json", "edit", "settings file"},
                                     [open_settings, line](Window& w) {
                                       const Theme t = theme_of(w);
                                       return into_any(std::move(
                                           div()
                                               .flex()
                                               .items_center()
                                               .gap(px(16))
                                               .child(div()
                                                          .flex_col()
                                                          .flex_1()
                                                          .min_w(px(0))
                                                          .gap(px(2))
                                                          .child(text("Settings file").font_weight(500))
                                                          .child(text(line)
                                                                     .id("settings-file-problem")
                                                                     .text_color(t.colors.danger_background)))
                                               .child(div().flex_none().child(open_settings(w)))));
                                     },
                                     true});
  } else {
    files.rows.push_back(plain_row("Settings file", settings_file.string(), {"json", "edit"}, open_settings));
  }
  files.rows.push_back(plain_row(
      "Profile folder", "Holds the settings, the layout, the history, the workbench record and the key bindings.", {},
      path_button(wiring, "settings-open-profile", "Show", profile, true)));
  // The description is chosen from the same lookup that path_button makes for its disabled state:
  // with no file, the row explains why and its button is inactive.
  files.rows.push_back(plain_row("Keybindings file",
                                 path_exists(keys_file) ? keys_file.string()
                                                   : "None yet: it is written by the first rebinding.",
                                 {}, path_button(wiring, "settings-open-keybindings", "Open", keys_file, false)));
  page.groups.push_back(std::move(files));

  SettingsGroup transfer{"Export and import", std::nullopt, {}};
  transfer.rows.push_back(
      plain_row("Export settings", "Copies the settings file and the keybindings file into a folder you choose.", {},
                action_button(wiring, "settings-export", "Export\u2026", [](UiRoot& r, Window&) {
                  // The click only opens the chooser. The export runs in the inner callback, on
                  // the root that ask_folder hands it, so it captures nothing from the click.
                  ask_folder(r, "Export", "Export failed: {}",
                             [](UiRoot& r, const fs::path& folder) { r.export_settings_to(folder); });
                })));
  transfer.rows.push_back(
      plain_row("Import settings", "Reads the two files from a folder exported before; applies at once.", {},
                action_button(wiring, "settings-import", "Import\u2026", [](UiRoot& r, Window&) {
                  ask_folder(r, "Import", "Import failed: {}",
                             [](UiRoot& r, const fs::path& folder) { r.import_settings_from(folder); });
                })));
  page.groups.push_back(std::move(transfer));

  page.groups.push_back(
      {"Reset",
       std::nullopt,
       {plain_row("Reset all settings",
                  "Every setting back to its default, and every open tab back to its profile, after a confirmation. "
                  "Your filter presets, profiles and keybindings are kept.",
                  {}, action_button(wiring, "settings-reset-all", "Reset\u2026", [](UiRoot& r, Window& w) {
                    SettingsRowControls& controls = settings_keyboard::controls_of(r);
                    // Nothing is reset by this click. It raises the flag that the alert's buttons
                    // lower again, and moves the focus to the handle that reset_alert gives its
                    // dialog.
                    controls.reset_alert = true;
                    controls.reset_focus.focus(w);
                    r.refresh();
                  }))}});

  page.groups.push_back(
      {"Developer",
       std::nullopt,
       {plain_row("Developer tools", "The Debug view in the Panel, its button on the status bar, and the frame rate "
                                     "beside it.",
                  {"debug", "fps", "frame rate", "diagnostics", "support"},
                  wiring.switch_([](const Settings& s) { return s.workbench.developer_tools; },
                                 [](Settings& s, bool on) { s.workbench.developer_tools = on; }))}});
  return page;
}

// The question before the reset, over the window.
AnyElement reset_alert(UiRoot& root, SettingsRowControls& controls, Window& w) {
  // The dialog's closures hold the root weakly, so they neither keep it alive nor touch it once it
  // is gone: a failed upgrade simply ends them.
  WeakEntity<UiRoot> self = root.weak_self;
  // Serves both the Cancel button and the dialog's own closing, so the two ways out leave the same
  // state.
  auto close = [self](Window&) {
    auto r = self.upgrade();
    if (!r) return;
    settings_keyboard::controls_of(r->get()).reset_alert = false;
    r->get().refresh();
  };
  DialogOptions options;
  options.id = "settings-reset-alert";
  options.title = "Reset all settings?";
  options.width = 440;
  options.on_close = close;
  options.focus = controls.reset_focus;
  return alert_dialog(w, std::move(options), std::string(kResetBody),
                      {AlertButton{"settings-reset-cancel", "Cancel", ButtonVariant::Secondary, close},
                       AlertButton{"settings-reset-confirm", "Reset", ButtonVariant::Danger, [self](Window& w) {
                                     // The reset is deferred so that it does not run inside the
                                     // click handler of the dialog it takes down. The root may go
                                     // in between, so the weak handle is upgraded inside the
                                     // deferred call and not before it.
                                     w.defer([self] {
                                       auto r = self.upgrade();
                                       if (!r) return;
                                       settings_keyboard::controls_of(r->get()).reset_alert = false;
                                       r->get().reset_all_settings();
                                     });
                                   }}});
}

// Gives the parser's message for the file on disk, or nothing if it parses. A file whose time or
// size cannot be had, such as one not written yet, also gives nothing and leaves the kept check
// untouched.
std::optional<std::string> settings_file_problem(SettingsRowControls& controls, const fs::path& path) {
  std::error_code ec;
  const auto modified = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  auto& check = controls.settings_file_check;
  // Read again only when the file moved: the page is built every frame.
  if (!check || check->modified != modified || check->size != size) {
    // Stored before the read, with no problem, so a good result is remembered as well as a bad
    // one. If the size goes from 812 to 815 bytes, the old entry and its message are replaced here
    // and the file is parsed once; later frames with the same time and size skip the block.
    check = SettingsRowControls::FileCheck{modified, size, std::nullopt};
    if (auto bytes = base::state_file::read_bytes(path)) {
      if (auto parsed = app::settings::Settings::deserialize(*bytes); !parsed) check->problem = parsed.error().message;
    }
  }
  return check->problem;
}

}  // namespace settings_tab

// Works in two phases. Up to the reconcile call each failure goes through `refuse` and returns
// with the live settings and key bindings unchanged; after it there is no refusal any more. A new
// check belongs in the first phase, or a refused import could leave half of its changes behind.
void UiRoot::import_settings_from(const fs::path& folder) {
  using namespace settings_tab;
  UiRoot& r = *this;
  auto refuse = [&r](std::string text) {
    r.notify_user(settings_notice(fmt::format("Import failed: {}", text), NoticeLevel::Error));
    r.refresh();
  };
  // Both files are read and checked before anything changes.
  auto bytes = base::state_file::read_bytes(folder / kSettingsName);
  if (!bytes) return refuse(bytes.error().message);
  auto parsed = app::settings::Settings::deserialize(*bytes);
  if (!parsed) return refuse(parsed.error().message);
  // Empty means the folder has no keybindings file, and the present bindings stay. A file that is
  // there but holds no overrides sets an empty value instead, which replaces them.
  std::optional<KeyBindingOverrides> overrides;
  const fs::path keys = folder / keybindings_store::kFileName;
  if (path_exists(keys)) {
    auto key_bytes = base::state_file::read_bytes(keys);
    if (!key_bytes) return refuse(key_bytes.error().message);
    auto read = keybindings_store::checked_overrides_from_text(*key_bytes, r.dispatcher->registry());
    // A bad keybindings file refuses the whole import, even though the settings beside it have
    // already parsed well.
    if (!read) return refuse(fmt::format("{}: {}", keys.string(), read.error()));
    overrides = std::move(*read);
  }
  // Done on the parsed copy, so the live settings go straight from the old values to reconciled
  // ones.
  parsed->reconcile();
  // The lambda moves the value out of `parsed`, so nothing below may read it; later steps take the
  // settings from the store.
  r.settings.update([&](app::settings::Settings& s) { s = std::move(*parsed); });
  if (overrides && r.key_bindings) {
    *r.key_bindings = std::move(*overrides);
    r.persist_keybinding_overrides();
  }
  // Must follow the update, since it works from a snapshot of the stored settings and would
  // otherwise apply the old theme again.
  r.reapply_persisted_appearance();
}

void UiRoot::export_settings_to(const fs::path& folder) {
  using namespace settings_tab;
  UiRoot& r = *this;
  auto failed = [&r](const base::IoError& error) {
    r.notify_user(settings_notice(fmt::format("Export failed: {}", error.message), NoticeLevel::Error));
    r.refresh();
  };
  // What is copied is what is in force, written first.
  if (auto saved = r.settings.save_now(); !saved) return failed(saved.error());
  // The first failure ends the export: if the settings copy fails, the keybindings are not tried.
  // If only the second copy fails, the settings file already written stays in the folder.
  if (auto copied = copy_user_file(r.settings.path(), folder / kSettingsName); !copied) return failed(copied.error());
  const fs::path keys = keybindings_store::keybindings_path(r.settings.path());
  // No keybindings file is a normal case, not a failure. The folder then holds the settings alone,
  // which import_settings_from accepts.
  if (!path_exists(keys)) return;
  if (auto copied = copy_user_file(keys, folder / keybindings_store::kFileName); !copied) return failed(copied.error());
}

void UiRoot::reapply_persisted_appearance() {
  UiRoot& r = *this;
  const app::settings::Settings now = r.settings.snapshot();
  r.apply_theme_by_name(now.theme.selected);
  r.assert_theme_font_scale();
  // The theme and font scale reach beyond the window that asked, so the roots of all the shell's
  // windows are redrawn, not just this one.
  for (toolkit::Entity<UiRoot>& each : r.shell->window_roots()) each.get().refresh();
}

}  // namespace quibra::ui
