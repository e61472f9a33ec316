#pragma once
// The compare view's per-window and per-tab state: the opened pairs' render
// contexts, the drags and hovers it follows, its bars' and scroll areas'
// records and the scroll map's caches.
#include <array>
#include <chrono>
#include <compare>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "core/compare/rich.h"
#include "core/session/snapshot.h"
#include "core/text/highlight_tree.h"
#include "toolkit/components/text_input.h"
#include "toolkit/components/value_controls.h"
#include "toolkit/entity.h"
#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "toolkit/text.h"
#include "ui/editing/state.h"
#include "view/aligned.h"
#include "view/stage.h"
#include "view/wrap_map.h"

namespace quibra::ui {

class ContentMeasure;
struct SeverityStripe;

// The line-number gutter: the theme's monospace family at the content size.
struct GutterMetrics {
  toolkit::Font font;
  float font_size = 0;
  float digit_advance = 0;
  // Added to the gutter's baseline so that the numbers sit on the text's.
  float baseline_shift = 0;
  float edge_pad = 0;
  float fold_pad = 0;
  bool show_numbers = true;

  // `scale` is the font scale times the window zoom; the paddings round
  // halves away from zero.
  static GutterMetrics create(const ContentMeasure& measure, std::string family, bool show_numbers,
                              float row_height, float scale, toolkit::TextSystem& text);
  // With numbers: the paddings and the digits; without: the edge alone.
  float width(uint32_t digits) const;
};

// A matching value of the session toolbar's popovers: differences only
// (items alone), a count of entries or lines kept around each difference
// (0: collapsed), or everything shown.
struct Kept {
  enum class Kind : uint8_t { Nothing, Count, All };
  Kind kind = Kind::All;
  uint8_t count = 0;
  static constexpr Kept nothing() { return {Kind::Nothing, 0}; }
  static constexpr Kept of(uint8_t n) { return {Kind::Count, n}; }
  static constexpr Kept all() { return {Kind::All, 0}; }
  bool operator==(const Kept&) const = default;
};

// The open matching popover: its axis, the value Escape puts back on the
// tab it opened for, where it hangs, and its slider (0 to 1).
struct MatchingMenu {
  bool items = false;
  Kept opened_with;
  app::TabId tab;
  toolkit::Point anchor;
  toolkit::Slider slider{0, 1, 0.001, 0};
  toolkit::Subscription subscription;
};

// One button of a Text popover row: the command it runs and whether the
// setting in force is its.
struct TextMenuChoice {
  std::string command;
  std::string label;
  bool selected = false;
};

// The open Text popover. It keeps no settings, only its zoom slider and
// the zoom it was opened at, which sizes it until it is opened again.
struct TextMenu {
  toolkit::Slider slider{0, 1, 0.001, 0.5};
  toolkit::Subscription subscription;
  toolkit::Point anchor;
  float shown_zoom = 1;
};

}  // namespace quibra::ui

namespace quibra::ui::aligned_view {

using core::content::ContentSnapshot;
using core::highlight::FileHighlights;
using core::model::FileAlignId;
using core::model::FileId;
using core::rich::FileContentAlignRich;
using core::line_format::LineFormat;

// One struct for the stage and the frame.
using view::stage::PairSyncInputs;

// One side's syntax highlights of an earlier revision, drawn while the
// revision shown has none of its own yet: a re-parse follows every edit,
// and without these each keystroke drew the file uncoloured for a frame or
// more (and shaped every line shown twice over). Lines an edit since then
// touched take no colours; the others take those of the line they were.
struct CarriedHighlights {
  std::shared_ptr<const FileHighlights> highlights;
  // The content the highlights were made for.
  ContentSnapshot content;
  // Per edit since then, oldest first: the edited lines in the revision
  // after it, [start, end), and the line shift from the end of each on.
  struct Edited {
    uint32_t start = 0;
    uint32_t end = 0;
    int64_t shift = 0;
  };
  std::vector<std::vector<Edited>> edits;
  // The highlights gave up on the file, which is coloured by its tokens.
  bool lexical = false;

