#pragma once
// The one live Settings value of a desktop process and its file
// settings.json: loaded with defaults, handed out as copies, saved by a
// background writer a quiet period after the last change, and taken in
// again when another program edits the file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/settings.h"
#include "base/io_error.h"

namespace quibra::app::settings_store {

using settings::Settings;

inline constexpr std::chrono::milliseconds kDefaultDebounce{350};
// How long an outside edit is left to settle before it is read.
inline constexpr std::chrono::milliseconds kSettleDelay{150};
inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kProfileDirVariable = "QUIBC_PROFILE_DIR";

// Reads and parses a settings file; a document that does not fit is an
// InvalidData error carrying the parser's message.
struct LoadedSettings {
  Settings settings;
  std::string bytes;
};
base::IoResult<LoadedSettings> load_settings_from_disk(const std::filesystem::path& path);

// Writes the settings as a state file (base/state_file.h). Returns the bytes
// written.
base::IoResult<std::string> persist_settings(const std::filesystem::path& path,
                                             const Settings& settings);

namespace detail {
struct StoreInner;
}

// A handle; copies share one store, released with the last handle (which
// waits for the writer's final save).
class SettingsStore {
 public:
  // The settings file in the profile folder: `profile_dir` when given and not
  // empty; else "quibc" in the XDG configuration folder, the home folder or
  // the temporary folder.
  static std::filesystem::path settings_path_in(std::optional<std::string_view> profile_dir);

  static SettingsStore load_default();
  static SettingsStore load_default_read_only();
  // Never fails for reasons of the file: an unusable file gives the defaults
  // and is left as it is until the first save, which keeps its contents
  // aside as "settings.json.invalid-<time>".
  static SettingsStore load_with_path(std::filesystem::path path,
                                      std::chrono::milliseconds debounce = kDefaultDebounce);
  // Changes stay in memory; nothing is ever written.
  static SettingsStore load_read_only(std::filesystem::path path);

  Settings snapshot() const;

  // Runs `change` on the live value under the lock, then schedules a save,
  // raises the revision and calls the listeners on this thread with no lock
  // held. Returns what `change` returns.
  template <class F>
  std::invoke_result_t<F&, Settings&> update(F&& change) {
    using R = std::invoke_result_t<F&, Settings&>;
    if constexpr (std::is_void_v<R>) {
      mutate([&](Settings& s) { change(s); });
    } else {
      std::optional<R> out;
      mutate([&](Settings& s) { out.emplace(change(s)); });
      return std::move(*out);
    }
  }

  // A listener may run on any thread: the changing one, or the watcher's
  // after an outside edit. It stays registered for the life of the store.
  void on_change(std::function<void()> listener);

  // Writes now, even when nothing changed. A read-only store succeeds
  // without writing.
  base::IoResult<void> save_now();

  // Watches the file's folder for outside edits; a second call does nothing
  // and a failure is silent.
  void watch_file();

  // Takes in the file when its bytes differ from what the store last read or
  // wrote. True when the settings were replaced.
  bool reload_if_changed_on_disk();

  const std::filesystem::path& path() const;
  // A guest's store: changes stay in memory.
  bool read_only() const;
  // Raised by one after every change and every outside edit taken in.
  std::uint64_t revision() const;

 private:
  explicit SettingsStore(std::shared_ptr<detail::StoreInner> inner) : inner_(std::move(inner)) {}
  friend struct detail::StoreInner;

  template <class F>
  void mutate(F&& change) {
    mutate_with(&invoke_change<std::remove_reference_t<F>>, &change);
  }
  template <class F>
  static void invoke_change(void* context, Settings& s) {
    (*static_cast<F*>(context))(s);
  }
  void mutate_with(void (*change)(void*, Settings&), void* context);

  std::shared_ptr<detail::StoreInner> inner_;
};

}  // namespace quibra::app::settings_store
