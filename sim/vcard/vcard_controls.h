#pragma once
// The mixer controls of the virtual headset sound card and the file that holds their values,
// so that every process opening the card (the program, a test, amixer) sees one card.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kalven::vcard {

struct ControlSpec {
  const char* name;
  bool isSwitch;  // boolean control; otherwise an integer volume
  int channels;
  long minimum;
  long maximum;
  long initial;
};

// What snd-usb-audio shows for the headset: speaker, microphone capture and the microphone's
// sidetone (monitoring) path.
inline constexpr ControlSpec kControls[] = {
    {"Speaker Playback Switch", true, 2, 0, 1, 1},
    {"Speaker Playback Volume", false, 2, 0, 151, 120},
    {"Mic Playback Switch", true, 1, 0, 1, 0},
    {"Mic Playback Volume", false, 1, 0, 127, 40},
    {"Mic Capture Switch", true, 1, 0, 1, 1},
    {"Mic Capture Volume", false, 1, 0, 127, 100},
    {"Auto Gain Control", true, 1, 0, 1, 0},
};
inline constexpr int kControlCount = static_cast<int>(sizeof(kControls) / sizeof(kControls[0]));

// Index in kControls of a control name, or -1.
int FindControl(const std::string& name);

// The values of every control, channel by channel.
using CardValues = std::vector<std::vector<long>>;
CardValues InitialValues();

// The card's state file: "name=v0,v1" lines. A missing or unreadable file, or a line that
// does not fit its control, leaves the initial values of the controls concerned.
class CStateFile {
 public:
  explicit CStateFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& Path() const { return path_; }
  // Reads under a shared lock; an empty path keeps the values in memory only.
  CardValues Load() const;
  // Replaces one control's values under an exclusive lock (read, change, write, rename).
  bool Store(int control, const std::vector<long>& values);

 private:
  std::filesystem::path path_;
  CardValues memory_ = InitialValues();
};

CardValues ParseState(const std::string& text);
std::string FormatState(const CardValues& values);

}  // namespace kalven::vcard