  // The line of `content` a line shown now was; none when an edit touched it.
  std::optional<uint32_t> line_before(uint32_t line) const;
};

// One opened pair for one frame; the shared parts are immutable.
struct PairRenderContext {
  // A side without a file holds an empty snapshot.
  std::array<ContentSnapshot, 2> contents;
  std::array<std::optional<FileId>, 2> files;
  // The first line the syntax highlights no longer cover.
  std::array<std::optional<uint32_t>, 2> highlight_end;
  std::array<std::optional<core::vanguard::ImageInfo>, 2> images;
  std::shared_ptr<const FileContentAlignRich> rich;
  std::array<std::shared_ptr<const FileHighlights>, 2> highlights;
  // Drawn where `highlights` has none for its side.
  std::array<std::optional<CarriedHighlights>, 2> carried;
  uint32_t gutter_digits = 1;
  std::array<std::optional<LineFormat>, 2> line_formats;
  // An image pair shown as hex because a side did not decode.
  bool hex_fallback = false;

  bool hex() const { return rich && rich->mode == core::rich::Mode::Hex; }
};

// Where the compare view measured its body on the last paint.
struct ProbeBounds {
  toolkit::Bounds body;
  float gap = 0;
};

// A drag of rows or content under way, as the selection input keeps it.
struct AlignedDrag {
  app::TabId tab;
  toolkit::Point pointer;
  // Of the last auto-scroll step; none before the first.
  std::optional<std::chrono::steady_clock::time_point> last_step;
  AlignedDragKind kind = AlignedDragKind::Rows;
  // The pair a content drag started in.
  std::optional<FileAlignId> content_pair;
};

// A difference to focus in a pair once its view exists.
struct DifferenceFocus {
  FileAlignId pair;
  bool first = true;  // else the last
  bool operator==(const DifferenceFocus&) const = default;
};

// Where the pointer last moved over a compare view.
struct HoverKey {
  app::TabId tab;
  double rows = 0;
  float x = 0;
  bool operator==(const HoverKey&) const = default;
};

}  // namespace quibra::ui::aligned_view

namespace quibra::ui {

// Which of the three records a bar's listeners use.
enum class BarKind : uint8_t { Vertical = 0, Horizontal = 1, Map = 2 };

// One drag of one kind of bar, from the press to the release. `target` is
// the horizontal bar's target, the vertical bar's panel or the map's 2.
struct BarDrag {
  bool active = false;
  app::TabId tab;
  uint8_t target = 0;
  float grab = 0;  // from the thumb's start, along the track
  bool holds(app::TabId t, uint8_t which) const { return active && tab == t && target == which; }
};

// One area: a name per kind of panel and an index telling instances apart
// ("panel-log", 0).
struct ScrollAreaId {
  std::string name;
  uint64_t index = 0;
  bool operator==(const ScrollAreaId&) const = default;
  auto operator<=>(const ScrollAreaId&) const = default;
};

// What an area scrolls. The offset's y is 0 at the top and negative further
// down, as the toolkit's.
class ScrollBarHandle {
 public:
  virtual ~ScrollBarHandle() = default;
  // Window coordinates, as last laid out.
  virtual toolkit::Bounds viewport() const = 0;
  virtual toolkit::Point offset() const = 0;
  virtual void set_offset(toolkit::Point offset) = 0;
  virtual toolkit::Size content_size() const = 0;
};

using ScrollClock = std::chrono::steady_clock;

// The state of one registered area. Positions are px from the top,
// positive downwards.
struct Area {
  enum class Outcome : uint8_t { Animating = 0, Moved = 1, Unchanged = 2 };

