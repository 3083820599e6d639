#pragma once
// UTF-16 text of the library's interface (property names, read results) and UTF-8.
#include <cstddef>
#include <string>

namespace kalven::osconf {

// The UTF-8 form of NUL-terminated UTF-16 text of at most `maxUnits` code units; unpaired
// surrogates become U+FFFD.
std::string FromUtf16(const char16_t* text, size_t maxUnits);
std::u16string ToUtf16(const std::string& utf8);
// Writes `utf8` as NUL-terminated UTF-16 into a buffer of `bytes` bytes, cut to fit.
void ToUtf16Buffer(const std::string& utf8, void* buffer, size_t bytes);

}  // namespace kalven::osconf
