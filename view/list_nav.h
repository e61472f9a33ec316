#pragma once
// The keyboard rules every list view shares: key names to moves, a move
// applied to a tree-shaped list of rows, and type-to-find over the rows'
// texts. The views decide what the rows are and what the answer does; these
// only compute row indices.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

namespace quibra::view::list_nav {

struct ListMove {
  struct Step {
    int32_t n = 0;
    bool operator==(const Step&) const = default;
  };
  struct Page {
    int32_t n = 0;
    bool operator==(const Page&) const = default;
  };
  struct Home {
    bool operator==(const Home&) const = default;
  };
  struct End {
    bool operator==(const End&) const = default;
  };
  struct Left {
    bool operator==(const Left&) const = default;
  };
  struct Right {
    bool operator==(const Right&) const = default;
  };

  std::variant<Step, Page, Home, End, Left, Right> value;

  // "up", "down", "pageup", "pagedown", "home", "end", "left", "right",
  // exactly; any other name is no move.
  static std::optional<ListMove> from_key(std::string_view key);
  bool operator==(const ListMove&) const = default;
};

// A tree-shaped list of rows 0 … row_count() − 1 in display order.
class ListRows {
 public:
  virtual ~ListRows() = default;
  virtual uint64_t row_count() const = 0;
  // Collapsed or not for a row that can be expanded; none for one that cannot.
  virtual std::optional<bool> is_collapsed(uint64_t row) const = 0;
  // The nearest row above with a smaller depth.
  virtual std::optional<uint64_t> parent_row(uint64_t row) const = 0;
  // Whether the next row is deeper (the row's first child).
  virtual bool has_child_below(uint64_t row) const = 0;
};

struct ListStep {
  struct Select {
    uint64_t row = 0;
    bool operator==(const Select&) const = default;
  };
  struct Toggle {
    uint64_t row = 0;
    bool operator==(const Toggle&) const = default;
  };
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  std::variant<Select, Toggle, Nothing> value = Nothing{};
  bool operator==(const ListStep&) const = default;
};

enum class FindMode : uint8_t { Typed = 0, Next = 1, Previous = 2 };

ListStep step(const ListRows& rows, std::optional<uint64_t> current, uint64_t page, const ListMove& move);

// The text a view shows for a row; valid until the next call.
using RowText = std::function<std::string_view(uint64_t row)>;

// The row whose text matches `query` under full Unicode lowercasing, from
// `current` on and wrapping; a prefix match wins over an inner one while
// typing, either kind counts for Next and Previous.
std::optional<uint64_t> find_row(uint64_t row_count, const RowText& text, std::string_view query,
                                 std::optional<uint64_t> current, FindMode mode);

}  // namespace quibra::view::list_nav
