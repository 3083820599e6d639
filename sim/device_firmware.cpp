/*
 * Emulates the firmware of four peripheral products behind 64-byte vendor command frames, and
 * formats those frames as one-line traces. The constructor fills the memories with factory
 * contents. HandleCommand checks a frame's report id, length, checksum and chunk size, then sends
 * it by command code to a bounded read or write of one memory, to the image receiver for macro and
 * mouse data blocks, or to the LED stream assembler. HandleLedReport takes the headset's separate
 * colour reports into the same LED frame. DescribeFrame, CommandName and HexBytes only read frames
 * and replies.
 */
#include "sim/device_firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "keys/key_catalogue.h"
#include "sim/report_descriptors.h"

namespace kalven::sim {

namespace {

// Each command frame is 64 bytes: bytes 0-7 are the header (report id, checksum, code, length,
// offset, status) and bytes 8-63 carry up to 56 payload bytes.
constexpr size_t kFrameSize = 64;
constexpr size_t kPayloadOffset = 8;
constexpr size_t kMaxChunk = kFrameSize - kPayloadOffset;

// The mouse's buttons in key-table order, each with the code it leaves the factory with.
constexpr uint8_t kMouseButtonDefaults[kMouseButtonCount][3] = {
    {0x10, 0x01, 0x00}, {0x10, 0x02, 0x00}, {0x10, 0x04, 0x00}, {0x10, 0x10, 0x00},
    {0x10, 0x08, 0x00}, {0x13, 0x01, 0x00}, {0x13, 0x02, 0x00}, {0x13, 0x03, 0x00},
    {0xA0, 0x1B, 0x00}, {0x16, 0x90, 0x01}, {0x14, 0x78, 0x02},
};

// Factory DPI stages of the mouse: slider positions ((dpi - lowest) / step) and colours.
struct FactoryStage {
  // A DPI value that LoadFactoryState turns into a slider position. For example, 1600 becomes
  // (1600 - 100) / 50 = 30.
  int dpi;
  uint8_t r, g, b;
};
constexpr FactoryStage kFactoryStages[5] = {
    {400, 255, 0, 0}, {800, 0, 255, 0}, {1600, 0, 0, 255}, {3200, 255, 255, 0}, {6400, 255, 0, 255}};

// Headset LED report group codes: which colour component of which LEDs a report carries.
struct LedGroup {
  uint8_t code;
  // Selects which byte of an LED's three-byte colour triple the report writes into.
  int component;  // 0 red, 1 green, 2 blue
  // Index of the first LED the group covers; the report's values start at report byte 4.
  int firstLed;
  int count;
};
// Each of the six group codes covers red, green or blue of LEDs 0-6 (7 values) or LEDs 7-12 (6
// values), giving all 13 headset LEDs.
constexpr LedGroup kHeadsetGroups[] = {
    {0xAA, 0, 0, 7}, {0xAD, 0, 7, 6}, {0xAB, 1, 0, 7}, {0xAE, 1, 7, 6}, {0xAC, 2, 0, 7}, {0xAF, 2, 7, 6},
};
// The last report of the headset's sequence of twelve: blue of LEDs 7-12, second copy.
constexpr uint8_t kHeadsetLastGroup = 0xAF;
// Byte 1 of a headset LED report. Only a report with this value and the last group code completes
// a frame.
constexpr uint8_t kHeadsetSecondCopy = 0x44;

// Sums bytes 3-63 into 16 bits, modulo 65536. It skips the report id and the two checksum bytes
// (1-2), so writing the checksum into the frame does not change it.
uint16_t Checksum(const uint8_t* frame) {
  uint32_t sum = 0;
  for (size_t i = 3; i < kFrameSize; ++i) sum += frame[i];
  return static_cast<uint16_t>(sum);
}

// Writes the value little-endian, low byte first. Only the low 16 bits are kept, so 0x0310 becomes
// 10 03.
void PutLe16(uint8_t* at, unsigned value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// A lighting record as the keyboard, mouse pad and headset keep it: mode code 1,
// brightness 4, speed 2 (stored as 4 - speed), direction 1, colourful, white.
void PutLightingRecord(uint8_t* record) {
  // Byte 0 is left untouched. For the mouse this is the first byte of a profile slot; for the
  // others it is the first byte of a lighting record.
  record[1] = 1;
  record[2] = 4;
  record[3] = 2;
  record[4] = 1;
  record[5] = 1;
  record[6] = record[7] = record[8] = 255;
}

}  // namespace

// Returns the words the simulator's command line uses to name products. The trailing "?" is
// reached only for a value outside the four enumerators.
const char* ProductName(ProductKind kind) {
  switch (kind) {
    case ProductKind::Keyboard: return "keyboard";
    case ProductKind::Mouse: return "mouse";
    case ProductKind::MousePad: return "mousepad";
    case ProductKind::Headset: return "headset";
  }
  return "?";
}

const char* LinkName(LinkKind link) { return link == LinkKind::Cable ? "cable" : "receiver"; }

// The configuration memory starts as 2048 zero bytes, and the factory state is then written over
// it. The key masks, macro and mouse data images are not touched, so they start empty.
DeviceFirmware::DeviceFirmware(ProductKind kind) : kind_(kind), memory_(kConfigMemorySize, 0) { LoadFactoryState(); }

void DeviceFirmware::LoadFactoryState() {
  switch (kind_) {
    case ProductKind::Keyboard: {
      lightCount_ = kKeyboardLightCount;
      // The info block's byte 5 is the key count. The simulator's dump also uses it to size the
      // key table (3 bytes per key) and the LED table (1 byte per key).
      info_[5] = kKeyboardKeyCount;
      // Macro units of 128 bytes: MacroCapacity gives 32 x 128 = 4096 here and 16 x 128 = 2048 for
      // the mouse. The mouse pad and headset leave byte 6 at zero, so every macro image they
      // receive is refused.
      info_[6] = kKeyboardMacroUnits;
      // Physical key k carries the default code of key position k and LED k: the keyboard
      // numbers its LEDs along the rows as the page numbers its keys, Esc LED 0, ` LED 21,
      // left Ctrl LED 105 (170 is no LED).
      for (int k = 0; k < kKeyboardKeyCount; ++k) {
        // A position without a default code keeps three zero bytes in the key table. Its LED entry
        // is still set.
        if (auto code = DefaultCodeOfPosition(k)) {
          keyTable_[3 * k] = code->type;
          keyTable_[3 * k + 1] = code->a;
          keyTable_[3 * k + 2] = code->b;
        }
        ledTable_[k] = static_cast<uint8_t>(k);
      }
      for (int p = 0; p < kProfileCount; ++p) {
        // Keyboard profile records lie back to back, 30 bytes each, so profile p starts at 30 x p;
        // with 5 profiles they fill bytes 0-149. Byte 0 of profile 0 doubles as the current
        // profile byte.
        uint8_t* record = &memory_[kKeyboardProfileRecordSize * p];
        PutLightingRecord(record);
        record[22] = 3;  // polling rate 1000 Hz
      }
      break;
    }
    case ProductKind::Mouse: {
      lightCount_ = kMouseLightCount;
      info_[5] = kMouseButtonCount;
      info_[6] = kMouseMacroUnits;
      PutLe16(&info_[9], kMouseSensorCode);
      info_[11] = kMouseDpiStep;
      PutLe16(&info_[12], kMouseDpiSteps);
      PutLe16(&info_[14], kMouseLowestDpi);
      for (int k = 0; k < kMouseButtonCount; ++k) {
        std::memcpy(&keyTable_[3 * k], kMouseButtonDefaults[k], 3);
        ledTable_[k] = static_cast<uint8_t>(k);
      }
      for (int p = 0; p < kProfileCount; ++p) {
        // Mouse profiles use 128-byte slots, so slot p starts at 128 x p. ActiveDpiStage reads
        // byte 12 of the current profile's slot.
        uint8_t* slot = &memory_[kMouseSlotSize * p];
        PutLightingRecord(slot);
        // Overwrites byte 4 of the shared lighting record with 0 for the mouse.
        slot[4] = 0;
        slot[11] = 3;  // polling rate index
        slot[12] = 1;  // active DPI stage
        for (int s = 0; s < 5; ++s) {
          // Five stage records of 9 bytes each start at slot byte 14, covering bytes 14-58; the
          // byte at 59 follows them.
          uint8_t* stage = slot + 14 + 9 * s;
          const FactoryStage& f = kFactoryStages[s];
          stage[0] = 1;
          // Bytes 2-3 and 4-5 both get the slider position. For example, the 400 DPI stage gives
          // (400 - 100) / 50 = 6 and the 6400 stage gives 126.
          PutLe16(stage + 2, (f.dpi - kMouseLowestDpi) / kMouseDpiStep);
          PutLe16(stage + 4, (f.dpi - kMouseLowestDpi) / kMouseDpiStep);
          stage[6] = f.r;
          stage[7] = f.g;
          stage[8] = f.b;
        }
        slot[59] = 1;
      }
      break;
    }
    case ProductKind::MousePad:
    case ProductKind::Headset:
      lightCount_ = kind_ == ProductKind::MousePad ? kMousePadLightCount : kHeadsetLightCount;
      // Mouse pad and headset records are written at a 30-byte stride, matching
      // kLightingRecordSize.
      for (int p = 0; p < kProfileCount; ++p) PutLightingRecord(&memory_[kLightingRecordSize * p]);
      break;
  }
  // Set last because every product's factory records above start at byte 0 of the memory. This
  // resets profile 0 as the current profile.
  memory_[0] = 0;  // current profile
  // Power block: battery 85 %, on battery, status valid.
  status_[0] = 85;
  // Byte 1 is the charging byte that SetCablePowered changes: 1 on cable power, 2 on battery.
  status_[1] = 2;
  status_[4] = 1;
  // The assembling frame is sized for the product's LEDs, 3 bytes each: 510 bytes for the
  // keyboard, 39 for the headset. No completed frame exists until the host streams one.
  ledFrame_.assign(static_cast<size_t>(lightCount_) * 3, 0);
  lastLedFrame_.clear();
}

// Builds a reply with no data. Byte 0 is the vendor report id, byte 3 the given code, bytes 4-6
// the command's length and offset echoed back, and byte 7 the status. The checksum is computed
// last, over that content.
Frame DeviceFirmware::MakeReply(const uint8_t* command, uint8_t code, uint8_t status) {
  Frame reply{};
  reply[0] = kVendorReportId;
  reply[3] = code;
  if (command) {
    reply[4] = command[4];
    reply[5] = command[5];
    reply[6] = command[6];
  }
  reply[7] = status;
  PutLe16(&reply[1], Checksum(reply.data()));
  return reply;
}

uint8_t DeviceFirmware::ReadInto(const uint8_t* source, size_t size, size_t offset, size_t length,
                                 uint8_t* out) const {
  // Reads are all-or-nothing: a range that runs past the memory is rejected and nothing is copied,
  // leaving the caller's zeroed buffer as it was.
  if (offset + length > size) return kReplyRejected;
  std::memcpy(out, source + offset, length);
  return kReplyOk;
}

uint8_t DeviceFirmware::WriteFrom(uint8_t* target, size_t size, size_t offset, size_t length,
                                  const uint8_t* in) const {
  // Writes are all-or-nothing in the same way: a range that runs past the target's end is rejected
  // before anything changes.
  if (offset + length > size) return kReplyRejected;
  std::memcpy(target + offset, in, length);
  return kReplyOk;
}

// Images arrive in chunks. A chunk at offset 0 must begin with a header: a 16-bit magic value and
// the 16-bit total length. Later chunks fill that buffer at their offsets. Offset 0 always
// restarts the image, discarding any earlier partial one.
uint8_t DeviceFirmware::ReceiveImage(MemoryImage& image, size_t capacity, size_t offset, size_t length,
                                     const uint8_t* in) {
  if (offset == 0) {
    image.bytes.clear();
    image.declaredLength = 0;
    image.received = 0;
    image.complete = false;
    // A first chunk too short to hold the magic and the length leaves the image reset and empty.
    if (length < 4) return kReplyRefused;
    const unsigned magic = in[0] | (in[1] << 8);
    const unsigned total = in[2] | (in[3] << 8);
    // The image must announce itself and fit the memory before any of it is kept.
    if (magic != kImageMagic || total < kImageHeaderSize || total > capacity) return kReplyRefused;
    image.declaredLength = static_cast<uint16_t>(total);
    image.bytes.assign(total, 0);
  } else if (image.declaredLength == 0 || image.complete) {
    return kReplyRefused;  // a continuation without an image under way
  }
  // No chunk may run past the declared length; a refused chunk leaves the bytes received so far in
  // place.
  if (offset + length > image.declaredLength) return kReplyRefused;
  std::memcpy(image.bytes.data() + offset, in, length);
  // Keeps the highest end reached, not a count of bytes, so chunks can arrive out of order or
  // overlap. Completion only means a chunk reached the declared end: offsets 0 and 40, each 20
  // bytes long, complete a 60-byte image with bytes 20-39 still zero.
  image.received = std::max(image.received, offset + length);
  if (image.received == image.declaredLength) {
    image.complete = true;
    ++image.downloads;
  }
  return kReplyOk;
}

// The host streams a full LED colour frame in chunks to fixed offsets. The buffer may grow past
// the product's frame up to the 512-byte capacity, but only the product's own length is copied
// out.
uint8_t DeviceFirmware::ReceiveLedChunk(size_t offset, size_t length, const uint8_t* in) {
  if (offset + length > kLedStreamCapacity) return kReplyRejected;
  if (ledFrame_.size() < offset + length) ledFrame_.resize(offset + length, 0);
  std::memcpy(ledFrame_.data() + offset, in, length);
  const size_t frameLength = static_cast<size_t>(lightCount_) * 3;
  // The chunk that reaches the end of the frame completes it.
  if (offset + length >= frameLength) {
    lastLedFrame_.assign(ledFrame_.begin(), ledFrame_.begin() + static_cast<std::ptrdiff_t>(frameLength));
    ++ledFrames_;
  }
  return kReplyOk;
}

FirmwareReply DeviceFirmware::HandleCommand(const uint8_t* frame, size_t length) {
  FirmwareReply out;
  // A frame that is too short or carries another report id still gets a rejected reply. Its first
  // bytes are copied into a zeroed 64-byte frame so that the code and the echoed length and offset
  // can be read without going past the caller's buffer.
  if (length < kFrameSize || frame[0] != kVendorReportId) {
    Frame padded{};
    std::memcpy(padded.data(), frame, std::min(length, kFrameSize));
    out.status = kReplyRejected;
    out.frame = MakeReply(padded.data(), padded[3], out.status);
    return out;
  }
  const uint8_t code = frame[3];
  // Byte 4 is the data length of the chunk, for both reads and writes; bytes 5-6 hold a
  // little-endian 16-bit offset.
  const size_t chunk = frame[4];
  const size_t offset = frame[5] | (frame[6] << 8);
  const uint8_t* payload = frame + kPayloadOffset;
  // Read results land here and are copied into reply bytes 8-63. Commands that write or fail leave
  // it zeroed, so their replies carry zeros in the data area.
  uint8_t data[kMaxChunk] = {};
  uint8_t status = kReplyOk;

  if ((frame[1] | (frame[2] << 8)) != Checksum(frame)) {
    status = kReplyRejected;
  } else if (chunk > kMaxChunk) {
    status = kReplyRejected;
  } else {
    switch (code) {
      // Codes 1 and 2 only change the in-exchange flag that InExchange reports, and code 28 only
      // counts requests. None of them touch memory.
      case 1: inExchange_ = true; break;
      case 2: inExchange_ = false; break;
      case 3: status = ReadInto(info_.data(), info_.size(), offset, chunk, data); break;
      case 5: status = ReadInto(memory_.data(), memory_.size(), offset, chunk, data); break;
      case 6: status = WriteFrom(memory_.data(), memory_.size(), offset, chunk, payload); break;
      case 7: status = ReadInto(keyTable_.data(), keyTable_.size(), offset, chunk, data); break;
      case 9: status = WriteFrom(keyTable_.data(), keyTable_.size(), offset, chunk, payload); break;
      case 10: status = ReadInto(keyMasks_.data(), keyMasks_.size(), offset, chunk, data); break;
      case 11: status = WriteFrom(keyMasks_.data(), keyMasks_.size(), offset, chunk, payload); break;
      case 18: status = ReceiveLedChunk(offset, chunk, payload); break;
      // The macro capacity depends on the info block's unit count, so it is 0 for products that
      // never set it.
      case 21: status = ReceiveImage(macro_, MacroCapacity(), offset, chunk, payload); break;
      case 23: status = ReceiveImage(mouseData_, kMouseDataCapacity, offset, chunk, payload); break;
      case 26: status = ReadInto(status_.data(), status_.size(), offset, chunk, data); break;
      case 27: status = ReadInto(ledTable_.data(), ledTable_.size(), offset, chunk, data); break;
      case 28: ++softwareLighting_; break;
      // The link query is answered with a single reachable byte; the offset and length are
      // ignored.
      case kReceiverCode: data[0] = kLinkReachable; break;
      default: status = kReplyRefused; break;
    }
  }
  out.status = status;
  // The reply is built from the command, which echoes its code, length and offset. The read data
  // is then copied in, and the checksum must be recomputed afterwards because the data bytes are
  // part of the summed range.
  out.frame = MakeReply(frame, code, status);
  std::memcpy(out.frame.data() + kPayloadOffset, data, sizeof data);
  PutLe16(&out.frame[1], Checksum(out.frame.data()));
  return out;
}

bool DeviceFirmware::HandleLedReport(const uint8_t* report, size_t length) {
  // Returns false without changing anything for other products, for a report shorter than the
  // headset report size, or for a report whose id is not the headset LED report id.
  if (kind_ != ProductKind::Headset || length < kHeadsetLedReportSize || report[0] != kHeadsetLedReportId) return false;
  const LedGroup* group = nullptr;
  for (const LedGroup& g : kHeadsetGroups)
    if (g.code == report[2]) group = &g;
  if (!group) return false;
  // Writes one colour component per LED. For example, group 0xAD puts report bytes 4-9 into the
  // red byte of LEDs 7-12, at ledFrame_ indices 21, 24 and onward to 36.
  for (int i = 0; i < group->count; ++i)
    ledFrame_[3 * static_cast<size_t>(group->firstLed + i) + group->component] = report[4 + i];
  // Only the second copy of the last group completes a frame. All six groups must arrive before
  // this for every component to be fresh; otherwise the frame holds whatever earlier reports left
  // there.
  if (report[2] == kHeadsetLastGroup && report[1] == kHeadsetSecondCopy) {
    lastLedFrame_ = ledFrame_;
    ++ledFrames_;
  }
  return true;
}

// The profile number is stored as one byte, so values outside 0-255 wrap.
void DeviceFirmware::SetCurrentProfile(int profile) { memory_[0] = static_cast<uint8_t>(profile); }

int DeviceFirmware::ActiveDpiStage() const {
  if (kind_ != ProductKind::Mouse) return 0;
  // Reads byte 12 of the current profile's 128-byte slot; for profile 2 that is memory byte 268.
  return memory_[static_cast<size_t>(CurrentProfile()) * kMouseSlotSize + 12];
}

void DeviceFirmware::SetActiveDpiStage(int stage) {
  if (kind_ != ProductKind::Mouse) return;
  const size_t at = static_cast<size_t>(CurrentProfile()) * kMouseSlotSize + 12;
  // The check skips the write when the current profile byte points past the 2048-byte memory,
  // which happens for profile 16 and above.
  if (at < memory_.size()) memory_[at] = static_cast<uint8_t>(stage);
}

void DeviceFirmware::SetCablePowered(bool powered) { status_[1] = powered ? 1 : 2; }

std::string CommandName(uint8_t code) {
  switch (code) {
    case 1: return "begin exchange";
    case 2: return "end exchange";
    case 3: return "read information";
    case 5: return "read memory";
    case 6: return "write memory";
    case 7: return "read key table";
    case 9: return "write key table";
    case 10: return "read key masks";
    case 11: return "write key masks";
    case 18: return "LED stream";
    case 21: return "write macro block";
    case 23: return "write mouse data";
    case 26: return "read status";
    case 27: return "read LED table";
    case 28: return "software lighting";
    case kReceiverCode: return "link query";
    default: return "unknown command";
  }
}

// Prints at most limit bytes as space-separated two-digit hex and appends " ..." when more were
// given. For example, 20 bytes with a limit of 16 give 16 values followed by " ...".
std::string HexBytes(const uint8_t* data, size_t length, size_t limit) {
  std::string text;
  // Room for a space, two hex digits and the terminating zero.
  char b[4];
  for (size_t i = 0; i < length && i < limit; ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", data[i]);
    text += b;
  }
  if (length > limit) text += " ...";
  return text;
}

std::string DescribeFrame(const uint8_t* frame, size_t length, const uint8_t* reply) {
  // Short frames cannot be decoded field by field, so they are shown as raw hex.
  if (length < kFrameSize) return "short frame: " + HexBytes(frame, length);
  const uint8_t code = frame[3];
  const size_t chunk = frame[4];
  const unsigned offset = frame[5] | (frame[6] << 8);
  char head[96];
  std::snprintf(head, sizeof head, "%02x %-18s offset 0x%04x  length %2zu", code, CommandName(code).c_str(), offset,
                chunk);
  std::string text = head;
  if ((frame[1] | (frame[2] << 8)) != Checksum(frame)) text += "  (bad checksum)";
  // These codes carry data to the firmware, so their payload is shown, at most 16 bytes of it.
  const bool writes = code == 6 || code == 9 || code == 11 || code == 18 || code == 21 || code == 23;
  if (writes && chunk) text += "  [" + HexBytes(frame + kPayloadOffset, std::min(chunk, kMaxChunk), 16) + "]";
  if (!reply) return text + "  -> no reply";
  char tail[48];
  text += "  ->";
  // A reply whose code differs from the command shows its own code. This happens when the answer
  // does not echo the command.
  if (reply[3] != code) {
    std::snprintf(tail, sizeof tail, " code %02x", reply[3]);
    text += tail;
  }
  if (reply[7] == kReplyRejected) {
    text += " status ff (rejected)";
  } else if (reply[7] == kReplyRefused) {
    text += " status fe (refused)";
  } else {
    text += reply[3] == code ? " ok" : "";
    // These codes return data. It is shown only when the reply echoes the command's code, since
    // otherwise the data area belongs to a different answer.
    const bool reads = code == 3 || code == 5 || code == 7 || code == 10 || code == 26 || code == 27 ||
                       code == kReceiverCode;
    if (reads && reply[3] == code) {
      const size_t n = code == kReceiverCode ? 1 : std::min(chunk, kMaxChunk);
      text += "  [" + HexBytes(reply + kPayloadOffset, n, 16) + "]";
    }
  }
  return text;
}

}  // namespace kalven::sim
