// Transfers in the real program: the confirmation card of a copy onto a
// file that exists, keeping or replacing it, and a job under way in the
// status bar's indicator and its popover.
#include <fstream>

#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TransferWindow : public SelectionWindow {
 protected:
  // The row of notes.txt, the fixture's one file, on both sides.
  std::optional<Element> notes_row() {
    const std::vector<Element> rows = header_rows(settled(1));
    for (const Element& r : rows)
      if (is_file_row(r)) return r;
    return std::nullopt;
  }
  // Selects the left file and asks to copy it to the right.
  void copy_notes_right() {
    const std::optional<Element> row = notes_row();
    ASSERT_TRUE(row);
    ASSERT_TRUE(click_in(*row, 0.25));
    jig("request selection_action_request 6");
  }
};

TEST_F(TransferWindow, CopyingOntoAnExistingFileAsksToKeepOrReplaceIt) {
  start_with_jig({dir + "/left", dir + "/right"});
  started();
  copy_notes_right();
  const std::vector<Element> all = elements_with("transfer-dialog-card");
  const Element* card = by_id(all, "transfer-dialog-card");
  ASSERT_TRUE(card) << "the copy asks first";
  EXPECT_EQ(card->w, 520);
  for (const char* id : {"transfer-dialog-copy-from", "transfer-dialog-copy-to", "transfer-dialog-edit-to",
                         "transfer-dialog-existing-choice[0]", "transfer-dialog-existing-choice[1]",
                         "transfer-dialog-verify", "transfer-dialog-cancel", "transfer-dialog-confirm"})
    EXPECT_TRUE(by_id(all, id)) << id;
  ASSERT_TRUE(move(10, w.h - 10));
  shot_as("transfer_dialog_existing_file.png");

  ASSERT_TRUE(press_in(w, "transfer-dialog-existing-choice[1]"));
  ASSERT_TRUE(press_in(w, "transfer-dialog-confirm"));
  EXPECT_TRUE(gone("transfer-dialog-card"));
  // Kept: the job ends with the right file as it was.
  usleep(1000000);
  EXPECT_EQ(read(dir + "/right/notes.txt"), "right\n");

  copy_notes_right();
  ASSERT_FALSE(elements_with("transfer-dialog-card").empty());
  ASSERT_TRUE(press_in(w, "transfer-dialog-existing-choice[0]"));
  ASSERT_TRUE(press_in(w, "transfer-dialog-confirm"));
  EXPECT_TRUE(eventually([&] { return read(dir + "/right/notes.txt") == "left\n"; })) << "replaced";
  EXPECT_EQ(read(dir + "/right/notes.txt"), read(dir + "/left/notes.txt"));
}

TEST_F(TransferWindow, AJobUnderWayShowsInTheStatusBarAndItsPopover) {
  // One new file of 8 MB at 1 MB/s: copied without a question, for seconds.
  {
    std::ofstream big(dir + "/left/big.bin", std::ios::binary);
    const std::string block(1 << 20, 'q');
    for (int i = 0; i < 8; ++i) big << block;
  }
  fifo = dir + "/jig";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  start({dir + "/left", dir + "/right"}, {"QUIBRA_JIG_REQUESTS=" + fifo, "QUIBRA_TEST_COPY_RATE=1000000"});
  started();
  std::optional<Element> big;
  for (const Element& r : header_rows(settled(2)))
    if (is_file_row(r) && (!big || r.y < big->y)) big = r;  // big.bin sorts before notes.txt
  ASSERT_TRUE(big);
  ASSERT_TRUE(click_in(*big, 0.25));
  jig("request selection_action_request 6");
  ASSERT_FALSE(elements_with("status-transfers").empty()) << "the indicator";
  EXPECT_FALSE(by_id(elements_once(), "transfer-dialog-card")) << "no question for a new file";
  ASSERT_TRUE(press_in(w, "status-transfers"));
  const std::vector<Element> all = elements_with("transfers-popover");
  ASSERT_TRUE(by_id(all, "transfers-popover"));
  EXPECT_TRUE(by_id(all, "transfer-row[1]")) << "the job's row";
  ASSERT_TRUE(move(10, 10));
  // The job's bytes move on in one step at its end: until then the
  // picture holds still.
  shot_as("transfers_popover_running.png");
  EXPECT_TRUE(eventually([&] { return fs::exists(dir + "/right/big.bin") && fs::file_size(dir + "/right/big.bin") == 8u << 20; },
                         30s))
      << "the copy ends";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
