#pragma once
// What the root view names of the places room: the act of a place line, and
// the shapes of a line menu's lines and handler (line_menu.h has the rest).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <expected>

#include "app/app_state.h"
#include "app/explorer_roots.h"
#include "app/session.h"
#include "ui/places/path_runs.h"

#include "ui/editing/state.h"

namespace quibra::toolkit {
class Window;
}  // namespace quibra::toolkit

namespace quibra::ui {

class UiRoot;

// What a place line does, in one byte: the kind, and for OpenIn the editor.
class PlaceAct {
 public:
  enum class Kind : uint8_t { Terminal, OpenIn, DefaultApp, CopyPath, CopyName, Reveal };

  // Any kind but OpenIn, which names its editor.
  constexpr PlaceAct(Kind kind) : code_(uint8_t(uint8_t(kind) << 2)) {}  // NOLINT: a kind is an act
  static constexpr PlaceAct open_in(Editor editor) {
    PlaceAct act(Kind::OpenIn);
    act.code_ |= uint8_t(editor);
    return act;
  }

  constexpr Kind kind() const { return Kind(code_ >> 2); }
  constexpr std::optional<Editor> editor() const {
    if (kind() != Kind::OpenIn) return std::nullopt;
    return Editor(code_ & 3);
  }
  constexpr bool operator==(const PlaceAct&) const = default;

 private:
  uint8_t code_;
};
static_assert(sizeof(PlaceAct) == 1);

// One line of a line menu; its act type is the menu's.
template <class Act>
struct Line;
// What a pick runs, on the window's root view.
template <class Act>
using LineHandler = std::function<void(UiRoot&, const Act&, toolkit::Window&)>;
// A line's id to its row's test identifier.
using LineJigId = std::function<std::string(std::string_view line_id)>;

// A dropdown section; the dropdown draws a heading where it changes.
enum class SuggestionSection : uint8_t { Here, Recent, Places };

// One row of the location dropdown: picking it commits `path`'s text.
struct SuggestionRow {
  std::string label;
  std::filesystem::path path;
  // Dimmed after the label: the folder that holds it, or a place's path.
  std::optional<std::string> parent;
  SuggestionSection section = SuggestionSection::Here;
  bool operator==(const SuggestionRow&) const = default;
};

// Which tab a location field is on, for the other side's row label.
enum class SuggestionTab : uint8_t { Compare, Explorer };

// The volumes and recent folders of one edit, with each recent folder's text
// lower-cased, read once off the interface thread.
struct LocationPlaces {
  std::vector<app::RootEntry> volumes;
  std::vector<app::RootEntry> recent;
  std::vector<std::string> recent_folded;
};

// Test seams behind the suggestions: the disk, the mounts and the clock.
struct LocationSuggestSeams {
  // Runs on the background thread right before a folder is read.
  std::function<void(const std::filesystem::path&)> before_listing;
  // Runs on the interface thread for every listing result, kept or dropped.
  std::function<void(const std::filesystem::path&)> listing_arrived;
  std::function<std::vector<app::RootEntry>()> volumes;
  // Milliseconds since 1970; none before it.
  std::function<std::optional<std::uint64_t>()> now_ms;
};

// The one location field of a window being edited.
struct LocationEdit {
  // 0 left, 1 right; an explorer tab's panel; 0 for a repository tab.
  size_t side = 0;
  app::TabId tab;
  std::optional<size_t> highlight;
  // The suggestions' part: the rows' paths as last shown, the text as last
  // seen, the parent folder's listing in hand and the one asked for.
  std::vector<std::filesystem::path> suggestions;
  std::string typed;
  std::optional<std::pair<std::filesystem::path, std::vector<std::string>>> listing;
  std::optional<std::filesystem::path> listing_pending;
  // The listing's names lower-cased, in the same order.
  std::vector<std::string> listing_keys;
  // Held while the listing of `listing_pending` is wanted: its task sees the
  // mark go when the pending parent moves or the edit ends, and stops.
  std::shared_ptr<const bool> listing_mark;
  // The volumes and recent folders once read; the mark is set when asked.
  std::optional<LocationPlaces> places;
  std::shared_ptr<const bool> places_mark;
  // Put into the input when the edit starts, and committed at once.
  std::optional<std::string> pending_text;
  bool focus_pending = true;
  // While set, a focus loss keeps the field open; the next frame clears it
  // and focuses the input again.
  bool refused = false;
  // The commit's check runs; a second Enter waits for it.
  bool probing = false;
};

// What a location's background check found: a folder or not, or the
// failure's text. A compare commit's check also resolves its link and reads
// the other side's kind there.
struct LocationProbeOutcome {
  std::expected<bool, std::string> is_dir = false;
  RootKind other = RootKind::Folder;
  std::optional<app::SessionContext> resolved;
};
// Called on the interface thread with the outcome of a check that still
// applies to the window's edit.
using LocationContinuation = std::function<void(UiRoot&, app::TabId tab, size_t side,
                                                const std::filesystem::path& path, const LocationProbeOutcome&)>;

// The kinds of the root texts a window shows, read off the interface thread
// so that no frame waits on the disk. A miss or a stale entry answers what is
// known (a miss: Folder) and queues one read.
class RootFacts {
 public:
  static constexpr size_t kCapacity = 256;
  static constexpr std::chrono::milliseconds kFresh{2000};
  using Clock = std::chrono::steady_clock;

  // The known kind; `queue` gets the text when it needs a (new) read.
  RootKind kind(const std::string& text, Clock::time_point now);
  // The texts read() asked for and not yet handed out.
  std::vector<std::string> take_queued();
  // A read came back; true when the kind changed (worth a redraw).
  bool fill(const std::string& text, RootKind kind, Clock::time_point now);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    RootKind kind;
    std::optional<Clock::time_point> read_at;  // none until the first fill
    bool queued = false;
    std::list<std::string>::iterator order;
  };
  void touch(Entry& e);
  std::map<std::string, Entry> entries_;
  std::list<std::string> order_;  // most recently read first
  std::vector<std::string> queued_;
};

}  // namespace quibra::ui