  // Positions snap to multiples of it when present and above 0.
  std::optional<double> row_step;
  // The y offset the last animation step wrote to the handle.
  std::optional<float> written;
  // The last direct move; present while a settle is owed.
  std::optional<ScrollClock::time_point> last_follow;
  double current = 0;
  double target = 0;
  bool animating = false;
  std::shared_ptr<ScrollBarHandle> handle;
  // The frame in which the area was last registered.
  uint64_t generation = 0;
  // The handle's offset at the pointer's last move over the area, y clamped
  // to the range.
  std::optional<toolkit::Point> hover;

  // How far the area scrolls: content minus viewport, never below 0.
  double max_y() const;
  // The handle's position.
  double position() const;
  // Sets the position at once, snapped and clamped.
  void jump(double y);
  // A wheel step of `delta` px (positive downwards): eased towards its
  // target (the pump moves the handle), or moved at once.
  Outcome wheel(bool ease, double delta);
  // A direct move by `delta` px that owes a settle.
  Outcome follow(ScrollClock::time_point now, double delta);
  // One step of the animation by the fraction `k` of what remains; false
  // once it no longer animates.
  bool step(double k);

  // Someone else moved the handle during an animation: it stops where the
  // handle is.
  void stop_if_moved_outside();
  double snap(double v) const;
  void set_handle(double y);
};

struct SettleOutcome {
  bool needs_pump = false;     // some area started easing
  bool still_pending = false;  // some follow is not yet quiet long enough
};

// The chrome's thumb held by the pointer: the area and the grab offset from
// the thumb's top.
struct AreaDrag {
  ScrollAreaId id;
  float grab = 0;
};

struct StampedScrollHandle {
  toolkit::ScrollHandle handle;
  uint64_t generation = 0;
};

class ScrollAreas {
 public:
  // Quiet time after the last follow before its settle.
  static constexpr std::chrono::milliseconds kSettleQuiet{120};

  // Stamps the area for this frame; a new one starts at rest, a known one
  // keeps its position state and takes the new handle and step.
  void register_area(const ScrollAreaId& id, std::shared_ptr<ScrollBarHandle> handle, std::optional<float> step);
  Area* find(const ScrollAreaId& id);
  // Whether another area registered this frame lies under the point, nested
  // in `id` (no larger, not the same bounds) and able to scroll.
  bool inner_area_at(const ScrollAreaId& id, toolkit::Point p) const;
  // Advances every animation by `dt` seconds; true while any still animates.
  bool tick(double dt);
  // Settles each area whose last follow is quiet long enough.
  SettleOutcome settle_due(ScrollClock::time_point now);
  // The start of a frame: drops what the last frame did not register, then
  // counts the new frame.
  void sweep();
  // The cached toolkit handle for `id`, made on first use, stamped for this
  // frame.
  toolkit::ScrollHandle handle(const ScrollAreaId& id);
  bool animating() const;

  std::map<ScrollAreaId, Area> areas;
  std::map<ScrollAreaId, StampedScrollHandle> handles;
  uint64_t generation = 0;
  std::optional<AreaDrag> drag;
  // A settle task is running.
  bool settle_pending = false;
};

// The registry, lent to one operation at a time: a nested borrow is a
// programming error.
class ScrollAreasCell {
 public:
  class Borrow {
   public:
    explicit Borrow(ScrollAreasCell& cell);
    ~Borrow();
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ScrollAreas& operator*() const { return cell_.areas_; }
    ScrollAreas* operator->() const { return &cell_.areas_; }

   private:
    ScrollAreasCell& cell_;
  };
  Borrow borrow() { return Borrow(*this); }
  bool borrowed() const { return borrowed_; }

