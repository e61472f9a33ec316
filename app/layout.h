#pragma once
// layout.json beside the settings file: how the user arranged the interface
// apart from the settings proper (bottom panel, tab side list, explorer
// roots, window placements, repository panes, pick window, find toggles).
// Changes apply in memory at once; a writer thread writes the file a quiet
// delay after the last change of a burst.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "app/settings_json.h"
#include "app/settings_window.h"
#include "app/stage_restore.h"
#include "base/io_error.h"

namespace quibra::app::settings_store {
class SettingsStore;
}

namespace quibra::app::settings {

// A map from text to T, ordered by the keys' bytes, stored as a JSON object
// (a key given twice fails the read).
template <class T>
struct TextMap : std::map<std::string, T> {
  using std::map<std::string, T>::map;
};

template <class T>
base::IoResult<void> read_json(const json::Value& value, TextMap<T>& out, const ReadOptions& options) {
  if (value.kind() != json::Kind::Object)
    return json::fail_at(value.position(), fmt::format("invalid type: {}, expected a map", value.describe()));
  TextMap<T> map;
  for (const json::Member& m : value.members()) {
    T item{};
    if (auto r = read_json(m.value, item, options); !r) return r;
    if (!map.emplace(m.key, std::move(item)).second)
      return json::fail_at(m.key_position, fmt::format("duplicate key `{}`", m.key));
  }
  out = std::move(map);
  return {};
}

template <class T>
json::Value write_json(const TextMap<T>& map) {
  json::Value object = json::Value::object();
  for (const auto& [key, item] : map) object.add(key, write_json(item));
  return object;
}

struct FindToggles {
  bool case_sensitive = false;
  bool whole_word = false;
  bool regex = false;
  bool differences_only = false;
  bool every_file_shown = false;
  bool keep_case = false;

  bool operator==(const FindToggles&) const = default;
};

// Members in the order of the file. The defaults are those of a missing key;
// a fresh record (Layout::fresh) also holds the two fractions.
struct Layout {
  float panel_height = 240.0f;
  std::optional<float> panel_fraction;
  PanelView panel_view = PanelView::Log;
  float tab_sidebar_width = 240.0f;
  SidePair<std::string> explorer_roots;
  TextMap<WindowSettings> windows_by_display_key;
  TextMap<std::uint32_t> repository_auto_fetch;
  TextMap<bool> repository_delete_stash;
  float repository_tree_width = 272.0f;
  float repository_detail_height = 132.0f;
  std::optional<float> repository_detail_fraction;
  float repository_detail_files_width = 360.0f;
  TextMap<WindowPosition> pick_panel_by_display_key;
  FindToggles find;

  static Layout fresh() {
    Layout l;
    l.panel_fraction = 1.0f / 3.0f;
    l.repository_detail_fraction = 0.2f;
    return l;
  }
  bool operator==(const Layout&) const = default;
};

// What an older settings file held of the layout.
struct LegacyWorkbench {
  float panel_height = 240.0f;
  PanelView panel_view = PanelView::Log;
  float tab_sidebar_width = 240.0f;
  SidePair<std::string> explorer_roots;
};

struct LegacySettings {
  LegacyWorkbench workbench;
  TextMap<WindowSettings> windows_by_display_key;
};

QUIBRA_DECLARE_SETTINGS_RECORD(FindToggles);
QUIBRA_DECLARE_SETTINGS_RECORD(Layout);
QUIBRA_DECLARE_SETTINGS_RECORD(LegacyWorkbench);
QUIBRA_DECLARE_SETTINGS_RECORD(LegacySettings);

}  // namespace quibra::app::settings

namespace quibra::app::layout {

using settings::FindToggles;
using settings::Layout;
using settings::LegacySettings;
using settings::LegacyWorkbench;

inline constexpr std::chrono::milliseconds kDefaultDelay{350};
inline constexpr std::string_view kLayoutFileName = "layout.json";

// The record in the file; a parse failure is an InvalidData error with the
// parser's message.
base::IoResult<Layout> load_from_disk(const std::filesystem::path& path);
// A record seeded from an older settings file (never changed by this).
Layout legacy_seed(const std::filesystem::path& settings_path);
// Writes one record as a state file.
base::IoResult<void> persist(const std::filesystem::path& path, const Layout& layout);

namespace detail {
struct LayoutInner;
}

// A handle; copies share one store. Releasing the last one stops the writer,
// which writes once more, and waits for it.
class LayoutStore {
 public:
  // layout.json beside the store's settings file, read-only when that is.
  static LayoutStore load_default(const settings_store::SettingsStore& settings);
  // Loads, or seeds and writes at once when the file is missing or broken
  // (a broken one is kept aside first).
  static LayoutStore load_with_path(std::filesystem::path path, std::filesystem::path settings_path,
                                    std::chrono::milliseconds delay = kDefaultDelay);
  // Reads or seeds; never writes, keeps aside or deletes anything.
  static LayoutStore load_read_only(std::filesystem::path path, std::filesystem::path settings_path);

  // Runs `change` on the record under the lock, then tells the writer.
  template <class F>
  std::invoke_result_t<F&, Layout&> update(F&& change) {
    using R = std::invoke_result_t<F&, Layout&>;
    if constexpr (std::is_void_v<R>) {
      with_record([&](Layout& l) { change(l); });
      changed();
    } else {
      std::optional<R> out;
      with_record([&](Layout& l) { out.emplace(change(l)); });
      changed();
      return std::move(*out);
    }
  }

  Layout snapshot() const;
  // Writes now on this thread; a read-only store succeeds without writing.
  base::IoResult<void> save_now();

  bool read_only() const;
  const std::filesystem::path& path() const;
  // Writes that reached the disk (for tests and the debug view).
  std::uint64_t writes() const;

 private:
  explicit LayoutStore(std::shared_ptr<detail::LayoutInner> inner) : inner_(std::move(inner)) {}
  template <class F>
  void with_record(F&& f) {
    std::lock_guard lock(record_mutex());
    f(record());
  }
  std::mutex& record_mutex();
  Layout& record();
  void changed();

  std::shared_ptr<detail::LayoutInner> inner_;
};

}  // namespace quibra::app::layout
