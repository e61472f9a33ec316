#pragma once
// The texts of the clean-up dialog's foot: what will be lost, each planned
// line's note, the options' labels and the button row's summary.
#include <cstdint>
#include <optional>
#include <string>

#include "app/settings_sections.h"
#include "ui/frame/fetch_log.h"
#include "view/repository_delete.h"

namespace quibra::ui::repository_delete_footer {

// The last lost-work count, when it is the count of the model as it is now.
struct LostCount {
  std::uint64_t commits = 0;
  bool more = false;
};

// The statement's sentences joined by one space; empty when nothing is lost.
std::string lost_work_text(const view::repository_delete::DeleteSummary& summary, std::optional<LostCount> count,
                           bool stash_first, bool click_runs);
const char* plan_note(view::repository_delete::PlanKind kind, bool click_runs);
bool plan_line_warns(view::repository_delete::PlanKind kind);
std::string origin_label(const view::repository_delete::DeleteSummary& summary);
// Empty when no upstream is kept.
std::string kept_note(const view::repository_delete::DeleteSummary& summary);
std::string button_label(const view::repository_delete::DeleteSummary& summary);
const char* risk_name(std::uint8_t level);

// The header's fetch age: its text, the error beside it, and whether the
// Fetch link is offered.
struct FetchAgeLine {
  std::string text;
  std::optional<std::string> error;
  bool stale = false;
  bool running = false;
  bool offer_fetch() const { return stale && !running; }
  bool operator==(const FetchAgeLine&) const = default;
};
// `age` in whole seconds, none when unknown; `record_error` is the
// dialog's own (no git program).
FetchAgeLine fetch_age_line(std::optional<std::uint64_t> age, const RepoFetchState* state,
                            const std::optional<std::string>& record_error,
                            const app::settings::RepositorySettings& settings);

}  // namespace quibra::ui::repository_delete_footer
