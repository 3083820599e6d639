#pragma once
// What became of a write to a device, as every model operation that changes the device
// answers it. The model keeps its state (and the profile document) as it was unless the
// result is Done, so a caller that sees anything else shows what the device still holds.
#include <cstdint>
#include <string>

namespace kalven {

enum class WriteResult : uint8_t {
  Done,        // the device took the write
  NotReadYet,  // refused before sending: the region was not read from this device since it attached
  NoReply,     // the device (or its receiver) did not answer, or the frame could not be written
  Refused,     // the device answered with an error status (deviceCode)
  Unplugged,   // the device is not attached: nothing was sent
  Invalid,     // the request itself was wrong (a slot, bank or stage the device does not have)
  NotSaved,    // the device took the write, but the profile file could not keep it: the model
               // holds what the device holds, its profile data what the file holds
};

struct WriteOutcome {
  WriteResult result = WriteResult::Done;
  uint8_t deviceCode = 0;  // the reply status of a Refused write (0xFF or 0xFE)

  bool Done() const { return result == WriteResult::Done; }
  friend bool operator==(const WriteOutcome&, const WriteOutcome&) = default;

  static WriteOutcome Taken() { return {WriteResult::Done, 0}; }
  static WriteOutcome Of(WriteResult result) { return {result, 0}; }
};

// The command channel's return code (kCmd…, kWriteRegionNotRead) as an outcome. 0 is a reply
// that did not come; a caller that knows the channel is closed answers Unplugged itself.
WriteOutcome OutcomeOfCommand(int code);
// The outcome as a command channel code, for the operations that still answer one: 1, the
// refusing status's code, or 0 for a write not sent or not answered.
int CommandCodeOf(WriteOutcome outcome);

// "written"; otherwise what went wrong and whose fault it was (device, program state, caller).
std::string WriteOutcomeText(WriteOutcome outcome);

}  // namespace kalven
