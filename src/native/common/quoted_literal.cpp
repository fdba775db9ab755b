/*
 * Converts text in a single pass: decode yields one code point and advances the index, then the
 * code point is written as a short escape, as plain UTF-8 or in hex. Malformed bytes leave decode
 * as an ordinary code point, so the later steps need no error path.
 */
#include "common/quoted_literal.hpp"

#include <algorithm>

namespace qv {

namespace {

constexpr std::uint32_t REPLACEMENT = 0xFFFD;

// Decodes the code point at text[i] and advances i past it; a malformed or
// truncated sequence, an overlong form, a surrogate or a value above
// U+10FFFF yields REPLACEMENT and consumes one byte.
std::uint32_t decode(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length;
  std::uint32_t cp;
  // The smallest value that needs this length; a lower result is an overlong form, such as C0 80
  // for 0.
  std::uint32_t min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    ++i;
    return REPLACEMENT;
  }
  // Needs i < text.size() on entry, so the subtraction cannot wrap.
  if (text.size() - i < length) {
    ++i;
    return REPLACEMENT;
  }
  for (std::size_t j = 1; j < length; ++j) {
    const std::uint8_t next = byte(i + j);
    if ((next & 0xC0) != 0x80) {
      // Skipping only the lead byte lets decoding resume at the byte that broke the sequence: E2
      // 41 gives U+FFFD, then A.
      ++i;
      return REPLACEMENT;
    }
    cp = (cp << 6) | (next & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return REPLACEMENT;
  }
  i += length;
  return cp;
}

void append_utf8(String& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool needs_unicode_escape(std::uint32_t cp) {
  const auto ranges = unicode_escape_ranges();
  // Finds the first range starting after cp; since ranges are sorted and disjoint, only the one
  // before it can contain cp.
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                   [](std::uint32_t value, const CodePointRange& r) { return value < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

}  // namespace

String quoted_literal(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  String out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t cp = decode(text, i);
    // clang-format off
    switch (cp) {
      // Here continue moves on to the next code point, while the default break only leaves the
      // switch.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    // clang-format on
    if (!needs_unicode_escape(cp)) {
      append_utf8(out, cp);
      continue;
    }
    out += "\\u{";
    // Six hex digits cover 10FFFF. Leading zeros are skipped but the last digit stays: 0x301 stops
    // at shift 8 and prints 301.
    int shift = 20;
    while (shift > 0 && ((cp >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) out.push_back(HEX[(cp >> shift) & 0xF]);
    out.push_back('}');
  }
  out.push_back('"');
  return out;
}

}  // namespace qv
