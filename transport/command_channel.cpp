/*
 * Builds, checksums and sends 64-byte command frames and matches each reply to its frame. Every
 * frame has the same layout: report id at byte 0, checksum at bytes 1-2, command code at 3, length
 * at 4, offset at 5-6 (low byte first) and payload from byte 8; replies carry a status at byte 7.
 * The public operations go through SingleFrame or Transfer, which hold transactionLock_ or
 * streamLock_ and call SendCommandFrame or SendStreamFrame. Those two write and read under
 * ioLock_, then set or clear the shared silence state. busy_ marks a running command frame so that
 * Transfer can drop live-stream chunks meanwhile.
 */
#include "transport/command_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/trace.h"

namespace kalven {

namespace {

// Reply status values at byte 7, mapped to return codes by StatusOf.
constexpr uint8_t kStatusFF = 0xFF;
constexpr uint8_t kStatusFE = 0xFE;
constexpr uint8_t kReceiverCode = 0xAA;
// Wait before an EndExchange frame is sent; see SingleFrame.
constexpr int kEndExchangeDelayMs = 10;

}  // namespace

// Bytes 0-2 are left out, so storing the checksum in 1-2 does not change it. The 32-bit sum cannot
// overflow: 61 bytes add up to at most 15555.
uint16_t FrameChecksum(const uint8_t* frame) {
  uint32_t sum = 0;
  for (size_t i = 3; i < kFrameSize; ++i) sum += frame[i];
  return static_cast<uint16_t>(sum & 0xFFFF);
}

// Must run after every byte from 3 on is final, since any later change leaves a stale checksum; a
// sum of 0x1234 stores 0x34 at byte 1 and 0x12 at byte 2.
void SealFrame(uint8_t* frame) {
  uint16_t sum = FrameChecksum(frame);
  frame[1] = static_cast<uint8_t>(sum & 0xFF);
  frame[2] = static_cast<uint8_t>(sum >> 8);
}

// Returns before formatting when tracing is off, so the snprintf cost is paid only while tracing.
void TraceFrame(const char* label, const uint8_t* f) {
  if (!TraceEnabled()) return;
  Trace(label);
  static const char* kFormat =
      "%02x %02x %02x %02x   %02x %02x %02x %02x   %02x %02x %02x %02x   %02x %02x %02x %02x  "
      "%02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x";
  // Two halves of 32 bytes each; the format takes exactly 32 values, and 160 characters hold one
  // formatted line.
  for (int half = 0; half < 2; ++half) {
    const uint8_t* b = f + 32 * half;
    char line[160];
    std::snprintf(line, sizeof line, kFormat, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
                  b[11], b[12], b[13], b[14], b[15], b[16], b[17], b[18], b[19], b[20], b[21], b[22], b[23], b[24],
                  b[25], b[26], b[27], b[28], b[29], b[30], b[31]);
    Trace(line);
  }
}

// An empty function falls back on the steady clock, so clock_ is never empty when NowMs calls it.
void CCommandChannel::SetClock(SteadyClock clock) {
  clock_ = clock ? std::move(clock) : SteadyClock(&std::chrono::steady_clock::now);
}

int64_t CCommandChannel::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_().time_since_epoch()).count();
}

// True until the time NoteSilence set; ClearSilence sets it to 0, which any clock reading passes.
bool CCommandChannel::IsSilent() const { return silentUntilMs_.load() > NowMs(); }

void CCommandChannel::ClearSilence() {
  silentUntilMs_ = 0;
  silences_ = 0;
}

void CCommandChannel::NoteSilence() {
  // fetch_add returns the count before this silence, so the shift is 0, 1, 2, then 3 from then on:
  // with the 2000 ms hold, the holds are 2000, 4000, 8000 and 16000 ms, and every later one stays
  // at 16000 because of the kMaxSilenceHoldMs cap.
  const uint32_t n = std::min<uint32_t>(silences_.fetch_add(1), 3);
  const uint64_t hold = std::min<uint64_t>(uint64_t(silenceHoldMs_.load()) << n, kMaxSilenceHoldMs);
  silentUntilMs_ = NowMs() + static_cast<int64_t>(hold);
  TraceF("no answer from the device: exchanges fail at once for %llu ms\n", static_cast<unsigned long long>(hold));
}

