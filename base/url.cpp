/*
 * Splits an absolute URL into percent-encoded parts and converts query strings to and from
 * name/value pairs. The parser works on a copy without tabs and line breaks and cuts off the
 * scheme, the fragment, the query and the authority in that order, so the path code sees what is
 * left. The encoding sets decide which bytes become %XX, for URL parts and forms alike. No state
 * is kept between calls, and a refused URL yields no partial result.
 */
#include "base/url.h"

#include <array>

#include "base/utf8.h"

namespace quibra::base::url {
namespace {

enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo, Component, Form };

// True means the byte is escaped. "%" is absent from the sets up to Userinfo, so escapes already
// present in a URL survive parsing, while Component and Form contain it and turn "%20" into
// "%2520".
bool in_set(Set set, unsigned char c) {
  auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::C0: return false;
    case Set::Fragment: return any(" \"<>`");
    case Set::Query: return any(" \"#<>");
    case Set::SpecialQuery: return any(" \"#<>'");
    case Set::Path: return any(" \"#<>?^`{}");
    case Set::Userinfo: return any(" \"#<>?^`{}/:;=@[\\]|");
    case Set::Component: return any(" \"#<>?^`{}/:;=@[\\]|$%&+,");
    case Set::Form: return any(" \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
  }
  return true;
}

constexpr char kHex[] = "0123456789ABCDEF";

void encode_into(std::string& out, std::string_view text, Set set) {
  for (unsigned char c : text) {
    if (in_set(set, c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

std::string encode(std::string_view text, Set set) {
  std::string out;
  out.reserve(text.size());
  encode_into(out, text, set);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_forbidden_host(unsigned char c) {
  // The length is spelled out because the list begins with a NUL, at which a plain literal would
  // end.
  static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Path segments after a leading separator, with dot segments resolved.
std::string parse_hierarchical_path(std::string_view rest, bool special) {
  // A segment is always left behind at the end of the text, so the result is at least "/". For
  // "a/../b" the list goes [a], [], [b] and the result is "/b".
  std::vector<std::string> segments;
  size_t i = 0;
  while (true) {
    size_t j = i;
    while (j < rest.size() && rest[j] != '/' && !(special && rest[j] == '\\')) ++j;
    std::string_view seg = rest.substr(i, j - i);
    bool at_end = j >= rest.size();
    if (is_double_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      if (at_end) segments.emplace_back();
    } else if (is_single_dot(seg)) {
      if (at_end) segments.emplace_back();
    } else {
      segments.push_back(encode(seg, Set::Path));
    }
    if (at_end) break;
    i = j + 1;
  }
  std::string out;
  for (auto& s : segments) out.append("/").append(s);
  return out;
}

bool parse_port(std::string_view text, std::optional<uint16_t>& port) {
  // A colon with no digits after it is accepted and leaves the port unset.
  if (text.empty()) return true;
  uint32_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so value never exceeds 655359 and cannot overflow, however many
    // digits follow.
    if (value > 65535) return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

// Host and port of an authority (without user info). False on failure.
bool parse_host_port(std::string_view text, bool special, Url& url) {
  size_t colon = std::string_view::npos;
  // A bracketed host may hold colons itself, so the port's colon is accepted only directly after
  // "]". The inside is checked for its characters, not parsed as an address.
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    for (char c : text.substr(1, close - 1))
      if (!(hex_value(c) >= 0 || c == ':' || c == '.')) return false;
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      colon = close + 1;
    }
  } else {
    colon = text.find(':');
  }
  std::string_view host = text.substr(0, colon);
  if (colon != std::string_view::npos && !parse_port(text.substr(colon + 1), url.port)) return false;
  if (host.empty() && (special || url.port || !url.username.empty() || !url.password.empty())) return false;
  if (!host.empty() && host[0] != '[') {
    for (unsigned char c : host)
      if (is_forbidden_host(c) || (special && (c == '%' || c < 0x20 || c == 0x7F))) return false;
  }
  if (special) {
    std::string lowered;
    for (char c : host) lowered.push_back(lower(c));
    url.host = std::move(lowered);
  } else {
    url.host = encode(host, Set::C0);
  }
  return true;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<Url> parse(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  // rest and the views cut from it point into this string, so it must stay unchanged until the
  // function returns.
  std::string input;
  input.reserve(e - b);
  for (char c : raw.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  Url url;
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  size_t i = 0;
  while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' ||
                              input[i] == '.'))
    url.scheme.push_back(lower(input[i++]));
  if (i >= input.size() || input[i] != ':') return std::nullopt;
  std::string_view rest = std::string_view(input).substr(i + 1);

  // Fragment and query split off first; neither takes part in the path.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = encode(rest.substr(hash + 1), Set::Fragment);
    rest = rest.substr(0, hash);
  }
  const bool special = is_special_scheme(url.scheme);
  std::optional<std::string_view> query;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }

  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
  bool has_authority = false;
  if (url.scheme == "file") {
    // "file://host/path" has an authority, maybe empty; "file:/path" has none.
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      rest.remove_prefix(2);
      has_authority = true;
    }
  } else if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    // The last "@" ends the user info, so in "a@b@h" the host is "h" and the earlier "@" is stored
    // as "%40".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      size_t colon = info.find(':');
      url.username = encode(info.substr(0, colon), Set::Userinfo);
      if (colon != std::string_view::npos) url.password = encode(info.substr(colon + 1), Set::Userinfo);
      authority = authority.substr(at + 1);
    }
    // parse_host_port refuses an empty host for special schemes, "file" included, so this case is
    // settled before it is called.
    if (url.scheme == "file" && authority.empty()) {
      url.host = "";
    } else if (!parse_host_port(authority, special, url)) {
      return std::nullopt;
    }
    // The separator in front is dropped because the path code adds its own. With nothing after the
    // host, special schemes get "/" and others keep an empty path.
    if (!rest.empty() || special) url.path = parse_hierarchical_path(rest.empty() ? rest : rest.substr(1), special);
  } else if (url.scheme == "file") {
    url.path = parse_hierarchical_path(!rest.empty() && is_slash(rest[0]) ? rest.substr(1) : rest, true);
  } else if (!rest.empty() && rest[0] == '/') {
    url.path = parse_hierarchical_path(rest.substr(1), special);
  } else {
    url.path = encode(rest, Set::C0);  // opaque path
  }

  if (query) url.query = encode(*query, special ? Set::SpecialQuery : Set::Query);
  return url;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text, so a "%" among the last two bytes is copied as it
    // stands. Decoded bytes are not scanned again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The order matters: plus signs become spaces before decoding, so "%2B" still yields a real "+",
  // and the UTF-8 repair comes last because decoding can produce arbitrary bytes.
  auto decode = [](std::string_view part) {
    std::string plus(part);
    for (char& c : plus)
      if (c == '+') c = ' ';
    return to_valid_utf8(percent_decode(plus));
  };
  size_t i = 0;
  while (i <= query.size()) {
    size_t amp = query.find('&', i);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(i, amp - i);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    i = amp + 1;
  }
  return pairs;
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Space is in the Form set as well, so this test has to come first or it would become "%20".
    if (c == ' ') {
      out.push_back('+');
    } else if (in_set(Set::Form, c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string serialize_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair writes at least "=", so a non-empty out means that a pair came before.
    if (!out.empty()) out.push_back('&');
    out.append(form_urlencode(name)).append("=").append(form_urlencode(value));
  }
  return out;
}

std::string percent_encode_component(std::string_view text) { return encode(text, Set::Component); }

}  // namespace quibra::base::url
