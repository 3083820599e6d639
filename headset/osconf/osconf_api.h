#pragma once
// The exports of the audio configuration library ("SDK/linux/libosConfLib.so"), shared by
// the library and the program's binding. Property names and read results are UTF-16 text.
#include <cstdint>

extern "C" {

// A device of the library's list, passed by value to PropertyControl.
struct OsConfDevice {
  int32_t id;
  int32_t kind;   // 1 playback (headphones), 2 recording (microphone)
  int32_t usbId;  // USB vendor << 16 | product of the sound card behind the endpoint
  int32_t state;  // 1 active
};

inline constexpr int kOsConfClassPlayback = 0;
inline constexpr int kOsConfClassRecording = 1;
inline constexpr int kOsConfRead = 0;
inline constexpr int kOsConfWrite = 1;
// Value and parameter buffers are this many bytes.
inline constexpr int kOsConfBufferBytes = 1024;

// Every export answers 0 for success.
using OsConfCallback = void (*)(int event, void* context);
using ConfLibInitFn = int (*)();
using ConfLibUnInitFn = int (*)();
using CreateDeviceListFn = int (*)();
using GetDeviceCountFn = int (*)(int deviceClass, int* count);
using GetDeviceByIdFn = int (*)(int deviceClass, int index, OsConfDevice* device);
using PropertyControlFn = int (*)(OsConfDevice device, const char16_t* name, void* value, void* parameter,
                                  int direction);
using RegisterCallbackFunctionFn = int (*)(OsConfCallback callback, void* context);
using ShowAsioPanelFn = int (*)();
using TestSoundFn = int (*)(OsConfDevice device);

int ConfLibInit();
int ConfLibUnInit();
int CreateDeviceList();
int GetDeviceCount(int deviceClass, int* count);
int GetDeviceById(int deviceClass, int index, OsConfDevice* device);
int PropertyControl(OsConfDevice device, const char16_t* name, void* value, void* parameter, int direction);
int RegisterCallbackFunction(OsConfCallback callback, void* context);
int ShowAsioPanel();
int PlayTestSound(OsConfDevice device);
int StopTestSound(OsConfDevice device);
int CloseTestSound(OsConfDevice device);

}  // extern "C"

// Feature mask bits of "GetSupportFeature" field 0: what the card really applies.
inline constexpr uint32_t kOsConfFeatureVolume = 0x00001;      // level and mute of the endpoint
inline constexpr uint32_t kOsConfFeatureMonitor = 0x00002;     // microphone monitoring (sidetone)
inline constexpr uint32_t kOsConfFeatureEqualiser = 0x00100;
inline constexpr uint32_t kOsConfFeatureSurround = 0x00200;
inline constexpr uint32_t kOsConfFeatureNoiseCancel = 0x01000;
inline constexpr uint32_t kOsConfFeatureVoiceChanger = 0x20000;
