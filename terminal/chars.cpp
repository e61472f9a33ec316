/*
 * Decodes one UTF-8 character per call, taking its length from the lead byte and six bits from
 * each byte after it.
 */
#include "terminal/chars.h"

namespace quibra::terminal::chars {

char32_t next(std::string_view valid, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(valid[i]); };
  unsigned char lead = byte(at);
  std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + len > valid.size()) len = valid.size() - at;  // not reached on valid text
  char32_t c = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
  // For C3 A9 the lead leaves 0x03, and (0x03 << 6) | 0x29 is 0xE9.
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
  at += len;
  return c;
}

}  // namespace quibra::terminal::chars
