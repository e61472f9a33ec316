#pragma once
// Recording the workbench: every window's tabs, placement and bottom panel
// captured into one record and written to workbench.json at quit, when a
// window closes, and by the autosave every 5 seconds when it changed. A
// guest captures and compares like any other instance but never writes.
#include <chrono>
#include <optional>

#include "app/uri.h"
#include "app/workbench_restore.h"
#include "toolkit/application.h"
#include "toolkit/entity.h"
#include "toolkit/platform.h"

namespace quibra::ui {
class AppShell;
}

namespace quibra::ui {
// A tab as the workbench record and the closed-tab list keep it.
app::workbench_restore::TabRestore recorded_tab(const app::QuibraURI& link, bool pinned);
// Whether a recorded terminal's host still runs: its endpoint takes a
// connection within 100 ms and the peer runs as this user.
bool terminal_host_answers(const app::workbench_restore::TerminalRestore& terminal);
}  // namespace quibra::ui

namespace quibra::ui::shell {

using app::workbench_restore::WorkbenchRestore;
using app::workbench_restore::Writer;

inline constexpr std::chrono::milliseconds kAutosavePeriod{5000};

// The open windows in list order, the closing one left out while another
// remains; the active index follows the shell's active window (0 when it is
// not among them). Nothing when no window could be captured.
std::optional<WorkbenchRestore> capture_workbench(AppShell& shell, std::optional<toolkit::WindowId> closing);
// Saves beside settings.json unless the shell is a guest; a failure is
// left for the next pass.
void write_workbench(AppShell& shell, const WorkbenchRestore& record, Writer writer);
// Settings saved at once, then the capture written and kept as the last
// record.
void record_workbench(AppShell& shell, Writer writer, std::optional<toolkit::WindowId> closing);
// Writes only when the capture differs from the last record.
void autosave_workbench(AppShell& shell);
// The autosave task: a pass every kAutosavePeriod, the next timer started
// once the pass is done, for as long as the shell lives.
void start_autosave(toolkit::Platform& platform, toolkit::WeakEntity<AppShell> shell);
// One pass after the current update, for changes that should not wait for
// the tick; several requests in one update give one pass.
void schedule_autosave(AppShell& shell);
// Asks every window's terminals to end, then waits for them within one
// shared budget.
void end_terminals(AppShell& shell);

}  // namespace quibra::ui::shell
