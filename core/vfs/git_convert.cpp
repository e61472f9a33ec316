/*
 * Applies keyword expansion, line-end conversion and re-encoding to one string in memory, each
 * step working on the result of the one before. to_worktree drives the steps: decide folds the
 * attributes and settings into a single Action, writes_crlf says whether that action can add
 * carriage returns, and gather counts the bytes from which the automatic variants make up their
 * mind. Encoding runs last because the earlier steps look for single ASCII bytes, which an
 * encoding such as UTF-16 would spread out. Nothing is kept between calls.
 */
#include "core/vfs/git_convert.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cctype>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace quibra::core::vfs::git {

namespace {

// Positions in ConvertAttrs, so the order must stay that of kConvertAttributes; kFilter is not
// read here but keeps kEol to kEncoding at 3 to 5.
enum Attr { kCrlf, kIdent, kFilter, kEol, kText, kEncoding };

// How line ends are written, as git decides it from `text`/`crlf`, `eol`
// and the settings.
enum class Action { Undefined, Binary, Text, TextInput, TextCrlf, Auto, AutoInput, AutoCrlf };

Action action_of(const AttrValue& v) {
  switch (v.state) {
    case AttrValue::State::Set: return Action::Text;
    case AttrValue::State::Unset: return Action::Binary;
    case AttrValue::State::Unspecified: return Action::Undefined;
    case AttrValue::State::Value: break;
  }
  if (v.value == "input") return Action::TextInput;
  if (v.value == "auto") return Action::Auto;
  // An unknown value such as text=foo counts as Undefined, which lets decide go on to the next
  // source.
  return Action::Undefined;
}

bool text_eol_is_crlf(const ConvertConfig& c) {
  if (c.autocrlf == ConvertConfig::AutoCrlf::True) return true;
  if (c.autocrlf == ConvertConfig::AutoCrlf::Input) return false;
  return c.eol == ConvertConfig::Eol::Crlf;
}

// Precedence: text, then crlf, then eol on top of either, then autocrlf. With text=auto and
// eol=crlf the result is AutoCrlf; with eol=crlf alone, Undefined becomes TextCrlf, so eol by
// itself makes a file text. Only an unset text or crlf withstands eol. The result is never Text or
// Undefined; a plain Auto is left for writes_crlf to settle.
Action decide(const ConvertAttrs& a, const ConvertConfig& c) {
  Action act = action_of(a[kText]);
  if (act == Action::Undefined) act = action_of(a[kCrlf]);
  if (act != Action::Binary) {
    bool lf = a[kEol].is("lf"), crlf = a[kEol].is("crlf");
    if (act == Action::Auto && lf) act = Action::AutoInput;
    else if (act == Action::Auto && crlf) act = Action::AutoCrlf;
    else if (lf) act = Action::TextInput;
    else if (crlf) act = Action::TextCrlf;
  }
  if (act == Action::Text) act = text_eol_is_crlf(c) ? Action::TextCrlf : Action::TextInput;
  if (act == Action::Undefined) {
    switch (c.autocrlf) {
      case ConvertConfig::AutoCrlf::False: act = Action::Binary; break;
      case ConvertConfig::AutoCrlf::True: act = Action::AutoCrlf; break;
      case ConvertConfig::AutoCrlf::Input: act = Action::AutoInput; break;
    }
  }
  return act;
}

bool writes_crlf(Action act, const ConvertConfig& c) {
  switch (act) {
    case Action::Binary: return false;
    case Action::TextCrlf: return true;
    case Action::TextInput: return false;
    case Action::Undefined:
    case Action::AutoCrlf: return true;
    case Action::AutoInput: return false;
    case Action::Text:
    case Action::Auto: return text_eol_is_crlf(c);
  }
  return false;
}

struct Stats {
  size_t nul = 0, lonecr = 0, lonelf = 0, crlf = 0, printable = 0, nonprintable = 0;
};

// A CR LF pair counts once as crlf and adds to no other counter, so "a\r\nb\n" gives crlf 1,
// lonelf 1 and printable 2. A final Ctrl-Z was counted as nonprintable in the loop, so taking one
// back cannot go below zero.
Stats gather(std::string_view s) {
  Stats st;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') {
        ++st.crlf;
        ++i;
      } else {
        ++st.lonecr;
      }
      continue;
    }
    if (c == '\n') {
      ++st.lonelf;
    } else if (c == 127) {
      ++st.nonprintable;
    } else if (c < 32) {
      if (c == '\b' || c == '\t' || c == 033 || c == 014) {
        ++st.printable;
      } else {
        if (c == 0) ++st.nul;
        ++st.nonprintable;
      }
    } else {
      ++st.printable;
    }
  }
  // A final Ctrl-Z (DOS end of file) does not make a file binary.
  if (!s.empty() && s.back() == '\032') --st.nonprintable;
  return st;
}

// Shifting by 7 allows one nonprintable byte per 128 printable ones: 300 printable give 2, so a
// third nonprintable byte tips the file to binary.
bool looks_binary(const Stats& st) { return st.lonecr || st.nul || (st.printable >> 7) < st.nonprintable; }

