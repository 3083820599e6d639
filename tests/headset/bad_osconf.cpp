// An audio library that misbehaves, built twice: once without the PropertyControl export, and
// once answering every read with text that is no number and "GetSupportFeature" with too few
// fields. Its devices are one playback and one recording endpoint of any USB identifier.
#include <cstring>

#include "headset/osconf/osconf_api.h"
#include "headset/osconf/osconf_text.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int writes = 0;
}

EXPORT int ConfLibInit() { return 0; }
EXPORT int CreateDeviceList() { return 0; }
EXPORT int GetDeviceCount(int, int* count) {
  *count = 1;
  return 0;
}
EXPORT int GetDeviceById(int deviceClass, int, OsConfDevice* device) {
  *device = OsConfDevice{deviceClass, deviceClass == 0 ? 1 : 2, 0, 1};
  return 0;
}
#ifndef BAD_OSCONF_LACKS_PROPERTY_CONTROL
EXPORT int PropertyControl(OsConfDevice, const char16_t* name, void* value, void*, int direction) {
  if (direction == kOsConfWrite) {
    ++writes;
    return 0;
  }
  const std::string property = kalven::osconf::FromUtf16(name, 512);
  std::memset(value, 0, kOsConfBufferBytes);
  kalven::osconf::ToUtf16Buffer(property == "GetSupportFeature" ? "131072,0,0" : "12abc", value, kOsConfBufferBytes);
  return 0;
}
#endif
// How many writes reached the library, for the test to look at through dlsym.
EXPORT int BadOsConfWrites() { return writes; }
EXPORT int RegisterCallbackFunction(OsConfCallback, void*) { return 0; }
EXPORT int ConfLibUnInit() { return 0; }
EXPORT int ShowAsioPanel() { return -1; }
EXPORT int PlayTestSound(OsConfDevice) { return -1; }
EXPORT int StopTestSound(OsConfDevice) { return -1; }
EXPORT int CloseTestSound(OsConfDevice) { return -1; }
