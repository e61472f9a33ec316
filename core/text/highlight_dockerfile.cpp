/*
 * Scans a Dockerfile line by line, without a syntax tree, and emits sorted, non-overlapping spans.
 * One scanner serves one call: it first looks for an escape directive, then passes each line
 * without its line ending to `line`, which decides between heredoc body, comment, blank line and
 * instruction text. Instruction text goes to `arguments`, whose helpers each take a position and
 * return the one where scanning resumes. What outlives a line is the open continuation, the
 * current instruction with its word count, and the heredocs still waiting for their closing word.
 */
#include "core/text/highlight_dockerfile.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>

namespace quibra::core::highlight {
namespace {

constexpr size_t MAX_SPANS = 200'000;
using K = HighlightKind;

constexpr std::array<std::string_view, 18> INSTRUCTIONS{
    "ADD",  "ARG",     "CMD",        "COPY",   "ENTRYPOINT",  "ENV",         "EXPOSE", "FROM",  "HEALTHCHECK",
    "LABEL", "MAINTAINER", "ONBUILD", "RUN", "SHELL", "STOPSIGNAL", "USER", "VOLUME", "WORKDIR"};

// Folds only `a`, so `b` has to be given in upper case; ASCII letters only.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// Digits count in first place too, so `$1` is coloured as an expansion.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A heredoc whose body has not ended yet; `word` is held without its quotes.
struct Heredoc {
  std::string word;
  bool strip_tabs;
};

class Scanner {
 public:
  // Both arguments are borrowed and must outlive the scan; `cancel` may be null.
  Scanner(std::string_view text, const base::CancellationToken* cancel) : text_(text), cancel_(cancel) {}

  FileHighlights run() {
    read_escape_directive();
    uint32_t line_no = 0;
    size_t pos = 0;
    while (pos < text_.size()) {
      if (line_no != 0 && line_no % 4096 == 0 && cancel_ && cancel_->is_cancelled()) {
        out_.incomplete = true;
        out_.unscanned_from = line_no;
        break;
      }
      size_t eol = text_.find('\n', pos);
      size_t next = eol == std::string_view::npos ? text_.size() : eol + 1;
      size_t end = eol == std::string_view::npos ? text_.size() : eol;
      // With a carriage return left on, a CRLF line would not end in its escape byte or match a
      // heredoc's closing word.
      if (end > pos && text_[end - 1] == '\r') --end;
      line(pos, end);
      if (full_) {
        out_.incomplete = true;
        // The line that hit the cap counts as not covered, though the spans it added before that
        // are kept.
        out_.unscanned_from = line_no;
        break;
      }
      pos = next;
      ++line_no;
    }
    // Empties the member, so a scanner can run only once.
    return std::move(out_);
  }

 private:
  // Callers must add from left to right: a span that starts before the last one ends is dropped.
  // The cap trips on the first span that no longer fits, so exactly MAX_SPANS spans still make a
  // complete result.
  void add(size_t start, size_t end, K kind) {
    if (end <= start || full_) return;
    if (!out_.spans.empty() && out_.spans.back().end > start) return;  // earlier span wins
    if (out_.spans.size() >= MAX_SPANS) {
      full_ = true;
      return;
    }
    out_.spans.push_back({uint32_t(start), uint32_t(end), kind});
  }

  // `# escape=` before the first instruction changes the continuation byte.
  void read_escape_directive() {
    size_t pos = 0;
    while (pos < text_.size()) {
      size_t eol = std::min(text_.find('\n', pos), text_.size());
      std::string_view l = text_.substr(pos, eol - pos);
      size_t i = 0;
      while (i < l.size() && is_blank(l[i])) ++i;
      // The first line that is not a comment ends the search, a blank one included.
      if (i >= l.size() || l[i] != '#') return;
      std::string_view d = l.substr(i + 1);
      size_t k = 0;
      while (k < d.size() && is_blank(d[k])) ++k;
      d = d.substr(k);
      size_t eq = d.find('=');
      // An ordinary comment, one without `=`, ends the search as well.
      if (eq == std::string_view::npos) return;
      std::string_view key = d.substr(0, eq);
      while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
      if (iequals(key, "ESCAPE")) {
        std::string_view v = d.substr(eq + 1);
        while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
        // With any other value the backslash stays in force.
        if (!v.empty() && (v[0] == '`' || v[0] == '\\')) escape_ = v[0];
        return;
      }
      // Some other directive, such as `# syntax=...`: the escape may still follow on the next
      // line.
      pos = eol + 1;
    }
  }

