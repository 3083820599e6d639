#pragma once
// The timers of a device page's option item, by id. The device models name them when they ask
// the page for one from another thread; the page arms and handles them, each handler arming
// its timer again.
namespace kalven {

enum DeviceTimer : int {
  kTimerLedStream = 1000,   // live LED stream
  kTimerAttachRead = 1002,  // first read after attach (and link check on the receiver)
  kTimerRefresh = 1003,     // re-read after the device reported a change
  kTimerPowerPoll = 1005,   // power block of devices with a power page
  kTimerLinkWatch = 1007,   // receiver link supervision
};

}  // namespace kalven
