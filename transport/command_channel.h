#pragma once
// A device's command transport: 64-byte checksummed command frames on the vendor report,
// by cable or through a wireless receiver, with chunked memory transfers, reply matching,
// the return codes every caller sees, and the locks that keep transactions apart.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "transport/hid_device.h"

namespace kalven {

inline constexpr size_t kFrameSize = 64;
inline constexpr uint8_t kCommandReportId = 0x04;
inline constexpr size_t kFramePayloadOffset = 8;
inline constexpr size_t kMaxFramePayload = kFrameSize - kFramePayloadOffset;  // 56
inline constexpr size_t kDeviceInfoLength = 34;

// Return codes of every command operation.
enum CommandResult : int {
  kCmdSuccess = 1,
  kCmdNotOpenOrNoReply = 0,
  kCmdWriteFailed = -1,
  kCmdReceiverAnsweredAA = -101,
  kCmdStatusFF = -102,
  kCmdStatusFE = -103,
  kCmdBadBank = -201,
};

enum class CommandCode : uint8_t {
  BeginExchange = 1,
  EndExchange = 2,
  ReadDeviceInfo = 3,
  ReadMemory = 5,
  WriteMemory = 6,
  ReadKeyTable = 7,
  WriteKeyTable = 9,
  ReadKeyMasks = 10,
  WriteKeyMasks = 11,
  WriteLedStream = 18,
  WriteMacroBlock = 21,
  WriteMouseData = 23,
  ReadStatus = 26,
  ReadLedTable = 27,
  SoftwareLighting = 28,
  LinkQuery = 0xAA,
};

enum LinkType : int { kLinkWired = 1, kLinkReceiver = 2 };

// The checksum of a frame: the sum of bytes 3 to 63, kept to 16 bits.
uint16_t FrameChecksum(const uint8_t* frame);
// Stores the checksum in bytes 1-2 (little-endian).
void SealFrame(uint8_t* frame);
// The three trace lines of a frame: the label, bytes 0-31 and bytes 32-63.
void TraceFrame(const char* label, const uint8_t* frame);

// Replies to other commands a transaction passes over before its own (a kernel queue's worth).
inline constexpr int kMaxStrayReplies = 64;

class CCommandChannel {
 public:
  static constexpr uint16_t kDefaultRegionLength = 384;
  static constexpr uint16_t kMaxRegionLength = 512;

  CCommandChannel() = default;
  CCommandChannel(const CCommandChannel&) = delete;
  CCommandChannel& operator=(const CCommandChannel&) = delete;

  // A link switch forgets an earlier silence: the other link is another path to the device.
  bool SetLinkType(int type);
  bool SetRegionLength(uint16_t length);
  uint16_t RegionLength() const { return regionLength_; }
  bool IsReceiverMode() const { return receiverMode_; }
  uint8_t ChunkSize() const { return chunkSize_; }
  uint32_t TimeoutMs() const { return receiverMode_ ? 5000 : 1000; }

  // Opening (a new attach) forgets an earlier silence of the device.
  void SetOpen(bool open) {
    open_ = open;
    if (open) ClearSilence();
  }
  bool IsOpen() const { return open_; }
  bool IsBusy() const { return busy_; }

  CHidDevice& WiredInterface() { return wired_; }
  CHidDevice& ReceiverInterface() { return receiver_; }
  CHidDevice& CurrentInterface() { return receiverMode_ ? receiver_ : wired_; }

  std::mutex& IoLock() { return ioLock_; }
  std::mutex& SecondLock() { return secondLock_; }
  std::mutex& TransactionLock() { return transactionLock_; }
  std::mutex& StreamLock() { return streamLock_; }

  // After a time-out the device counts as silent: every exchange fails at once with
  // kCmdNotOpenOrNoReply for the hold, so that one action (a string of exchanges) waits out
  // one time-out, not one per frame. Each further time-out doubles the hold, up to
  // kMaxSilenceHoldMs; any reply ends the silence.
  static constexpr uint32_t kSilenceHoldMs = 2000;
  static constexpr uint32_t kMaxSilenceHoldMs = 16000;
  bool IsSilent() const;
  void ClearSilence();
  // The first hold (tests shorten it); later holds double from it.
  void SetSilenceHold(uint32_t ms) { silenceHoldMs_ = ms; }
  // What the hold is timed by: the steady clock, unless a test sets a clock of its own to move
  // time on without waiting (before any exchange; null gives the steady clock back). Report
  // time-outs are not affected: they are waits on the interface.
  using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(SteadyClock clock);

  // The logged transaction: write the frame, read the matching reply.
  int SendCommandFrame(const uint8_t* frame, uint32_t frameLength, uint8_t* reply, uint32_t replyLength,
                       uint32_t* bytesRead);
  // The unlogged variant of the LED stream: wired interface, one read, no busy flag.
  int SendStreamFrame(const uint8_t* frame, uint32_t frameLength, uint8_t* reply, uint32_t replyLength,
                      uint32_t* bytesRead);

  int BeginExchange();                                                  // 1
  int EndExchange();                                                    // 2
  int ReadDeviceInfo(uint8_t* info);                                    // 3, 34 bytes
  int ReadMemory(uint16_t offset, uint8_t* data, uint32_t length);      // 5
  int WriteMemory(uint16_t offset, const uint8_t* data, uint32_t length);  // 6
  int ReadKeyTable(uint8_t* table);                                     // 7, region length
  int WriteKeyTable(const uint8_t* table, int bank);                    // 9, region length
  int ReadKeyMasks(uint8_t* masks, uint32_t length);                    // 10
  int WriteKeyMasks(const uint8_t* masks, uint32_t length);             // 11
  int WriteLedStream(const uint8_t* colours, uint32_t length);          // 18
  int WriteMacroBlock(const uint8_t* block, uint32_t length);           // 21
  int WriteMouseData(const uint8_t* block, uint32_t length);            // 23
  int ReadStatus(uint16_t offset, uint8_t* data, uint8_t length);       // 26
  int ReadLedTable(uint8_t* table);                                     // 27, region length / 3
  int EnableSoftwareLighting();                                         // 28
  bool IsReceiverLinkUp();                                              // 0xAA

 private:
  enum class Lock { Transaction, Stream, IoOnly };
  int SingleFrame(CommandCode code, uint8_t length = 0, uint16_t offset = 0, uint8_t* reply = nullptr);
  int Transfer(CommandCode code, uint16_t baseOffset, uint8_t* readInto, const uint8_t* writeFrom,
               uint32_t total, uint8_t chunkSize, Lock lock, bool stream);
  static int StatusOf(const uint8_t* reply);
  // One reply frame (report kCommandReportId) within the time-out; input reports of any other
  // id are passed over, never taken for a reply.
  static bool ReadReply(CHidDevice& device, uint8_t* answer, uint32_t* got, uint32_t timeoutMs);
  void NoteSilence();
  int64_t NowMs() const;

  uint16_t regionLength_ = kDefaultRegionLength;
  std::atomic<bool> busy_{false};
  std::atomic<bool> open_{false};
  CHidDevice wired_;
  CHidDevice receiver_;
  std::mutex ioLock_;
  std::mutex secondLock_;
  std::mutex transactionLock_;
  std::mutex streamLock_;
  std::atomic<bool> receiverMode_{false};
  uint8_t chunkSize_ = 24;
  std::atomic<int64_t> silentUntilMs_{0};
  std::atomic<uint32_t> silences_{0};
  std::atomic<uint32_t> silenceHoldMs_{kSilenceHoldMs};
  SteadyClock clock_ = &std::chrono::steady_clock::now;
};

}  // namespace kalven
