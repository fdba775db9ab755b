#pragma once
// Text written as a double-quoted string literal, for messages that quote a
// caller's string.

#include <cstdint>
#include <span>
#include <string_view>

#include "common/alloc.hpp"

namespace qv {

// An inclusive range of Unicode code points.
struct CodePointRange {
  std::uint32_t first;
  std::uint32_t last;
};

// Sorted, disjoint ranges of the code points written as \u{...}: those that
// are not printable and the grapheme-extending (combining) ones.
std::span<const CodePointRange> unicode_escape_ranges();

// `text` (UTF-8) in double quotes: \" and \\ for quote and backslash; \t, \r,
// \n and \0 for tab, carriage return, line feed and NUL; \u{hex} for the code
// points of unicode_escape_ranges(); every other character unchanged. A byte
// that is not part of well-formed UTF-8 becomes U+FFFD, so the result is
// always well-formed UTF-8.
String quoted_literal(std::string_view text);

}  // namespace qv
