#pragma once
// Our flex layout engine: rows and columns with grow, shrink and basis, gaps,
// wrapping with separate row and column gaps, justify and align, padding,
// borders, negative margins, px/%/rem lengths, min and max sizes, absolute
// insets and overflow. Boxes are border boxes, as the painter draws them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/geometry.h"

namespace quibra::toolkit {

enum class LengthUnit : uint8_t { Auto, Px, Percent, Rem };

struct Length {
  LengthUnit unit = LengthUnit::Auto;
  float value = 0;
  static constexpr Length automatic() { return {}; }
  static constexpr Length px(float v) { return {LengthUnit::Px, v}; }
  // 0 to 100, of the containing box's inner size along the same axis.
  static constexpr Length percent(float v) { return {LengthUnit::Percent, v}; }
  static constexpr Length rem(float v) { return {LengthUnit::Rem, v}; }
  bool is_auto() const { return unit == LengthUnit::Auto; }
  // None for auto, and for a percentage of an unknown size.
  std::optional<float> resolve(std::optional<float> base, float rem_size) const {
    // Nearly every length a layout reads is in pixels: those come first,
    // ahead of the switch over units.
    if (unit == LengthUnit::Px) return value;
    switch (unit) {
      case LengthUnit::Auto: return std::nullopt;
      case LengthUnit::Px: return value;
      case LengthUnit::Rem: return value * rem_size;
      case LengthUnit::Percent:
        if (!base) return std::nullopt;
        return *base * value / 100;
    }
    return std::nullopt;
  }
  bool operator==(const Length&) const = default;
};

template <class T>
struct Sides {
  T top{};
  T right{};
  T bottom{};
  T left{};
  static Sides all(T v) { return {v, v, v, v}; }
};

enum class FlexDirection : uint8_t { Row, Column };
enum class FlexWrap : uint8_t { NoWrap, Wrap };
enum class Justify : uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Align : uint8_t { Start, End, Center, Stretch };
enum class Position : uint8_t { Relative, Absolute };
enum class Overflow : uint8_t { Visible, Clip, Scroll };

struct LayoutStyle {
  FlexDirection direction = FlexDirection::Row;
  FlexWrap wrap = FlexWrap::NoWrap;
  Justify justify = Justify::Start;
  Align align_items = Align::Stretch;
  std::optional<Align> align_self;
  Align align_content = Align::Start;
  float grow = 0;
  float shrink = 1;
  Length basis;
  Length width, height;
  // Auto minimums are the content's minimum unless the axis clips.
  Length min_width, min_height;
  Length max_width, max_height;
  Sides<Length> margin = Sides<Length>::all(Length::px(0));
  Sides<Length> padding = Sides<Length>::all(Length::px(0));
  Sides<float> border;
  Sides<Length> inset;  // for absolute boxes
  Length column_gap = Length::px(0);  // between items of a row / columns
  Length row_gap = Length::px(0);     // between rows / lines
  Position position = Position::Relative;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
  std::optional<float> rem_size;  // fixes the rem for this subtree
};

// How much room a measured leaf has along x.
struct AvailableSpace {
  enum class Kind : uint8_t { Definite, MinContent, MaxContent } kind = Kind::MaxContent;
  float value = 0;
  static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
  bool operator==(const AvailableSpace&) const = default;
};

// A leaf's content size (inside its padding and border) given what is known.
using MeasureFn = std::function<Size(std::optional<float> known_width,
                                     std::optional<float> known_height, AvailableSpace width)>;

struct LayoutId {
  uint32_t value = 0;
  bool operator==(const LayoutId&) const = default;
};

struct LayoutMemoCounts;

class LayoutEngine {
 public:
  LayoutEngine();
  ~LayoutEngine();
  LayoutEngine(LayoutEngine&&) noexcept;
  LayoutEngine& operator=(LayoutEngine&&) noexcept;

  LayoutId add_node(const LayoutStyle& style, std::span<const LayoutId> children = {});
  LayoutId add_leaf(const LayoutStyle& style, MeasureFn measure);
  // Lays the tree out in `available` (the root's size when its own is auto).
  void compute(LayoutId root, Size available, float rem_size = 16);
  // Border box in the root's coordinates.
  Bounds bounds(LayoutId id) const;
  // The extent of the children, for scrolling: at least the inner size.
  Size content_size(LayoutId id) const;
  void clear();
  size_t size() const { return count_; }

 private:
  struct Known {
    std::optional<float> width, height;
    bool operator==(const Known&) const = default;
  };
  struct Constraints {
    Known known;
    std::optional<float> base_width, base_height;  // for percentages
    AvailableSpace avail_width;
    // Sizes the content alone, ignoring the box's own width or height.
    bool content_width = false, content_height = false;
    bool operator==(const Constraints&) const = default;
  };
  struct CacheEntry {
    Constraints c;
    float rem = 0;
    Size size;
  };
  struct Node {
    LayoutStyle style;
    std::vector<uint32_t> children;
    MeasureFn measure;
    Point position;  // relative to the parent's border box
    Size size;
    Size content;
    std::vector<CacheEntry> cache;
    bool uses_percent = false;  // whether the parent's size can change its result
  };

  friend void set_measure_key(LayoutEngine& engine, LayoutId leaf, uint64_t key);
  friend LayoutMemoCounts layout_memo_counts(const LayoutEngine& engine);

  Size layout(uint32_t id, const Constraints& c, float rem, bool final);
  Size layout_uncached(uint32_t id, const Constraints& c, float rem, bool final);
  void place(uint32_t id);

  // The first count_ are this tree's; the rest wait to be refilled.
  std::vector<Node> nodes_;
  size_t count_ = 0;
  std::vector<Point> absolute_;
  // What the last compute gave each box, for the next one (layout_memo.h).
  struct Memo;
  std::unique_ptr<Memo> memo_;
};

}  // namespace quibra::toolkit
