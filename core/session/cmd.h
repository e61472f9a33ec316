#pragma once
// The commands the interface (and a transfer job's sink) sends to a session's
// coordinator. The variant's index is the command's number: the debug log
// and the dispatch use it, so the order below is fixed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/io_error.h"
#include "core/compare/analysis.h"
#include "core/compare/model.h"
#include "core/transfer/report.h"
#include "core/vfs/rope.h"

namespace quibra::core::coordinator::cmd {

using model::FileId;
using model::FolderId;
using model::SideId;

// One file operation asked for in the compare view.
struct FsOperation {
  struct RenameFile {
    SideId side;
    FileId file;
    std::string new_name;
  };
  struct CreateFolder {
    SideId side;
    FolderId parent;
    std::string name;
  };
  struct CreateFile {
    SideId side;
    FolderId parent;
    std::string name;
  };
  struct RenameFolder {
    SideId side;
    FolderId folder;
    std::string new_name;
  };

  std::variant<RenameFile, CreateFolder, CreateFile, RenameFolder> value;

  // `RenameFile { side: SideId(0), file: FileId(3), new_name: "b.txt" }`
  std::string debug() const;
};

// One replacement of an edit batch: [start, end) of the text the batch was
// made against becomes `text`.
struct TextEdit {
  uint64_t start = 0;
  uint64_t end = 0;
  std::shared_ptr<const std::string> text;
};

using IoReply = base::ReplySender<base::IoResult<void>>;
// The generation of the first snapshot that shows what became of an edit:
// the revision it made, or, refused, the text as it was.
using EditReply = base::ReplySender<uint64_t>;

struct SavedFile {
  SideId side;
  FileId file;
  base::IoResult<void> result;
};
using SaveAllReply = base::ReplySender<std::vector<SavedFile>>;

// A path a transfer works on, with the end it lies on.
struct Claim {
  transfer::End end = transfer::End::Source;
  std::filesystem::path path;
  bool operator==(const Claim&) const = default;
};

struct SessionCmd {
  struct OpenFile {
    SideId side;
    FileId file;
  };
  struct CloseFile {
    SideId side;
    FileId file;
  };
  // Edits made against `revision`, applied in order.
  struct Edit {
    SideId side;
    FileId file;
    rope::FileContentRevision revision;
    std::vector<TextEdit> edits;
    EditReply reply;
  };
  // Undo and redo are answered as an edit is: the generation that shows the
  // step, or the text as it was when there was nothing to take back.
  struct Undo {
    SideId side;
    FileId file;
    EditReply reply;
  };
  struct Redo {
    SideId side;
    FileId file;
    EditReply reply;
  };
  // Drops the file's unsaved edits.
  struct Discard {
    SideId side;
    FileId file;
  };
  struct Save {
    SideId side;
    FileId file;
    IoReply reply;
  };
  // A save on the interface's auto-save timer.
  struct AutoSave {
    SideId side;
    FileId file;
    IoReply reply;
  };
  // Saves every file with unsaved edits; one entry per saved file comes back.
  struct SaveAll {
    SaveAllReply reply;
  };
  struct FsOp {
    FsOperation op;
    IoReply reply;
  };
  struct SwapSides {};
  // None clears the choice.
  struct TreatAs {
    SideId side;
    FileId file;
    std::optional<vanguard::TreatAs> treat_as;
  };
  // Pairs two items by hand.
  struct Align {
    model::FileOrFolderId left;
    model::FileOrFolderId right;
  };
  // Parts a manual pairing.
  struct Unalign {
    model::AlignId align;
  };
  // Manual pairings restored from a saved session, for the scan.
  struct SeedOverrides {
    std::vector<model::SeedOverride> seeds;
  };
  struct OutriderStop {};
  // The user lifted this limit of move detection.
  struct OutriderContinue {
    model::OutriderLift lift;
  };
  // A transfer's claims, queued before its first report. `discarded`: files
  // with unsaved edits the user let the job overwrite; `sides`: the sides of
  // the job's source end and destination end.
  struct TransferStarted {
    std::vector<Claim> claims;
    std::vector<std::filesystem::path> discarded;
    uint64_t job = 0;
    std::array<SideId, 2> sides;
  };
  struct TransferReport {
    transfer::Report report;
    uint64_t job = 0;
  };
  struct Shutdown {};

  using Value = std::variant<OpenFile, CloseFile, Edit, Undo, Redo, Discard, Save, AutoSave, SaveAll, FsOp,
                             SwapSides, TreatAs, Align, Unalign, SeedOverrides, OutriderStop, OutriderContinue,
                             TransferStarted, TransferReport, Shutdown>;
  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, SessionCmd>)
  SessionCmd(V&& v) : value(std::forward<V>(v)) {}

  // The command's number.
  std::size_t number() const { return value.index(); }
  // "OpenFile", "Shutdown", ...
  std::string_view name() const;
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
};

inline constexpr std::size_t kCommandKinds = std::variant_size_v<SessionCmd::Value>;

// The name of the command numbered `number`.
std::string_view command_name(std::size_t number);

}  // namespace quibra::core::coordinator::cmd
