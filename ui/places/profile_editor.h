#pragma once
// A window's profile editor: the profile being edited, its Name field and
// the members the form shows, and whether the popover shows it and what a
// pick does there.
#include <cstdint>
#include <optional>

#include "app/settings.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/components/text_input.h"
#include "toolkit/entity.h"

namespace quibra::ui {

class UiRoot;

class ProfileEditor {
 public:
  // The Name field's changes autosave and its Enter picks, on `root` while
  // it exists.
  explicit ProfileEditor(toolkit::WeakEntity<UiRoot> root);

  // The stored profile when `selection` finds one, else a new profile with
  // no name and `members`. Raises no change event.
  void seed(std::optional<uint32_t> selection, const app::settings::Settings& settings,
            const app::settings::ProfileMembers& members);
  // The selection is a built-in profile: nothing of it can change.
  bool read_only() const;
  // The Name text trimmed; empty when blank.
  std::string trimmed_name() const;

  // None: a new profile, not stored until it has a name.
  std::optional<uint32_t> selected;
  toolkit::TextInput name_input;
  app::settings::ProfileMembers members;
  bool open = false;
  bool default_mode = false;
  // The open dropdown of one member.
  std::optional<toolkit::PopupMenu> dropdown;
};

}  // namespace quibra::ui