// Any type other than kLinkReceiver selects the cable, so the call cannot fail. The chunk size is
// set here and read by every Transfer-based operation afterwards.
bool CCommandChannel::SetLinkType(int type) {
  ClearSilence();
  if (type == kLinkReceiver) {
    receiverMode_ = true;
    chunkSize_ = 24;
  } else {
    receiverMode_ = false;
    chunkSize_ = 56;
  }
  return true;
}

// A length above kMaxRegionLength (513 or more) is refused and the earlier length stays.
bool CCommandChannel::SetRegionLength(uint16_t length) {
  if (length > kMaxRegionLength) return false;
  regionLength_ = length;
  return true;
}

// Loops until a report with kCommandReportId arrives, a read fails, or the deadline passes. The
// deadline is fixed on entry, so passing over stray reports never extends the caller's timeout.
bool CCommandChannel::ReadReply(CHidDevice& device, uint8_t* answer, uint32_t* got, uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Cleared on each pass so that bytes of a passed-over report do not remain in the answer.
    std::memset(answer, 0, kFrameSize);
    const Clock::duration left = std::max(deadline - Clock::now(), Clock::duration::zero());
    // Rounded up, so that a wait is never cut short to nothing while time is left.
    const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (!device.ReadReport(answer, kFrameSize, got, static_cast<uint32_t>(leftMs))) return false;
    if (answer[0] == kCommandReportId) return true;
    // Where the command report shares its collection with the product's notices, the notices
    // queue up among the replies; one taken for a reply would leave every later reply one
    // command behind.
    if (Clock::now() >= deadline) {
      // Leaves the caller with an all-zero answer and zero bytes, not the last foreign report.
      std::memset(answer, 0, kFrameSize);
      if (got) *got = 0;
      return false;
    }
  }
}

// Returns kCmdNotOpenOrNoReply at once, with no I/O and the reply untouched, while the channel is
// closed or silent.
int CCommandChannel::SendCommandFrame(const uint8_t* frame, uint32_t frameLength, uint8_t* reply,
                                      uint32_t replyLength, uint32_t* bytesRead) {
  // Set for the whole call, including time spent waiting for ioLock_; Transfer drops live-stream
  // chunks while it is set.
  busy_ = true;
  if (bytesRead) *bytesRead = 0;
  int result = kCmdNotOpenOrNoReply;
  if (open_ && !IsSilent()) {
    uint8_t command[kFrameSize] = {};
    // A short frame is sent zero-padded to 64 bytes; a longer one is cut at 64.
    std::memcpy(command, frame, std::min<uint32_t>(frameLength, kFrameSize));
    TraceFrame("命令", command);

    const bool viaReceiver = receiverMode_;
    CHidDevice& device = viaReceiver ? receiver_ : wired_;
    // Stays the same as TimeoutMs in the header: 5000 ms through the receiver, 1000 ms by cable.
    const uint32_t timeout = viaReceiver ? 5000 : 1000;
    // The frame and its reply are one step under the I/O lock: the live stream runs on a
    // thread of its own, and a frame of it sent between this frame and its reply would have
    // its reply read here and this one's read there.
    std::unique_lock<std::mutex> io(ioLock_);
    // A failed write reads nothing and leaves the reply buffer as it was, with *bytesRead still 0.
    const bool written = device.WriteReport(command, kFrameSize, nullptr, timeout);
    if (!written) {
      result = kCmdWriteFailed;
      NoteSilence();
    } else {
      uint8_t answer[kFrameSize] = {};
      uint32_t got = 0;
      bool ok = false;
      {
        // Replies to earlier frames may still be queued (the live stream's, or a program's
        // that ended before it read them): they are passed over, as many as a queue holds,
        // and only a reply to this command is taken. Taking another command's reply would
        // hand its bytes to the caller as what the device holds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
        // One deadline covers every attempt, so at most kMaxStrayReplies reads and at most one
        // timeout in total.
        for (int attempt = 0; attempt < kMaxStrayReplies; ++attempt) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
          ok = left.count() > 0 && ReadReply(device, answer, &got, static_cast<uint32_t>(left.count()));
          if (!ok) break;
          // Replies are matched on the command code alone (byte 3). For LinkQuery, whose code is
          // 0xAA itself, this test matches first, so the receiver's 0xAA answer counts as success.
          if (answer[3] == command[3]) break;
          // Only through the receiver: an answer coded 0xAA to another command ends the wait with
          // its own result.
          if (viaReceiver && answer[3] == kReceiverCode) {
            result = kCmdReceiverAnsweredAA;
            break;
          }
          ok = false;
        }
      }
      // Released before bookkeeping and copying, which touch only this call's locals and atomics.
      io.unlock();
      if (result != kCmdReceiverAnsweredAA) result = ok ? kCmdSuccess : kCmdNotOpenOrNoReply;
      // kCmdReceiverAnsweredAA also clears the silence, since the receiver did answer.
      if (result == kCmdNotOpenOrNoReply) NoteSilence();
      else ClearSilence();
      if (reply) std::memcpy(reply, answer, std::min<uint32_t>(replyLength, kFrameSize));
      if (bytesRead) *bytesRead = std::min<uint32_t>(got, replyLength);
      TraceFrame("返回", answer);
    }
  }
  busy_ = false;
  return result;
}

