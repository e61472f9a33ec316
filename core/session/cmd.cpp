/*
 * Turns file operations and command numbers into text. An operation is printed by visiting its
 * variant, while a command's name is looked up in a table by the index of its variant alternative,
 * so table and variant must list the commands in the same order.
 */
#include "core/session/cmd.h"

#include <fmt/format.h>

#include "base/invariant.h"

namespace quibra::core::coordinator::cmd {

namespace {

// The array's size comes from the variant, so a surplus name does not compile, but a missing one
// would leave an empty name at the end.
constexpr std::array<std::string_view, kCommandKinds> kNames = {
    "OpenFile", "CloseFile",  "Edit",         "Undo",         "Redo",          "Discard",
    "Save",     "AutoSave",   "SaveAll",      "FsOp",         "SwapSides",     "TreatAs",
    "Align",    "Unalign",    "SeedOverrides", "OutriderStop", "OutriderContinue", "TransferStarted",
    "TransferReport", "Shutdown",
};

}  // namespace

std::string FsOperation::debug() const {
  // std::visit needs an overload for each alternative, so a new operation does not compile until
  // it is added here.
  struct Show {
    std::string operator()(const RenameFile& o) const {
      // Doubled braces print one brace, and {:?} quotes and escapes the name.
      return fmt::format("RenameFile {{ side: {}, file: {}, new_name: {:?} }}", o.side.debug(), o.file.debug(),
                         o.new_name);
    }
    std::string operator()(const CreateFolder& o) const {
      return fmt::format("CreateFolder {{ side: {}, parent: {}, name: {:?} }}", o.side.debug(), o.parent.debug(),
                         o.name);
    }
    std::string operator()(const CreateFile& o) const {
      return fmt::format("CreateFile {{ side: {}, parent: {}, name: {:?} }}", o.side.debug(), o.parent.debug(),
                         o.name);
    }
    std::string operator()(const RenameFolder& o) const {
      return fmt::format("RenameFolder {{ side: {}, folder: {}, new_name: {:?} }}", o.side.debug(), o.folder.debug(),
                         o.new_name);
    }
  };
  return std::visit(Show{}, value);
}

std::string_view command_name(std::size_t number) {
  QUIBRA_INVARIANT(number < kNames.size(), "a command number names one of the commands");
  return kNames[number];
}

std::string_view SessionCmd::name() const { return command_name(number()); }

}  // namespace quibra::core::coordinator::cmd
