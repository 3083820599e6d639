/*
 * Converts text between the UTF-16 of the library's interface and UTF-8 strings. FromUtf16 joins
 * surrogate pairs and turns unpaired surrogates into U+FFFD. ToUtf16 decodes leniently, replacing
 * each bad lead byte, cut-off sequence or missing continuation byte with one U+FFFD. ToUtf16Buffer
 * cuts the result to fit a byte buffer and always ends it with a zero unit.
 */
#include "headset/osconf/osconf_text.h"

#include <cstdint>
#include <cstring>

namespace kalven::osconf {
namespace {

// Picks the 1 to 4 byte form by the code point's range; for example U+00E9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string FromUtf16(const char16_t* text, size_t maxUnits) {
  std::string out;
  for (size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
    uint32_t cp = text[i];
    // A pair is only joined when its low half lies within maxUnits: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string ToUtf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6) {
      len = 2;
    } else if ((c >> 4) == 0xE) {
      len = 3;
    } else if ((c >> 3) == 0x1E) {
      len = 4;
    }
    if (len > 1) {
      // A sequence cut off by the end of the string yields one U+FFFD and skips just its lead
      // byte.
      if (i + len > utf8.size()) {
        len = 1;
      } else {
        // The lead byte keeps 5, 4 or 3 payload bits for a sequence of 2, 3 or 4 bytes.
        cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
          const auto cc = static_cast<unsigned char>(utf8[i + k]);
          if ((cc >> 6) != 0x2) {
            cp = 0xFFFD;
            // Only the bytes before the bad one are consumed, so that byte is decoded again as a
            // lead byte.
            len = k;
            break;
          }
          cp = (cp << 6) | (cc & 0x3F);
        }
      }
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void ToUtf16Buffer(const std::string& utf8, void* buffer, size_t bytes) {
  if (bytes < sizeof(char16_t)) return;
  std::u16string text = ToUtf16(utf8);
  // One unit is kept for the terminator: with 8 bytes at most 3 units of text are copied.
  const size_t units = bytes / sizeof(char16_t) - 1;
  if (text.size() > units) text.resize(units);
  text.push_back(0);
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
}

}  // namespace kalven::osconf