std::string lf_to_crlf(std::string_view s, size_t lonelf) {
  std::string out;
  out.reserve(s.size() + lonelf);
  char last = 0;
  for (char c : s) {
    if (c == '\n' && last != '\r') out += '\r';
    out += c;
    last = c;
  }
  return out;
}

// "$Id$" and "$Id: anything $" (on one line) become "$Id: <hex> $".
std::string expand_ident(std::string_view src, std::string_view hex, bool& changed) {
  std::string out;
  out.reserve(src.size());
  changed = false;
  for (;;) {
    size_t dollar = src.find('$');
    if (dollar == std::string_view::npos) break;
    out.append(src.substr(0, dollar + 1));
    src.remove_prefix(dollar + 1);
    // continue leaves src just after the dollar sign, so the next one is tried as a start of its
    // own: in "$$Id$" the second one matches.
    if (src.size() < 3 || src.substr(0, 2) != "Id") continue;
    if (src[2] == '$') {
      src.remove_prefix(3);
    } else if (src[2] == ':') {
      size_t end = src.find('$', 3);
      if (end == std::string_view::npos) break;
      if (src.substr(3, end - 3).find('\n') != std::string_view::npos) continue;
      src.remove_prefix(end + 1);
    } else {
      continue;
    }
    out += "Id: ";
    out += hex;
    out += " $";
    changed = true;
  }
  out.append(src);
  return out;
}

bool same_as_utf8(std::string_view enc) {
  auto lower = [](std::string_view s) {
    std::string o(s);
    for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
  };
  std::string e = lower(enc);
  return e == "utf-8" || e == "utf8";
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

base::IoResult<std::string> encode(std::string_view utf8, const std::string& enc) {
  auto failed = [&](std::string_view why) {
    return base::io_error(base::IoErrorKind::InvalidData,
                          fmt::format("failed to encode from UTF-8 to {}: {}", enc, why));
  };
  UErrorCode err = U_ZERO_ERROR;
  Converter from(ucnv_open("UTF-8", &err));
  if (U_FAILURE(err)) return failed(u_errorName(err));
  Converter to(ucnv_open(enc.c_str(), &err));
  if (U_FAILURE(err) || err == U_AMBIGUOUS_ALIAS_WARNING) return failed("unknown encoding");
  // Without the stop callbacks ICU puts a substitute character in place of what it cannot convert
  // and reports success.
  ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return failed(u_errorName(err));
  // Tested only after both converters opened, so that an unknown encoding is an error for an empty
  // blob too.
  if (utf8.empty()) return std::string();
  std::string out(utf8.size() * 4 + 16, '\0');
  char* target = out.data();
  const char* source = utf8.data();
  // A pivot buffer of UTF-16 between the two converters.
  std::array<UChar, 4096> pivot;
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  for (;;) {
    err = U_ZERO_ERROR;
    // reset is false and the pivot pointers are kept, so a retry after an overflow goes on where
    // the last call stopped; flush is true since the whole source is present.
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, utf8.data() + utf8.size(),
                   pivot.data(), &pivot_source, &pivot_target, pivot.data() + pivot.size(), false, true, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      size_t used = static_cast<size_t>(target - out.data());
      out.resize(out.size() * 2);
      target = out.data() + used;
      continue;
    }
    if (U_FAILURE(err)) return failed(err == U_INVALID_CHAR_FOUND || err == U_ILLEGAL_CHAR_FOUND
                                          ? "a character cannot be converted"
                                          : u_errorName(err));
    break;
  }
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

}  // namespace

base::IoResult<std::string> to_worktree(std::string data, const ConvertAttrs& attrs, const ConvertConfig& config,
                                        std::string_view blob_hex) {
  if (attrs[kIdent].state == AttrValue::State::Set) {
    bool changed = false;
    std::string expanded = expand_ident(data, blob_hex, changed);
    if (changed) data = std::move(expanded);
  }
  Action act = decide(attrs, config);
  if (!data.empty() && writes_crlf(act, config)) {
    Stats st = gather(data);
    bool convert = st.lonelf != 0;
    // The automatic actions leave a file alone if it already has any CR: "a\nb\r\n" stays as it is
    // under AutoCrlf but gets both ends as CR LF under TextCrlf.
    if (convert && (act == Action::Auto || act == Action::AutoInput || act == Action::AutoCrlf))
      convert = !(st.lonecr || st.crlf) && !looks_binary(st);
    if (convert) data = lf_to_crlf(data, st.lonelf);
  }
  const AttrValue& enc = attrs[kEncoding];
  if (enc.state == AttrValue::State::Value && !enc.value.empty() && !same_as_utf8(enc.value)) {
    auto encoded = encode(data, enc.value);
    if (!encoded) return std::unexpected(encoded.error());
    data = *std::move(encoded);
  }
  return data;
}

}  // namespace quibra::core::vfs::git
