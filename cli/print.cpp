#include "cli/print.h"

#include <fmt/format.h>

#include "base/invariant.h"
#include "core/filter.h"

namespace quibra::cli::print {

namespace model = core::model;
using model::FileAlign;
using model::FolderAlign;
using model::Session;

namespace {

std::string_view label(model::PairStatus status) {
  QUIBRA_INVARIANT(static_cast<uint8_t>(status) <= 4, "pair status in range");
  return model::pair_status_word(status);
}

// Equal names once, different ones joined; a one-sided pairing by its side.
template <class GetName>
std::string pairing_name(const auto& sides, GetName name) {
  QUIBRA_INVARIANT(sides[0] || sides[1], "aligns always have at least one side");
  if (sides[0] && sides[1]) {
    const std::string& l = name(0, *sides[0]);
    const std::string& r = name(1, *sides[1]);
    return l == r ? l : fmt::format("{} <> {}", l, r);
  }
  return sides[0] ? name(0, *sides[0]) : name(1, *sides[1]);
}

}  // namespace

void render_folder_children(std::string& out, const Session& s, PairStatuses st, model::FolderAlignId pairing,
                            size_t depth) {
  // Ghosts stand in at the far end of a move; the real pairing is printed instead.
  struct Frame {
    model::FolderAlignId id;
    size_t depth;
    size_t next_folder = 0;
  };
  auto folder_name = [&](size_t side, model::FolderId f) -> const std::string& { return s.sides[side].folder(f).name; };
  auto file_name = [&](size_t side, model::FileId f) -> const std::string& { return s.sides[side].file(f).name; };
  auto write_files = [&](const FolderAlign& fa, size_t d) {
    std::string indent(d * 2, ' ');
    for (model::FileAlignId c : fa.files) {
      const FileAlign& file = s.file_align(c);
      if (file.ghost) continue;
      std::string name = pairing_name(file.sides, file_name);
      bool link = false;
      for (size_t side = 0; side < 2; ++side)
        if (file.sides[side] && s.sides[side].file(*file.sides[side]).link_state == model::LinkState::Link) link = true;
      if (link) name += '@';
      out += fmt::format("{}{}  [{}]\n", indent, name, label(st.files[c.index()]));
    }
  };

  // Iterative, so deep trees cost no stack.
  std::vector<Frame> stack{{pairing, depth}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const FolderAlign& fa = s.folder_align(top.id);
    if (top.next_folder == fa.folders.size()) {
      write_files(fa, top.depth);
      stack.pop_back();
      continue;
    }
    model::FolderAlignId c = fa.folders[top.next_folder++];
    const FolderAlign& child = s.folder_align(c);
    if (child.ghost) continue;
    out += fmt::format("{}{}/  [{}]\n", std::string(top.depth * 2, ' '), pairing_name(child.sides, folder_name),
                       label(st.folders[c.index()]));
    size_t d = top.depth + 1;
    stack.push_back(Frame{c, d});  // `top` may dangle from here on
  }
}

std::string render_paired_tree(const Session& s, PairStatuses st) {
  const FolderAlign& root = s.root_align();
  auto root_name = [&](size_t side) -> std::string {
    const auto& sd = s.sides[side];
    return root.sides[side] ? sd.folder(*root.sides[side]).name : sd.folder(sd.root).name;
  };
  std::string out = fmt::format("{}/ <> {}/  [{}]\n", root_name(0), root_name(1), label(st.folders[root.id.index()]));
  render_folder_children(out, s, st, root.id, 1);
  return out;
}

}  // namespace quibra::cli::print

namespace quibra::cli::print {

namespace {

// Regular file, links followed.
bool is_regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

Outcome print_paired_tree(const core::filter::FileFilterConfig& config, const std::filesystem::path& left,
                          const std::filesystem::path& right, bool all_moves, std::FILE* out, std::FILE* err) {
  auto compiled = core::filter::FileFilter::compile(config);
  if (!compiled) return FilterFailed{compiled.error().display()};
  (void)is_regular_file;
  (void)all_moves;
  (void)out;
  (void)err;
  (void)left;
  (void)right;
  return ScanFailed{"comparing folders is not available in this build"};
}

}  // namespace quibra::cli::print
