#pragma once
// The keyboard's full read as a bug report needs it: begin, device information, key table,
// LED table, end, then the current profile number and its record. kalven-hidlist runs it
// when a session is recorded, and the tests replay recorded sessions through the same code.
#include <array>
#include <cstdint>
#include <vector>

#include "transport/command_channel.h"

namespace kalven::tools {

inline constexpr size_t kProfileRecordLength = 30;
inline constexpr size_t kCustomMaskLength = 210;

struct KeyboardMemories {
  int result = kCmdNotOpenOrNoReply;  // kCmdSuccess when every step answered
  std::array<uint8_t, kDeviceInfoLength> info{};
  std::vector<uint8_t> keyTable;  // 3 bytes per key
  std::vector<uint8_t> ledTable;  // 1 byte per key
  uint8_t profile = 0;
  std::vector<uint8_t> record;
  std::vector<uint8_t> masks;  // the custom on/off masks of every layer
};

// Runs on an opened channel; stops at the first step that fails.
KeyboardMemories ReadKeyboardMemories(CCommandChannel& channel);

}  // namespace kalven::tools
