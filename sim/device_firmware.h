#pragma once
// The firmware side of the command frames: what a product keeps in its memories and how it
// answers each command code. It knows nothing of sockets; VirtualDevice feeds it frames.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalven::sim {

enum class ProductKind { Keyboard, Mouse, MousePad, Headset };
enum class LinkKind { Cable, Receiver };

const char* ProductName(ProductKind kind);  // "keyboard", "mouse", "mousepad", "headset"
const char* LinkName(LinkKind link);        // "cable", "receiver"

using Frame = std::array<uint8_t, 64>;

// Reply status byte (byte 7). The host treats 0xFF and 0xFE as errors, anything else as success.
inline constexpr uint8_t kReplyOk = 0x00;
// A frame the firmware cannot take: bad checksum or length, or outside a memory.
inline constexpr uint8_t kReplyRejected = 0xFF;
// A frame it understood but refuses: unknown command, macro or mouse data image not valid.
inline constexpr uint8_t kReplyRefused = 0xFE;
// The code a wireless receiver answers with in place of the command.
inline constexpr uint8_t kReceiverCode = 0xAA;
inline constexpr uint8_t kLinkReachable = 0xFF;

// Sizes of the firmware's memories.
inline constexpr size_t kInfoBlockSize = 34;
inline constexpr size_t kConfigMemorySize = 2048;
inline constexpr size_t kKeyTableSize = 512;
inline constexpr size_t kLedTableSize = 512;
inline constexpr size_t kKeyMaskSize = 210;  // 10 layers of 21 bytes
inline constexpr size_t kStatusAreaSize = 64;
inline constexpr size_t kPowerBlockSize = 6;
inline constexpr size_t kLedStreamCapacity = 512;
inline constexpr size_t kMouseDataCapacity = 4096;
inline constexpr uint16_t kImageMagic = 0x55AA;
inline constexpr size_t kImageHeaderSize = 16;

// Layout facts of the emulated products.
inline constexpr int kKeyboardKeyCount = 126;  // key positions 0-125 have default codes
inline constexpr int kKeyboardLightCount = 170;
inline constexpr int kKeyboardMacroUnits = 32;  // 4 KiB of macro memory
inline constexpr int kKeyboardProfileRecordSize = 30;
inline constexpr int kMouseButtonCount = 11;
inline constexpr int kMouseLightCount = 15;
inline constexpr int kMouseMacroUnits = 16;
inline constexpr int kMouseSlotSize = 128;
inline constexpr int kMouseDpiStep = 50;
inline constexpr int kMouseDpiSteps = 518;
inline constexpr int kMouseLowestDpi = 100;
inline constexpr uint16_t kMouseSensorCode = 0x0310;
inline constexpr int kMousePadLightCount = 15;
inline constexpr int kHeadsetLightCount = 13;
inline constexpr int kLightingRecordSize = 30;  // mouse pad and headset: read at 30 x p
inline constexpr int kLightingWriteStride = 64;  // and written at 64 x s
inline constexpr int kProfileCount = 5;

// A downloaded memory image (macro block or mouse data block) as the firmware sees it.
struct MemoryImage {
  std::vector<uint8_t> bytes;  // what arrived, up to the capacity
  uint16_t declaredLength = 0;
  size_t received = 0;  // highest byte written + 1
  bool complete = false;
  int downloads = 0;  // completed images since power-on
};

struct FirmwareReply {
  Frame frame{};
  uint8_t status = kReplyOk;
};

class DeviceFirmware {
 public:
  explicit DeviceFirmware(ProductKind kind);

  ProductKind Kind() const { return kind_; }
  int LightCount() const { return lightCount_; }

  // Answers one command frame (byte 0 the report id 4). The reply carries the command
  // code in byte 3, the status in byte 7 and read data from byte 8.
  FirmwareReply HandleCommand(const uint8_t* frame, size_t length);
  // The reply a firmware gives for a code with a status and no data (faults use it).
  static Frame MakeReply(const uint8_t* command, uint8_t code, uint8_t status);
  // The headset's 17-byte LED output report; false when it is not one.
  bool HandleLedReport(const uint8_t* report, size_t length);

  // Memories, open to inspection and to tests that want the firmware to hold something.
  std::array<uint8_t, kInfoBlockSize>& InfoBlock() { return info_; }
  std::vector<uint8_t>& ConfigMemory() { return memory_; }
  std::array<uint8_t, kKeyTableSize>& KeyTable() { return keyTable_; }
  std::array<uint8_t, kLedTableSize>& LedTable() { return ledTable_; }
  std::array<uint8_t, kKeyMaskSize>& KeyMasks() { return keyMasks_; }
  std::array<uint8_t, kStatusAreaSize>& StatusArea() { return status_; }
  const MemoryImage& MacroImage() const { return macro_; }
  const MemoryImage& MouseDataImage() const { return mouseData_; }
  size_t MacroCapacity() const { return 128u * info_[6]; }

  // The LED frame being assembled and the last complete one (3 bytes per LED).
  const std::vector<uint8_t>& LastLedFrame() const { return lastLedFrame_; }
  int LedFramesReceived() const { return ledFrames_; }
  bool InExchange() const { return inExchange_; }
  int SoftwareLightingRequests() const { return softwareLighting_; }

  int CurrentProfile() const { return memory_[0]; }
  void SetCurrentProfile(int profile);
  // The mouse's active DPI stage of the current profile.
  int ActiveDpiStage() const;
  void SetActiveDpiStage(int stage);
  // The power block's charging byte follows the cable.
  void SetCablePowered(bool powered);

 private:
  void LoadFactoryState();
  uint8_t ReadInto(const uint8_t* source, size_t size, size_t offset, size_t length, uint8_t* out) const;
  uint8_t WriteFrom(uint8_t* target, size_t size, size_t offset, size_t length, const uint8_t* in) const;
  uint8_t ReceiveImage(MemoryImage& image, size_t capacity, size_t offset, size_t length, const uint8_t* in);
  uint8_t ReceiveLedChunk(size_t offset, size_t length, const uint8_t* in);

  ProductKind kind_;
  int lightCount_ = 0;
  std::array<uint8_t, kInfoBlockSize> info_{};
  std::vector<uint8_t> memory_;
  std::array<uint8_t, kKeyTableSize> keyTable_{};
  std::array<uint8_t, kLedTableSize> ledTable_{};
  std::array<uint8_t, kKeyMaskSize> keyMasks_{};
  std::array<uint8_t, kStatusAreaSize> status_{};
  MemoryImage macro_;
  MemoryImage mouseData_;
  std::vector<uint8_t> ledFrame_;
  std::vector<uint8_t> lastLedFrame_;
  int ledFrames_ = 0;
  bool inExchange_ = false;
  int softwareLighting_ = 0;
};

// One line that says what a command frame asks and how it was answered, e.g.
// "06 write memory  offset 0x001e  length 30  -> ok  [00 01 04 ...]".
std::string DescribeFrame(const uint8_t* frame, size_t length, const uint8_t* reply);
std::string CommandName(uint8_t code);
std::string HexBytes(const uint8_t* data, size_t length, size_t limit = 64);

}  // namespace kalven::sim