  void line(size_t start, size_t end) {
    std::string_view l = text_.substr(start, end - start);
    // Comes before every other check, since a body line may look like a comment or an instruction.
    // An open continuation is left as it is and resumes after the body.
    if (!heredocs_.empty()) {
      const Heredoc& h = heredocs_.front();
      std::string_view body = l;
      if (h.strip_tabs)
        while (!body.empty() && body.front() == '\t') body.remove_prefix(1);
      // The whole line has to equal the word, so trailing blanks keep the body open. Only `<<-`
      // lets leading tabs precede it, and those stay outside the span.
      if (body == h.word) {
        add(end - body.size(), end, K::Punctuation);
        heredocs_.pop_front();
      }
      return;
    }
    size_t i = 0;
    while (i < l.size() && is_blank(l[i])) ++i;
    if (i < l.size() && l[i] == '#') {
      // A comment line, also in the middle of a continued instruction.
      add(start + i, end, K::Comment);
      return;
    }
    if (i >= l.size()) {
      return;  // a blank line keeps a continuation going
    }
    size_t body = start + i;
    // On a continued line the instruction and its word count carry over, so the rules for ENV, ARG
    // or FROM still apply there.
    if (!continued_) {
      instruction_ = {};
      args_seen_ = 0;
      body = instruction(body, end);
    }
    // Cleared only here, past the returns for comments and blank lines, so that neither ends a
    // continuation; `arguments` sets it again if this line ends in the escape byte.
    continued_ = false;
    arguments(body, end);
  }

  // Reads the instruction word (and an ONBUILD's trigger) and returns where
  // its arguments begin.
  size_t instruction(size_t pos, size_t end) {
    size_t w = pos;
    while (w < end && !is_blank(text_[w]) && text_[w] != escape_) ++w;
    std::string_view word = text_.substr(pos, w - pos);
    for (auto ins : INSTRUCTIONS) {
      if (iequals(word, ins)) {
        add(pos, w, K::Keyword);
        instruction_ = upper(word);
        if (instruction_ == "ONBUILD") {
          // The trigger replaces ONBUILD as the current instruction, so the arguments of `ONBUILD
          // RUN make` are scanned as those of RUN.
          size_t n = w;
          while (n < end && is_blank(text_[n])) ++n;
          if (n < end) return instruction(n, end);
        }
        return w;
      }
    }
    // Not an instruction: the word is scanned as an argument, with no instruction set.
    return pos;
  }

  void arguments(size_t pos, size_t end) {
    // A trailing escape byte (then only blanks) continues the instruction.
    size_t last = end;
    while (last > pos && is_blank(text_[last - 1])) --last;
    // The escape byte itself is kept out of the argument scan. For `RUN a \` at offset 0, `stop`
    // is 6 and the punctuation span is 6 to 7.
    size_t stop = end;
    if (last > pos && text_[last - 1] == escape_) {
      continued_ = true;
      stop = last - 1;
    }
    size_t i = pos;
    while (i < stop) {
      char c = text_[i];
      if (is_blank(c)) {
        ++i;
        continue;
      }
      size_t word_start = i;
      bool first_word = args_seen_ == 0;
      ++args_seen_;
      if (c == '-' && i + 1 < stop && text_[i + 1] == '-') {
        size_t j = i + 2;
        while (j < stop && (is_name_char(text_[j]) || text_[j] == '-')) ++j;
        if (j < stop && text_[j] == '=') {
          add(i, j + 1, K::Attribute);
          i = j + 1;
          --args_seen_;  // flags precede the real arguments
          i = value(i, stop);
          continue;
        }
      }
      if (c == '<' && i + 1 < stop && text_[i + 1] == '<' && heredoc_allowed()) {
        // An unchanged position means this is no heredoc, and the word is scanned as a plain
        // value.
        if (size_t j = heredoc(i, stop); j != i) {
          i = j;
          continue;
        }
      }
      if ((instruction_ == "ENV" || instruction_ == "ARG") && is_name_char(c)) {
        size_t j = i;
        while (j < stop && (is_name_char(text_[j]) || text_[j] == '.' || text_[j] == '-')) ++j;
        if (j < stop && text_[j] == '=') {
          add(i, j, K::Variable);
          i = value(j + 1, stop);
          continue;
        }
        if (first_word && instruction_ == "ENV") {
          // The older `ENV NAME value` form.
          add(i, j, K::Variable);
          i = j;
          continue;
        }
        if (instruction_ == "ARG") {
          add(i, j, K::Variable);
          i = j;
          continue;
        }
      }
      // The first word is the image, so only a later `AS` is a keyword.
      if (instruction_ == "FROM" && !first_word && iequals(word_at(i, stop), "AS")) {
        add(i, i + 2, K::Keyword);
        i += 2;
        continue;
      }
      i = value(word_start, stop);
    }
    if (continued_) add(stop, stop + 1, K::Punctuation);
  }

