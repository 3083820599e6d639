#include "devices/write_outcome.h"

#include <cstdio>

#include "devices/device_regions.h"
#include "transport/command_channel.h"

namespace kalven {

WriteOutcome OutcomeOfCommand(int code) {
  switch (code) {
    case kCmdSuccess: return WriteOutcome::Taken();
    case kCmdStatusFF: return {WriteResult::Refused, 0xFF};
    case kCmdStatusFE: return {WriteResult::Refused, 0xFE};
    case kCmdBadBank: return WriteOutcome::Of(WriteResult::Invalid);
    case kWriteRegionNotRead: return WriteOutcome::Of(WriteResult::NotReadYet);
    // No reply, a frame that could not be written, or a receiver whose device did not answer.
    default: return WriteOutcome::Of(WriteResult::NoReply);
  }
}

int CommandCodeOf(WriteOutcome outcome) {
  switch (outcome.result) {
    case WriteResult::Done:
    // The command code speaks of the device alone, and the device took the write.
    case WriteResult::NotSaved: return kCmdSuccess;
    case WriteResult::Refused: return outcome.deviceCode == 0xFE ? kCmdStatusFE : kCmdStatusFF;
    // Not sent, or sent and not answered: the channel's one code for both.
    case WriteResult::NotReadYet:
    case WriteResult::Invalid:
    case WriteResult::NoReply:
    case WriteResult::Unplugged: break;
  }
  return kCmdNotOpenOrNoReply;
}

std::string WriteOutcomeText(WriteOutcome outcome) {
  switch (outcome.result) {
    case WriteResult::Done: return "written";
    case WriteResult::NotReadYet:
      return "not sent: the program has not read these settings from the device since it was attached";
    case WriteResult::NoReply: return "the device did not answer";
    case WriteResult::Refused: {
      char text[64];
      std::snprintf(text, sizeof text, "the device refused the write (status 0x%02X)", outcome.deviceCode);
      return text;
    }
    case WriteResult::Unplugged: return "not sent: the device is not attached";
    case WriteResult::Invalid: return "not sent: the request names something the device does not have";
    case WriteResult::NotSaved: return "the device took it, but the profile could not be saved";
  }
  return "unknown outcome";
}

}  // namespace kalven