// Same write-then-matched-read step as SendCommandFrame, but always on the cable with a 1000 ms
// wait. It has no trace, no busy_ flag and no 0xAA case.
int CCommandChannel::SendStreamFrame(const uint8_t* frame, uint32_t frameLength, uint8_t* reply,
                                     uint32_t replyLength, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (!open_ || IsSilent()) return kCmdNotOpenOrNoReply;
  uint8_t command[kFrameSize] = {};
  std::memcpy(command, frame, std::min<uint32_t>(frameLength, kFrameSize));
  uint8_t answer[kFrameSize] = {};
  uint32_t got = 0;
  bool ok = false;
  {
    // One step with its reply, as a command frame is (see SendCommandFrame).
    std::lock_guard<std::mutex> io(ioLock_);
    // Returns while the lock_guard still holds ioLock_; the guard releases it on the way out.
    if (!wired_.WriteReport(command, kFrameSize, nullptr, 1000)) {
      NoteSilence();
      return kCmdWriteFailed;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    for (int attempt = 0; attempt < kMaxStrayReplies; ++attempt) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ok = left.count() > 0 && ReadReply(wired_, answer, &got, static_cast<uint32_t>(left.count()));
      // A read failure or a reply with the matching code ends the loop; any other reply is passed
      // over.
      if (!ok || answer[3] == command[3]) break;
      ok = false;
    }
  }
  if (reply) std::memcpy(reply, answer, std::min<uint32_t>(replyLength, kFrameSize));
  if (bytesRead) *bytesRead = std::min<uint32_t>(got, replyLength);
  if (!ok) NoteSilence();
  else ClearSilence();
  return ok ? kCmdSuccess : kCmdNotOpenOrNoReply;
}

// Reads only byte 7; any value other than 0xFF and 0xFE counts as success.
int CCommandChannel::StatusOf(const uint8_t* reply) {
  if (reply[7] == kStatusFF) return kCmdStatusFF;
  if (reply[7] == kStatusFE) return kCmdStatusFE;
  return kCmdSuccess;
}

