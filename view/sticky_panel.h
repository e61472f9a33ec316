#pragma once
// The sticky stack of an explorer panel: the folders (and rows) scrolled out
// of sight pinned above its rows in pixels, and the syntax scopes of a text
// opened inline below them; also revealing a span beneath those lines.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "view/explorer.h"
#include "view/roll.h"
#include "view/solo_view.h"
#include "view/sticky.h"

namespace quibra::view::sticky {

// ---- The explorer panel, in pixels

using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;

struct PanelScopeSource {
  virtual ~PanelScopeSource() = default;
  // The highlight result of a file opened inline; none without one.
  virtual const FileHighlights* file_scopes(FileId file) const = 0;
};

using PanelTextLookup = std::function<const solo_view::SoloView*(FileId)>;

struct PanelStickyContext {
  const PanelScopeSource* scopes = nullptr;
  PanelTextLookup text_lookup;
  float line_height = 1;  // of the inline text; at least the float epsilon
};

struct PanelStickyLine {
  FileOrFolderId entry;
  double offset = 0;  // in header lines
  bool operator==(const PanelStickyLine&) const = default;
};

struct PanelScopeLine {
  double offset = 0;  // in text lines
  uint32_t start_line = 0;
  FileId file;
  bool operator==(const PanelScopeLine&) const = default;
};

struct PanelStickyStack {
  std::vector<PanelStickyLine> headers;
  std::vector<PanelScopeLine> scopes;
  bool operator==(const PanelStickyStack&) const = default;
};

// The panel's rows as a header source: an entry's chain is itself (once
// scrolled past) and its folders up to, not including, the current folder.
class PanelSource final : public StackSource<FileOrFolderId> {
 public:
  PanelSource(const roll::NaturalRoll& rows, const explorer::ExplorerPanel& panel, FolderId cwd)
      : rows_(rows), panel_(panel), cwd_(cwd) {}
  double total() const override { return rows_.total(); }
  size_t size() const override { return rows_.size(); }
  std::optional<size_t> entry_at(double y) const override;
  double top_of(size_t index) const override { return rows_.top_of_row(index); }
  void chain(size_t index, double probe, std::vector<FileOrFolderId>& out) const override;
  bool in_section(size_t index, const FileOrFolderId& item) const override;

 private:
  const roll::NaturalRoll& rows_;
  const explorer::ExplorerPanel& panel_;
  FolderId cwd_;
};

HeaderLines<FileOrFolderId> build_panel(const roll::NaturalRoll& rows, const explorer::ExplorerPanel& panel,
                                        FolderId cwd, double row_height, size_t skip, size_t limit, double start);
std::vector<PanelScopeLine> panel_scope_lines(const roll::NaturalRoll& rows, const PanelStickyContext& context,
                                              size_t index, size_t skip, size_t limit, double probe);
PanelStickyStack panel_sticky_stack(const roll::NaturalRoll& rows, const explorer::ExplorerPanel& panel, FolderId cwd,
                                    size_t limit, const std::optional<PanelStickyContext>& context, double scroll,
                                    double row_height);

// What a reveal needs of the pinned lines: the scope tables of inline
// files, the most lines to pin and the height of a row.
struct RevealSticky {
  const PanelScopeSource* scopes = nullptr;
  size_t limit = 0;
  double row_height = 0;
};

// Scrolls the panel so that the span is in view below the pinned lines;
// gives the new scroll_y.
double reveal_extent(explorer::ExplorerPanel& panel, const std::optional<RevealSticky>& sticky, double top,
                     double height, double viewport);
// The focus row, or the focused line of an inline file, into view; whether
// the scroll moved.
bool reveal_selection(explorer::ExplorerPanel& panel, const std::optional<RevealSticky>& sticky, double viewport);

}  // namespace quibra::view::sticky
