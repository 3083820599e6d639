/*
 * Runs the full read in a fixed order and returns at the first step that does not succeed, with
 * that step's code in result. Byte 5 of the device information gives the key count, which sizes
 * the region (3 bytes per key) and both tables. After the exchange ends, address 0 gives the
 * profile number and the record follows at 30 bytes times that number; the custom masks come last.
 */
#include "tools/full_read.h"

namespace kalven::tools {

KeyboardMemories ReadKeyboardMemories(CCommandChannel& channel) {
  KeyboardMemories m;
  if ((m.result = channel.BeginExchange()) != kCmdSuccess) return m;
  if ((m.result = channel.ReadDeviceInfo(m.info.data())) != kCmdSuccess) return m;
  const uint16_t keys = m.info[5];
  if (!channel.SetRegionLength(static_cast<uint16_t>(3 * keys))) {
    m.result = kCmdNotOpenOrNoReply;
    return m;
  }
  std::vector<uint8_t> table(CCommandChannel::kMaxRegionLength, 0);
  if ((m.result = channel.ReadKeyTable(table.data())) != kCmdSuccess) return m;
  m.keyTable.assign(table.begin(), table.begin() + 3 * keys);
  // Cleared so the LED table cannot hold key-table bytes.
  std::fill(table.begin(), table.end(), 0);
  if ((m.result = channel.ReadLedTable(table.data())) != kCmdSuccess) return m;
  m.ledTable.assign(table.begin(), table.begin() + keys);
  if ((m.result = channel.EndExchange()) != kCmdSuccess) return m;
  if ((m.result = channel.ReadMemory(0, &m.profile, 1)) != kCmdSuccess) return m;
  m.record.assign(kProfileRecordLength, 0);
  // Profile 2, for example, reads bytes 60 to 89.
  if ((m.result = channel.ReadMemory(static_cast<uint16_t>(kProfileRecordLength * m.profile), m.record.data(),
                                     static_cast<uint32_t>(m.record.size()))) != kCmdSuccess)
    return m;
  // The custom masks close the read: a page writes no layer it has not read.
  m.masks.assign(kCustomMaskLength, 0);
  m.result = channel.ReadKeyMasks(m.masks.data(), static_cast<uint32_t>(m.masks.size()));
  return m;
}

}  // namespace kalven::tools
