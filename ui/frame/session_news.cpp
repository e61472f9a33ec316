/*
 * Compares what compare tabs and explorer panels report now with what was already announced, and
 * returns only the difference. The caller keeps each said collection between calls and passes it
 * back, or everything would be announced again. Failures and warnings are remembered per tab and
 * binding generation, watch states per panel, highlight limits per file and kind. The first three
 * functions forget tabs or panels missing from the records, so they need the full list on each
 * call; highlight_lines only adds to its set.
 */
#include "ui/frame/session_news.h"

#include "fmt/format.h"

namespace quibra::ui::session_news {

// A first pass forgets tabs that are gone or no longer failing, a second announces. A tab failing
// in generation 4 gives one notice however often it is read, and another if it fails in generation
// 5 or recovers and fails again.
std::vector<Notice> failure_notices(std::map<app::TabId, uint64_t>& said, const std::vector<SessionRecord>& sessions) {
  std::set<app::TabId> present;
  for (const SessionRecord& s : sessions) {
    present.insert(s.tab);
    if (!s.failure) said.erase(s.tab);
  }
  std::erase_if(said, [&](const auto& e) { return !present.contains(e.first); });
  std::vector<Notice> out;
  for (const SessionRecord& s : sessions) {
    if (!s.failure) continue;
    auto [it, fresh] = said.try_emplace(s.tab, s.generation);
    // A fresh entry already holds this generation, so equality alone would silence the first
    // failure.
    if (!fresh && it->second == s.generation) continue;
    it->second = s.generation;
    out.push_back(Notice{.primary = std::nullopt,
                         .secondary = std::nullopt,
                         .kind = NoticeKind::SessionFailure,
                         .tab = s.tab,
                         .message = fmt::format("{}: {}", s.title, *s.failure),
                         .title = std::nullopt,
                         .sticky = true,
                         .level = NoticeLevel::Error});
  }
  return out;
}

// Announces the tail of each list. With 2 announced and 5 present, the notice counts 3 warnings
// and quotes index 2, and indices 3 and 4 become log lines.
std::vector<WarningNews> warning_news(std::map<app::TabId, SaidWarnings>& said,
                                      const std::vector<SessionRecord>& sessions) {
  std::set<app::TabId> present;
  for (const SessionRecord& s : sessions) present.insert(s.tab);
  std::erase_if(said, [&](const auto& e) { return !present.contains(e.first); });
  std::vector<WarningNews> news;
  for (const SessionRecord& s : sessions) {
    const size_t total = s.warnings ? s.warnings->size() : 0;
    SaidWarnings& tab_said = said[s.tab];
    // A new session's warnings are its own, even as many as the old one's.
    if (tab_said.generation != s.generation) tab_said = {s.generation, 0};
    size_t& count = tab_said.count;
    // A shorter list is a new run's: it is announced from its start.
    if (count > total) count = 0;
    if (count == total) continue;
    // A null list cannot get here: its total is 0, the count is cut to 0, and the equality test
    // skips it.
    const std::vector<std::string>& all = *s.warnings;
    const size_t first = count, k = total - count;
    count = total;

    bool too_many = false, degraded = false;
    // Only the new warnings are searched, so an old one does not make a later notice sticky. One
    // text must match whole, the other only at its start.
    for (size_t i = first; i < total; ++i) {
      too_many = too_many || all[i] == kTooManyChanges;
      degraded = degraded || all[i].starts_with(kWatchDegraded);
    }
    Notice n{.primary = std::nullopt,
             .secondary = std::nullopt,
             .kind = NoticeKind::SessionWarning,
             .tab = s.tab,
             .message = k == 1 ? fmt::format("{}: {}", s.title, all[first])
                               : fmt::format("{}: {} warnings, first: {}", s.title, k, all[first]),
             .title = std::nullopt,
             .sticky = false,
             .level = NoticeLevel::Warning};
    std::vector<LogLine> lines;
    for (size_t i = first + 1; i < total; ++i)
      lines.push_back({NoticeLevel::Warning, fmt::format("{}: {}", s.title, all[i])});
    // Either condition replaces the message, keeps the notice up and offers a rescan; too many
    // changes takes precedence as the reason.
    if (too_many || degraded) {
      const char* reason = too_many ? "the folders changed on disk more than live refresh follows"
                                    : "the system stopped reporting some changes to these folders";
      n.message = fmt::format("{}: {}. The rows may be out of date.", s.title, reason);
      n.sticky = true;
      n.primary = NoticeAction::rescan(s.tab);
    }
    news.push_back({std::move(n), std::move(lines)});
  }
  return news;
}

std::vector<LogLine> watch_lines(std::map<WatchKey, SaidWatch>& said, const std::vector<WatchRecord>& panels) {
  std::set<WatchKey> seen;
  std::vector<LogLine> out;
  for (const WatchRecord& p : panels) {
    const WatchKey key{p.tab, p.panel};
    // Marked before the status is judged, so a panel that is setting up keeps its remembered
    // state: Partial, SettingUp, Full still reports the recovery.
    seen.insert(key);
    SaidWatch now;
    switch (p.status) {
      case WatchStatus::Full: now = SaidWatch::Full; break;
      case WatchStatus::Partial: now = SaidWatch::Partial; break;
      case WatchStatus::Lost: now = SaidWatch::Lost; break;
      default: continue;
    }
    auto it = said.find(key);
    // A panel first met as Full is not worth a line; after that, each change of state is.
    const bool due = it == said.end() ? now != SaidWatch::Full : it->second != now;
    said[key] = now;
    if (!due) continue;
    switch (now) {
      case SaidWatch::Partial:
        out.push_back({NoticeLevel::Warning,
                       fmt::format("Explorer, {}: watching part of the listing, more folders than the watch budget",
                                   p.label)});
        break;
      case SaidWatch::Lost:
        out.push_back({NoticeLevel::Warning, fmt::format("Explorer, {}: watch lost: {}", p.label, p.reason)});
        break;
      case SaidWatch::Full:
        out.push_back({NoticeLevel::Info, fmt::format("Explorer, {}: watching every listed folder again", p.label)});
        break;
    }
  }
  std::erase_if(said, [&](const auto& e) { return !seen.contains(e.first); });
  return out;
}

std::vector<LogLine> highlight_lines(std::set<HighlightKey>& said, const std::vector<HighlightRecord>& files) {
  std::vector<std::string> lines;
  for (const HighlightRecord& f : files) {
    // Holds at most one note per record, the first limit that applies. Line numbers are 0-based
    // and shown plus one, so 41 reads as 42; widening to 64 bits keeps the largest value from
    // wrapping to 0.
    std::optional<std::pair<SaidHighlight, std::string>> note;
    if (f.too_large)
      note = {SaidHighlight::GrammarTooLarge,
              fmt::format("{}: too large for its grammar ({}), numbers, strings and brackets only", f.path, f.reading)};
    else if (f.span_line)
      note = {SaidHighlight::SpanBudget,
              fmt::format("{}: the grammar's span budget ran out at line {} ({}), numbers, strings and brackets from "
                          "there",
                          f.path, uint64_t(*f.span_line) + 1, f.reading)};
    else if (f.index_line)
      note = {SaidHighlight::IndexBudget,
              fmt::format("{}: too large to index in budget, the scroll map's stripe stops at line {}", f.path,
                          uint64_t(*f.index_line) + 1)};
    // The kind is part of the key, so a file that later meets another limit gets a line for that
    // too.
    if (!note || !said.insert({f.tab, f.side, f.file, note->first}).second) continue;
    // Neighbouring records with the same text, such as both sides of one path, share a line; both
    // keys are already stored.
    if (!lines.empty() && lines.back() == note->second) continue;
    lines.push_back(std::move(note->second));
  }
  std::vector<LogLine> out;
  for (std::string& l : lines) out.push_back({NoticeLevel::Warning, std::move(l)});
  return out;
}

}  // namespace quibra::ui::session_news