// Sends a one-frame command with no payload: length and offset are header fields only. The reply
// is copied out even when the call fails.
int CCommandChannel::SingleFrame(CommandCode code, uint8_t length, uint16_t offset, uint8_t* replyOut) {
  uint8_t frame[kFrameSize] = {};
  frame[0] = kCommandReportId;
  frame[3] = static_cast<uint8_t>(code);
  frame[4] = length;
  frame[5] = static_cast<uint8_t>(offset & 0xFF);
  frame[6] = static_cast<uint8_t>(offset >> 8);
  SealFrame(frame);
  // The wait happens before transactionLock_ is taken, so other threads are not held up by it.
  if (code == CommandCode::EndExchange) std::this_thread::sleep_for(std::chrono::milliseconds(kEndExchangeDelayMs));
  uint8_t reply[kFrameSize] = {};
  int result;
  {
    // Keeps this frame out of the middle of a Transfer that holds the same lock for one of its
    // chunks.
    std::lock_guard<std::mutex> g(transactionLock_);
    result = SendCommandFrame(frame, kFrameSize, reply, kFrameSize, nullptr);
  }
  if (replyOut) std::memcpy(replyOut, reply, kFrameSize);
  return result == kCmdSuccess ? StatusOf(reply) : result;
}

// Splits total bytes into chunks of chunkSize, one frame each. A total of 100 with chunk 24 sends
// lengths 24, 24, 24, 24 and 4 at offsets base+0, +24, +48, +72 and +96. The first failing chunk
// ends the transfer with its code; chunks sent before it have already taken effect. A total of 0
// sends nothing and returns kCmdSuccess.
int CCommandChannel::Transfer(CommandCode code, uint16_t baseOffset, uint8_t* readInto, const uint8_t* writeFrom,
                              uint32_t total, uint8_t chunkSize, Lock lock, bool stream) {
  // The frame is reused from chunk to chunk without clearing: after a short last chunk the
  // payload tail still holds the chunk before, and the checksum covers it as sent.
  uint8_t frame[kFrameSize] = {};
  frame[0] = kCommandReportId;
  frame[3] = static_cast<uint8_t>(code);
  for (uint32_t offset = 0; offset < total; offset += chunkSize) {
    const uint32_t length = std::min<uint32_t>(chunkSize, total - offset);
    // Offsets past 0xFFFF keep only their low 16 bits in bytes 5-6.
    const uint32_t at = baseOffset + offset;
    frame[4] = static_cast<uint8_t>(length);
    frame[5] = static_cast<uint8_t>(at & 0xFF);
    frame[6] = static_cast<uint8_t>((at >> 8) & 0xFF);
    if (writeFrom) std::memcpy(frame + kFramePayloadOffset, writeFrom + offset, length);
    SealFrame(frame);
    uint8_t reply[kFrameSize] = {};
    int result;
    if (lock == Lock::IoOnly) {
      // This command is guarded by the I/O lock taken inside the transaction alone.
      result = SendCommandFrame(frame, kFrameSize, reply, kFrameSize, nullptr);
    } else {
      // The lock is held per chunk, not for the whole transfer, so other callers' frames can fall
      // between two chunks.
      std::lock_guard<std::mutex> g(lock == Lock::Stream ? streamLock_ : transactionLock_);
      if (stream) {
        if (busy_) {
          // A configuration exchange is running: this chunk of the live stream is dropped.
          Trace("放弃灯光数据");
          // Moves on to the next chunk without sending this one; readInto is not filled for it,
          // and the transfer still ends in success.
          continue;
        }
        result = SendStreamFrame(frame, kFrameSize, reply, kFrameSize, nullptr);
      } else {
        result = SendCommandFrame(frame, kFrameSize, reply, kFrameSize, nullptr);
      }
    }
    // A transport success becomes the device status, so a chunk with status 0xFF or 0xFE stops the
    // transfer.
    if (result == kCmdSuccess) result = StatusOf(reply);
    if (result != kCmdSuccess) return result;
    // The reply payload starts at byte 8, the same place where a written chunk's payload sits.
    if (readInto) std::memcpy(readInto + offset, reply + kFramePayloadOffset, length);
  }
  return kCmdSuccess;
}

int CCommandChannel::BeginExchange() { return SingleFrame(CommandCode::BeginExchange); }

int CCommandChannel::EndExchange() { return SingleFrame(CommandCode::EndExchange); }

int CCommandChannel::ReadDeviceInfo(uint8_t* info) {
  // kDeviceInfoLength (34) bytes: two frames of 24 through the receiver, one frame of 34 by cable.
  return Transfer(CommandCode::ReadDeviceInfo, 0, info, nullptr, kDeviceInfoLength, chunkSize_, Lock::Transaction, false);
}