  std::string_view word_at(size_t i, size_t stop) const {
    size_t j = i;
    while (j < stop && !is_blank(text_[j])) ++j;
    return text_.substr(i, j - i);
  }

  bool heredoc_allowed() const { return instruction_ == "RUN" || instruction_ == "COPY" || instruction_ == "ADD"; }

  // Returns `i` without recording anything if no word follows or its quote is not closed; a
  // heredoc queued by mistake would swallow the lines after it.
  size_t heredoc(size_t i, size_t stop) {
    size_t j = i + 2;
    bool strip = false;
    if (j < stop && text_[j] == '-') {
      strip = true;
      ++j;
    }
    char quote = 0;
    if (j < stop && (text_[j] == '"' || text_[j] == '\'')) quote = text_[j++];
    size_t w = j;
    while (j < stop && is_name_char(text_[j])) ++j;
    if (j == w) return i;
    std::string word(text_.substr(w, j - w));
    if (quote) {
      if (j >= stop || text_[j] != quote) return i;
      ++j;
    }
    add(i, j, K::Punctuation);
    heredocs_.push_back({std::move(word), strip});
    return j;
  }

  // One unquoted or quoted run up to the next blank, with expansions.
  size_t value(size_t i, size_t stop) {
    // Advances at least one byte from a non-blank, which keeps the loop in `arguments` moving, and
    // never passes `stop`.
    while (i < stop && !is_blank(text_[i])) {
      char c = text_[i];
      if (c == '"' || c == '\'') {
        i = string(i, stop, c);
      } else if (c == '$') {
        i = expansion(i, stop);
      } else if (c == escape_ && i + 1 < stop) {
        // Skips the escaped byte too, so `\$` starts no expansion and an escaped blank does not
        // end the run.
        i += 2;
      } else if (c == '[' || c == ']' || c == ',') {
        ++i;
      } else {
        ++i;
      }
    }
    return i;
  }

  size_t string(size_t i, size_t stop, char quote) {
    size_t j = i + 1;
    while (j < stop && text_[j] != quote) {
      // Only double quotes honour the escape byte; in single quotes it is an ordinary character.
      if (text_[j] == escape_ && quote == '"' && j + 1 < stop) ++j;
      ++j;
    }
    // An unclosed string runs to the end of the line.
    size_t e = j < stop ? j + 1 : stop;
    add(i, e, K::String);
    return e;
  }

  size_t expansion(size_t i, size_t stop) {
    size_t j = i + 1;
    if (j < stop && text_[j] == '{') {
      size_t close = text_.find('}', j);
      // The search runs over the whole text, so a brace found beyond this line's arguments does
      // not count. Only the `$` is passed then.
      if (close == std::string_view::npos || close >= stop) {
        return i + 1;
      }
      add(i, close + 1, K::Variable);
      return close + 1;
    }
    while (j < stop && is_name_char(text_[j])) ++j;
    // A lone `$` gets no span.
    if (j == i + 1) return j;
    add(i, j, K::Variable);
    return j;
  }

  std::string_view text_;
  const base::CancellationToken* cancel_;
  FileHighlights out_;
  char escape_ = '\\';
  bool continued_ = false;
  bool full_ = false;
  std::string instruction_;
  // Words seen since the instruction, continued lines included and `--flag=` options left out.
  size_t args_seen_ = 0;
  // Several heredocs can open on one line; their bodies follow in the same order.
  std::deque<Heredoc> heredocs_;
};

}  // namespace

FileHighlights dockerfile_highlights(std::string_view text, const base::CancellationToken* cancel) {
  return Scanner(text, cancel).run();
}

}  // namespace quibra::core::highlight
