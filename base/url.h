#pragma once
// The subset of the WHATWG URL Standard the application relies on: the basic
// URL parser (without a base URL), percent-encoding sets, and the
// application/x-www-form-urlencoded parser and serializer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quibra::base::url {

struct Url {
  std::string scheme;                // lower case, without ":"
  std::string username;              // percent-encoded as serialised
  std::string password;
  std::optional<std::string> host;   // none for "scheme:path"; may be empty
  std::optional<uint16_t> port;
  std::string path;                  // serialised path ("" , "/", "/a/b" or an opaque path)
  std::optional<std::string> query;  // without "?"; present (maybe empty) when "?" was given
  std::optional<std::string> fragment;
};

// Parses an absolute URL; none where the standard reports failure.
std::optional<Url> parse(std::string_view input);

bool is_special_scheme(std::string_view scheme);

// The urlencoded parser: "&"-separated pairs, "+" as space, %XX decoded,
// invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view query);

// The urlencoded serializer of one name or value: ASCII alphanumerics and
// "*-._" stay, space becomes "+", every other byte %XX (upper-case hex).
std::string form_urlencode(std::string_view text);

// Pairs joined with "&" as "name=value", each side form-urlencoded.
std::string serialize_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

// Percent-encodes with the component set (what encodeURIComponent keeps plus
// "!'()~"): "/w/my repo" gives "%2Fw%2Fmy%20repo".
std::string percent_encode_component(std::string_view text);

// %XX decoded to bytes; malformed escapes stay as written.
std::string percent_decode(std::string_view text);

}  // namespace quibra::base::url