int CCommandChannel::ReadMemory(uint16_t offset, uint8_t* data, uint32_t length) {
  return Transfer(CommandCode::ReadMemory, offset, data, nullptr, length, chunkSize_, Lock::Transaction, false);
}

int CCommandChannel::WriteMemory(uint16_t offset, const uint8_t* data, uint32_t length) {
  return Transfer(CommandCode::WriteMemory, offset, nullptr, data, length, chunkSize_, Lock::Transaction, false);
}

int CCommandChannel::ReadKeyTable(uint8_t* table) {
  return Transfer(CommandCode::ReadKeyTable, 0, table, nullptr, regionLength_, chunkSize_, Lock::Transaction, false);
}

int CCommandChannel::WriteKeyTable(const uint8_t* table, int bank) {
  // Only bank 0 is accepted; any other bank returns kCmdBadBank without I/O.
  if (bank != 0) return kCmdBadBank;
  return Transfer(CommandCode::WriteKeyTable, 0, nullptr, table, regionLength_, chunkSize_, Lock::Transaction, false);
}

int CCommandChannel::ReadKeyMasks(uint8_t* masks, uint32_t length) {
  return Transfer(CommandCode::ReadKeyMasks, 0, masks, nullptr, length, chunkSize_, Lock::Transaction, false);
}

int CCommandChannel::WriteKeyMasks(const uint8_t* masks, uint32_t length) {
  return Transfer(CommandCode::WriteKeyMasks, 0, nullptr, masks, length, chunkSize_, Lock::Stream, false);
}

// The open check comes after the receiver check, so in receiver mode this succeeds even while
// closed.
int CCommandChannel::WriteLedStream(const uint8_t* colours, uint32_t length) {
  // The live stream goes by cable only; through the receiver it is skipped as sent.
  if (receiverMode_) return kCmdSuccess;
  if (!open_) return kCmdNotOpenOrNoReply;
  return Transfer(CommandCode::WriteLedStream, 0, nullptr, colours, length, chunkSize_, Lock::Stream, true);
}

int CCommandChannel::WriteMacroBlock(const uint8_t* block, uint32_t length) {
  return Transfer(CommandCode::WriteMacroBlock, 0, nullptr, block, length, chunkSize_, Lock::Transaction, false);
}

int CCommandChannel::WriteMouseData(const uint8_t* block, uint32_t length) {
  // Always uses full 56-byte chunks, whatever the link, and takes no transaction or stream lock.
  return Transfer(CommandCode::WriteMouseData, 0, nullptr, block, length, kMaxFramePayload, Lock::IoOnly, false);
}

int CCommandChannel::ReadStatus(uint16_t offset, uint8_t* data, uint8_t length) {
  uint8_t reply[kFrameSize] = {};
  int result = SingleFrame(CommandCode::ReadStatus, length, offset, reply);
  // data is filled only on success and never with more than the 56 payload bytes, even if length
  // asks for more.
  if (result == kCmdSuccess && data) std::memcpy(data, reply + kFramePayloadOffset, std::min<size_t>(length, kMaxFramePayload));
  return result;
}

int CCommandChannel::ReadLedTable(uint8_t* table) {
  // One third of the region length: 384 gives 128 bytes.
  return Transfer(CommandCode::ReadLedTable, 0, table, nullptr, regionLength_ / 3, chunkSize_, Lock::Transaction, false);
}

int CCommandChannel::EnableSoftwareLighting() { return SingleFrame(CommandCode::SoftwareLighting); }

bool CCommandChannel::IsReceiverLinkUp() {
  // By cable there is no receiver link, so this reports up without sending anything.
  if (!receiverMode_) return true;
  uint8_t reply[kFrameSize] = {};
  int result = SingleFrame(CommandCode::LinkQuery, 0, 0, reply);
  // Up only if the exchange succeeded, the status byte was neither 0xFF nor 0xFE, and the first
  // payload byte is 0xFF.
  return result == kCmdSuccess && reply[8] == 0xFF;
}

}  // namespace kalven