 private:
  ScrollAreas areas_;
  bool borrowed_ = false;
};

// What a cached list was made from; an unchanged frame reuses the list.
// The stripes hang on the rows' layout alone, the open pairs' ticks also on
// the hits, and the whole tick list also on the found files.
struct StripesKey {
  uint64_t views = 0;
  uint64_t expansion = 0;
  uint64_t projection = 0;
  double total_rows = 0;
  bool operator==(const StripesKey&) const = default;
};

// The ticks of the open pairs' hits, without the found files'.
struct HitMarksKey {
  uint64_t hits = 0;
  StripesKey rows;
  bool operator==(const HitMarksKey&) const = default;
};

struct MarkersKey {
  HitMarksKey marks;
  uint64_t file_hits = 0;
  bool operator==(const MarkersKey&) const = default;
};

// The found files' ticks for one hit map: a map that grew locates only the
// files it gained, and a splice of the rows moves the rows kept here by the
// splice's own changes instead of placing every file again.
struct FoundMarks {
  std::shared_ptr<const void> hits;  // held, so the pointer is an identity
  uint64_t projection = 0;
  double total_rows = 0;
  size_t located = 0;  // a prefix of the stage's found sequence
  std::vector<bool> at;  // by thousandth
  // Each placed file's first row: its index among the rows and its top.
  struct Row {
    uint64_t index = 0;
    double top = 0;
    uint32_t file = 0;
  };
  std::vector<Row> rows;  // by index
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // room for the (entry, file) being placed
  // The located files by pairing, and which of them have a row in `rows`.
  std::vector<bool> member;
  std::vector<bool> placed;
};

struct ScrollMapCaches {
  std::optional<MarkersKey> markers_key;
  std::shared_ptr<const std::vector<float>> markers;
  std::optional<HitMarksKey> hit_marks_key;
  std::vector<uint32_t> hit_marks;  // sorted, without repeats
  FoundMarks found;
  uint64_t files_located = 0;  // found files located so far (tests)
  std::optional<StripesKey> stripes_key;
  std::shared_ptr<const std::vector<SeverityStripe>> stripes;
  // Lists built so far (tests).
  uint64_t markers_built = 0;
  uint64_t stripes_built = 0;
};

// Where the window's one file-operation menu was opened; the menu itself
// is held in the popup slots. A right click that opened a row's menu also
// reaches the empty space under it at the same point.
struct FsMenuOpened {
  app::TabId tab;
  float x = 0, y = 0;
};

// The field of an in-place rename: one line, or 1 to 20 lines when the
// tab wraps names.
struct RenameField {
  toolkit::TextInput input;
  bool multiline = false;
  std::string value() const { return input.text(); }
};

// Where a row puts the rename field: over the name, in the row's own
// coordinates, with what the row leaves for it.
struct RenameFieldPlace {
  float x = 0, y = 0;
  float text_size = 0;
  float row_height = 0;
  float room = 0;
  bool limited = false;
  // The typed text's width in the row's name font; none: estimated.
  std::function<float(std::string_view)> measure;
};

// The in-place rename under way in the window.
struct InlineRename {
  app::TabId tab;
  RenameField field;
  std::vector<toolkit::Subscription> subscriptions;
  std::string old_name;
  // The target: a file or a folder on its side.
  bool folder = false;
  uint32_t id = 0;
  uint8_t side = 0;
  // The selected row the field sits over.
  core::model::AlignId row;
  // The same-named item on the other side that takes the new name too.
  struct Counterpart {
    bool folder = false;
    uint32_t id = 0;
  };
  std::optional<Counterpart> counterpart;
};

}  // namespace quibra::ui

namespace quibra::ui::row_buckets {

// A row with class heights: its index among the rows and its top.
struct ClassRow {
  uint64_t index = 0;
  double top = 0;
  core::model::Align row;
};

struct ClassRows {
  bool valid = false;
  uint64_t projection = 0;  // the stage's projection they are of
  std::vector<ClassRow> rows;  // by index
};

}  // namespace quibra::ui::row_buckets

namespace quibra::ui::aligned_view {

using PressHandler = std::function<void(const toolkit::MouseDownEvent&, toolkit::Window&)>;

}  // namespace quibra::ui::aligned_view
