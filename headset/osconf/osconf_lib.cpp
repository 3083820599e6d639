// The audio configuration library over ALSA. Its endpoints are the USB sound cards, each
// with its USB identifier as the device record's third value: kernel cards (their
// /proc/asound/cardN/usbid) and control devices of the ALSA configuration that carry a
// "usbid" field (a card served in user space). Levels and mutes are the card's mixer
// controls; the properties that have no mixer control are kept here per card, in a file
// under $XDG_STATE_HOME, so that reads return what was written.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "headset/osconf/osconf_api.h"
#include "headset/osconf/osconf_text.h"
#include "platform/safe_file.h"

namespace {

namespace fs = std::filesystem;
using kalven::FileReadResult;
using kalven::ReadRegularFile;
using kalven::WriteFileAtomically;
using kalven::osconf::FromUtf16;
using kalven::osconf::ToUtf16Buffer;

// Results of every exported call and of Card::Property. Zero is success and each failure has its
// own negative value; PropertyControl hands them back unchanged.
constexpr int kOk = 0;
constexpr int kFailed = -1;
constexpr int kUnknownProperty = -2;
constexpr int kBadValue = -3;
constexpr int kNoDevice = -4;
constexpr int kNotSupported = -5;

// Mixer control groups, by the names snd-usb-audio gives a headset's feature units.
constexpr const char* kSpeakerNames[] = {"Speaker Playback", "Headphone Playback", "Headset Playback", "PCM Playback"};
// In each group the first name for which Bind finds a switch or a volume wins, so array order is
// the order of preference.
constexpr const char* kMicNames[] = {"Mic Capture", "Headset Capture", "Capture"};
constexpr const char* kMonitorNames[] = {"Mic Playback", "Sidetone Playback"};

// Inclusive bounds: KeptValue and LoadKept accept both minimum and maximum.
struct Range {
  long minimum, maximum;
};

// Properties without a mixer control, the endpoint class that owns them and their range.
struct KeptProperty {
  const char* name;
  // The property answers only on endpoints of this class; on the card's other endpoint it gives
  // kNotSupported.
  int deviceClass;
  Range range;
};
// FindKept matches these names exactly and case-sensitively. Only they are stored, loaded from the
// kept file or written to it.
constexpr KeptProperty kKept[] = {
    {"VirtualSurroundEffectControl", kOsConfClassPlayback, {0, 1}},
    {"Enable_EQ_GFX", kOsConfClassPlayback, {0, 1}},
    {"EQ_Slider1", kOsConfClassPlayback, {-24, 24}},
    {"EQ_Slider2", kOsConfClassPlayback, {-24, 24}},
    {"EQ_Slider3", kOsConfClassPlayback, {-24, 24}},
    {"EQ_Slider4", kOsConfClassPlayback, {-24, 24}},
    {"EQ_Slider5", kOsConfClassPlayback, {-24, 24}},
    {"EQ_Slider6", kOsConfClassPlayback, {-24, 24}},
    {"EQ_Slider7", kOsConfClassPlayback, {-24, 24}},
    {"EQ_Slider8", kOsConfClassPlayback, {-24, 24}},
    {"EQ_Slider9", kOsConfClassPlayback, {-24, 24}},
    {"EQ_Slider10", kOsConfClassPlayback, {-24, 24}},
    {"Enable_RFX_GFX", kOsConfClassPlayback, {0, 1}},
    {"RFX_ENVIRONMENT", kOsConfClassPlayback, {0, 25}},
    {"RFX_ROOMSIZE", kOsConfClassPlayback, {0, 100}},
    {"Enable_ENC_LFX", kOsConfClassRecording, {0, 1}},
    {"Enable_MAGICVOICE", kOsConfClassRecording, {0, 1}},
    {"MagicVoice_Selection", kOsConfClassRecording, {0, 3}},
    {"Enable_MICECHO", kOsConfClassRecording, {0, 1}},
};

// Returns null for an unknown name; KeptValue then reports kUnknownProperty and LoadKept skips the
// line.
const KeptProperty* FindKept(const std::string& name) {
  for (const KeptProperty& p : kKept)
    if (name == p.name) return &p;
  return nullptr;
}

// The kept properties are a few short lines; a larger file is no file of this library's.
constexpr std::uintmax_t kKeptFileLimit = 64 * 1024;

// An empty variable counts as unset. With neither variable set, the folder is
// /tmp/.local/state/osConfLib.
fs::path StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state) return fs::path(state) / "osConfLib";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "state" / "osConfLib";
}

// Keeps letters, digits, '-' and '_' and turns every other byte, '/' included, into '_', so the
// key stays a single file name. For example, "USB Audio" becomes "USB_Audio", and each byte of a
// multi-byte character becomes its own '_'.
std::string FileSafe(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return text;
}

// One mixer control of a card: an element of the MIXER interface.
struct MixerControl {
  // Allocated in Card::Find and freed by the destructor; copying is deleted so that no id is freed
  // twice.
  snd_ctl_elem_id_t* id = nullptr;
  bool isSwitch = false;
  unsigned channels = 0;
  // Raw bounds of the element. For a switch Find leaves minimum 0 and sets maximum 1; step is
  // never below 1.
  long minimum = 0, maximum = 0, step = 1;
  // The fraction last written and the raw value it became: coarse hardware steps would
  // otherwise turn 50 % into 51 % on the way back.
  std::optional<double> lastScalar;
  // Meaningful only while lastScalar holds a value; Scalar's read compares it with the raw value
  // read back.
  long lastRaw = 0;

  MixerControl() = default;
  MixerControl(const MixerControl&) = delete;
  MixerControl& operator=(const MixerControl&) = delete;
  ~MixerControl() {
    if (id) snd_ctl_elem_id_free(id);
  }
};

// Owns one opened control device from construction and closes it on destruction. It binds up to
// three switch and volume pairs (speaker, microphone, monitor) and answers property reads and
// writes through them or through the kept values.
class Card {
 public:
  Card(std::string ctlName, std::string key, uint16_t vendor, uint16_t product, snd_ctl_t* ctl)
      : ctlName_(std::move(ctlName)), key_(std::move(key)), vendor_(vendor), product_(product), ctl_(ctl) {
    // A group whose names all miss leaves both pointers null, and the calls for that group then
    // return kNotSupported.
    for (const char* base : kSpeakerNames)
      if (Bind(base, &speakerSwitch_, &speakerVolume_)) break;
    for (const char* base : kMicNames)
      if (Bind(base, &micSwitch_, &micVolume_)) break;
    for (const char* base : kMonitorNames)
      if (Bind(base, &monitorSwitch_, &monitorVolume_)) break;
    LoadKept();
  }
  ~Card() {
    if (ctl_) snd_ctl_close(ctl_);
  }
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // Reads write `text`; writes take `value` (a 32-bit integer or float) and `channel`.
  int Property(int deviceClass, const std::string& name, const void* value, int channel, bool write,
               std::string* text) {
    // Any class other than recording is served by the speaker pair.
    const bool recording = deviceClass == kOsConfClassRecording;
    MixerControl* sw = recording ? micSwitch_.get() : speakerSwitch_.get();
    MixerControl* vol = recording ? micVolume_.get() : speakerVolume_.get();
    std::string base = name;
    // Names starting with "AA" or "GetAA" address the monitor pair on either endpoint:
    // "AAMuteControl" becomes "MuteControl" and "GetAAMaxVol" becomes "GetMaxVol". KeptValue still
    // gets the original name, so a prefixed name never matches a kept property.
    if (name.rfind("AA", 0) == 0 || name.rfind("GetAA", 0) == 0) {
      sw = monitorSwitch_.get();
      vol = monitorVolume_.get();
      base = name.rfind("AA", 0) == 0 ? name.substr(2) : "Get" + name.substr(5);
    }
    if (base == "GetSupportFeature") {
      if (write) return kBadValue;
      *text = SupportFeatureText(deviceClass);
      return kOk;
    }
    if (base == "MuteControl") return Mute(sw, value, channel, write, text);
    if (base == "VolumeScalarControl") return Scalar(vol, value, channel, write, text);
    if (base == "VolumeControl") return Raw(vol, value, channel, write, text);
    // Read-only. Gives the bound volume's raw bounds or step as decimal text, e.g. "0", "37" and
    // "1".
    if (base == "GetMaxVol" || base == "GetMinVol" || base == "GetVolStep") {
      if (write) return kBadValue;
      if (!vol) return kNotSupported;
      const long v = base == "GetMaxVol" ? vol->maximum : base == "GetMinVol" ? vol->minimum : vol->step;
      *text = std::to_string(v);
      return kOk;
    }
    return KeptValue(deviceClass, name, value, write, text);
  }

  // A group counts when either its switch or its volume was bound. The monitor bit is only
  // reported on the recording endpoint, though the monitor pair is the card's.
  uint32_t FeatureMask(int deviceClass) const {
    uint32_t mask = 0;
    const bool recording = deviceClass == kOsConfClassRecording;
    if (recording ? (micSwitch_ || micVolume_) : (speakerSwitch_ || speakerVolume_)) mask |= kOsConfFeatureVolume;
    if (recording && (monitorSwitch_ || monitorVolume_)) mask |= kOsConfFeatureMonitor;
    // Equaliser, surround, noise cancelling and the voice changer have no mixer control on
    // Linux: they are kept, not applied, so their bits stay clear.
    return mask;
  }

  const std::string& CtlName() const { return ctlName_; }

 private:
  // Accepts only boolean or integer MIXER elements with at least one channel and, for integers, a
  // non-empty range. Each early return drops c, whose destructor frees the id; the info block from
  // alloca lives only until Find returns.
  std::unique_ptr<MixerControl> Find(const std::string& name) {
    auto c = std::make_unique<MixerControl>();
    if (snd_ctl_elem_id_malloc(&c->id) < 0) return nullptr;
    snd_ctl_elem_id_set_interface(c->id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(c->id, name.c_str());
    snd_ctl_elem_info_t* info = nullptr;
    snd_ctl_elem_info_alloca(&info);
    snd_ctl_elem_info_set_id(info, c->id);
    if (snd_ctl_elem_info(ctl_, info) < 0) return nullptr;
    const snd_ctl_elem_type_t type = snd_ctl_elem_info_get_type(info);
    if (type != SND_CTL_ELEM_TYPE_BOOLEAN && type != SND_CTL_ELEM_TYPE_INTEGER) return nullptr;
    c->isSwitch = type == SND_CTL_ELEM_TYPE_BOOLEAN;
    c->channels = snd_ctl_elem_info_get_count(info);
    if (c->channels == 0) return nullptr;
    if (!c->isSwitch) {
      c->minimum = snd_ctl_elem_info_get_min(info);
      c->maximum = snd_ctl_elem_info_get_max(info);
      // Forced to at least 1 because Scalar divides by the step.
      c->step = std::max(1L, snd_ctl_elem_info_get_step(info));
      // Refusing an empty range keeps Scalar's span above zero.
      if (c->maximum <= c->minimum) return nullptr;
    } else {
      c->maximum = 1;
    }
    return c;
  }

  bool Bind(const char* base, std::unique_ptr<MixerControl>* sw, std::unique_ptr<MixerControl>* vol) {
    auto s = Find(std::string(base) + " Switch");
    auto v = Find(std::string(base) + " Volume");
    // A "Switch" that is not boolean or a "Volume" that is boolean is dropped, so sw only ever
    // holds switches and vol only volumes.
    if (s && !s->isSwitch) s.reset();
    if (v && v->isSwitch) v.reset();
    // On a miss nothing is written, so the caller tries the next name in its group.
    if (!s && !v) return false;
    *sw = std::move(s);
    *vol = std::move(v);
    return true;
  }

  bool ReadValues(MixerControl& c, std::vector<long>* values) {
    snd_ctl_elem_value_t* v = nullptr;
    snd_ctl_elem_value_alloca(&v);
    snd_ctl_elem_value_set_id(v, c.id);
    if (snd_ctl_elem_read(ctl_, v) < 0) return false;
    values->resize(c.channels);
    for (unsigned ch = 0; ch < c.channels; ++ch)
      (*values)[ch] = c.isSwitch ? snd_ctl_elem_value_get_boolean(v, ch) : snd_ctl_elem_value_get_integer(v, ch);
    return true;
  }

  // channel -1 sets every channel; a channel the control does not have is refused.
  bool WriteValue(MixerControl& c, int channel, long raw) {
    std::vector<long> values;
    // The current values are read first because one write sets every channel of the element;
    // channels not addressed keep what they had.
    if (!ReadValues(c, &values)) return false;
    // With two channels, 0 and 1 are accepted and 2 is refused; -1 writes both.
    if (channel >= 0 && static_cast<unsigned>(channel) >= c.channels) return false;
    snd_ctl_elem_value_t* v = nullptr;
    snd_ctl_elem_value_alloca(&v);
    snd_ctl_elem_value_set_id(v, c.id);
    for (unsigned ch = 0; ch < c.channels; ++ch) {
      const long next = (channel < 0 || static_cast<unsigned>(channel) == ch) ? raw : values[ch];
      if (c.isSwitch) snd_ctl_elem_value_set_boolean(v, ch, next);
      else snd_ctl_elem_value_set_integer(v, ch, next);
    }
    return snd_ctl_elem_write(ctl_, v) >= 0;
  }

  // The value of a channel, or of the first channel for -1.
  bool ReadChannel(MixerControl& c, int channel, long* out) {
    std::vector<long> values;
    if (!ReadValues(c, &values)) return false;
    const unsigned ch = channel < 0 ? 0 : static_cast<unsigned>(channel);
    if (ch >= values.size()) return false;
    *out = values[ch];
    return true;
  }

  // The mixer switch is on while sound passes, so mute is its inverse. Writing 1 turns the switch
  // off, and a switch reading 0 is reported as "1".
  int Mute(MixerControl* c, const void* value, int channel, bool write, std::string* text) {
    if (!c) return kNotSupported;
    if (write) {
      int32_t muted = 0;
      // The value is taken as four bytes; anything but 0 or 1 is refused before the card is
      // touched.
      std::memcpy(&muted, value, sizeof muted);
      if (muted != 0 && muted != 1) return kBadValue;
      return WriteValue(*c, channel, muted ? 0 : 1) ? kOk : kFailed;
    }
    long on = 0;
    if (!ReadChannel(*c, channel, &on)) return kFailed;
    *text = on ? "0" : "1";
    return kOk;
  }

  int Scalar(MixerControl* c, const void* value, int channel, bool write, std::string* text) {
    if (!c) return kNotSupported;
    const double span = static_cast<double>(c->maximum - c->minimum);
    if (write) {
      float scalar = 0;
      std::memcpy(&scalar, value, sizeof scalar);
      if (!std::isfinite(scalar) || scalar < 0.0f || scalar > 1.0f) return kBadValue;
      // Rounds to whole steps above the minimum. With minimum 0, maximum 37, step 1 and scalar
      // 0.5: lround(18.5) = 19.
      long raw = c->minimum + std::lround(scalar * span / static_cast<double>(c->step)) * c->step;
      // Rounding up to a step can pass the maximum. With minimum 0, maximum 10, step 4 and scalar
      // 1.0: lround(2.5) * 4 = 12, clamped to 10.
      raw = std::clamp(raw, c->minimum, c->maximum);
      if (!WriteValue(*c, channel, raw)) return kFailed;
      // Remembered only after the write succeeded.
      c->lastScalar = scalar;
      c->lastRaw = raw;
      return kOk;
    }
    long raw = 0;
    if (!ReadChannel(*c, channel, &raw)) return kFailed;
    double scalar = static_cast<double>(raw - c->minimum) / span;
    // If the card still holds the raw value Scalar last wrote, the exact fraction is returned: 19
    // above reads as 0.5 rather than 19 / 37 = 0.513514. Any other raw value is converted
    // directly.
    if (c->lastScalar && c->lastRaw == raw) scalar = *c->lastScalar;
    char buffer[32];
    // At most six significant digits, e.g. "0.513514" or "1".
    std::snprintf(buffer, sizeof buffer, "%.6g", scalar);
    *text = buffer;
    return kOk;
  }

  int Raw(MixerControl* c, const void* value, int channel, bool write, std::string* text) {
    if (!c) return kNotSupported;
    if (write) {
      int32_t raw = 0;
      std::memcpy(&raw, value, sizeof raw);
      // Raw writes must lie within the element's own bounds. Forgetting lastScalar makes the next
      // Scalar read convert the raw value directly.
      if (raw < c->minimum || raw > c->maximum) return kBadValue;
      c->lastScalar.reset();
      return WriteValue(*c, channel, raw) ? kOk : kFailed;
    }
    long raw = 0;
    if (!ReadChannel(*c, channel, &raw)) return kFailed;
    *text = std::to_string(raw);
    return kOk;
  }

  std::string SupportFeatureText(int deviceClass) const {
    // Fields: mask, three reserved, the equaliser's band count, reserved, interface version.
    return std::to_string(FeatureMask(deviceClass)) + ",0,0,0,10,0,1";
  }

  // An unknown name gives kUnknownProperty and a known name on the wrong class gives
  // kNotSupported. A write stores the value and rewrites the whole file; a read of a name never
  // set gives kFailed.
  int KeptValue(int deviceClass, const std::string& name, const void* value, bool write, std::string* text) {
    const KeptProperty* p = FindKept(name);
    if (!p) return kUnknownProperty;
    if (p->deviceClass != deviceClass) return kNotSupported;
    if (write) {
      int32_t v = 0;
      std::memcpy(&v, value, sizeof v);
      // For example, EQ_Slider3 takes -24 to 24 and MagicVoice_Selection takes 0 to 3.
      if (v < p->range.minimum || v > p->range.maximum) return kBadValue;
      kept_[name] = v;
      // SaveKept returns nothing, so the result here rests only on the range check.
      SaveKept();
      return kOk;
    }
    auto it = kept_.find(name);
    // A property never set reads as missing, as the chip driver's does.
    if (it == kept_.end()) return kFailed;
    *text = std::to_string(it->second);
    return kOk;
  }

  // Vendor 0x1a2b, product 0x0003 and key "USB Audio" give "1a2b_0003_USB_Audio.conf" in
  // StateFolder(). ids holds the nine characters plus the terminator.
  fs::path KeptFile() const {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x_%04x", vendor_, product_);
    return StateFolder() / (std::string(ids) + "_" + FileSafe(key_) + ".conf");
  }

  // Reads name=value lines and skips those without '=', names not in kKept, values with trailing
  // characters and values out of range. For example, "RFX_ROOMSIZE=50" is kept, while
  // "RFX_ROOMSIZE=500" and "RFX_ROOMSIZE=50 " are dropped.
  void LoadKept() {
    const FileReadResult read = ReadRegularFile(KeptFile(), kKeptFileLimit);
    std::istringstream in(read.bytes);
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq);
      const KeptProperty* p = FindKept(name);
      if (!p) continue;
      char* end = nullptr;
      const long v = std::strtol(line.c_str() + eq + 1, &end, 10);
      // A name that appears twice keeps its last valid value.
      if (end && *end == '\0' && v >= p->range.minimum && v <= p->range.maximum) kept_[name] = static_cast<int32_t>(v);
    }
  }

  // Writes one name=value line per kept entry, in the map's name order, which is the form LoadKept
  // reads. Folder creation errors land in ec and are not acted on.
  void SaveKept() const {
    std::error_code ec;
    const fs::path file = KeptFile();
    fs::create_directories(file.parent_path(), ec);
    std::string text;
    for (const auto& [name, v] : kept_) text += name + '=' + std::to_string(v) + '\n';
    WriteFileAtomically(file, text);
  }

  std::string ctlName_;
  std::string key_;
  // Used only to name the kept file.
  uint16_t vendor_, product_;
  snd_ctl_t* ctl_;
  std::unique_ptr<MixerControl> speakerSwitch_, speakerVolume_, micSwitch_, micVolume_, monitorSwitch_,
      monitorVolume_;
  // Holds only values that passed their range check, whether loaded or written.
  std::map<std::string, int32_t> kept_;
};

// Each Card yields two endpoints, playback then recording. Both point at the same Card, which must
// stay in lib.cards as long as they exist.
struct Endpoint {
  OsConfDevice record;
  int deviceClass;
  Card* card;
};

// One process-wide state. Each exported call that uses it holds lock for its whole run.
struct Library {
  std::mutex lock;
  bool initialised = false;
  std::vector<std::unique_ptr<Card>> cards;
  std::vector<Endpoint> endpoints;
  OsConfCallback callback = nullptr;
  void* callbackContext = nullptr;
};

// Created on first use as a function-local static.
Library& Lib() {
  static Library lib;
  return lib;
}

// Accepts exactly hex "vvvv:pppp". Any text after the product fills tail and makes sscanf return
// 3: "1a2b:0003" parses, "1a2b:0003x" does not.
bool ParseUsbId(const std::string& text, uint16_t* vendor, uint16_t* product) {
  unsigned v = 0, p = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4x:%4x%c", &v, &p, &tail) != 2) return false;
  *vendor = static_cast<uint16_t>(v);
  *product = static_cast<uint16_t>(p);
  return true;
}

// A card whose control device does not open is skipped and takes no number. The number is the
// card's position in lib.cards: its endpoints get ids number*2 and number*2+1, so the third card
// opened gets 4 and 5. The USB identifier puts the vendor in the upper 16 bits: vendor 0x1a2b and
// product 0x0003 give 0x1a2b0003.
void AddCard(Library& lib, const std::string& ctlName, const std::string& key, uint16_t vendor, uint16_t product) {
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, ctlName.c_str(), 0) < 0) return;
  lib.cards.push_back(std::make_unique<Card>(ctlName, key, vendor, product, ctl));
  Card* card = lib.cards.back().get();
  const int32_t number = static_cast<int32_t>(lib.cards.size() - 1);
  const int32_t usbId = static_cast<int32_t>((uint32_t{vendor} << 16) | product);
  lib.endpoints.push_back({{number * 2, 1, usbId, 1}, kOsConfClassPlayback, card});
  lib.endpoints.push_back({{number * 2 + 1, 2, usbId, 1}, kOsConfClassRecording, card});
}

void FindKernelCards(Library& lib) {
  int number = -1;
  // snd_card_next starts from -1, yields each card number in turn and sets -1 after the last.
  while (snd_card_next(&number) >= 0 && number >= 0) {
    std::ifstream in("/proc/asound/card" + std::to_string(number) + "/usbid");
    std::string text;
    uint16_t vendor = 0, product = 0;
    // Cards without a readable, well-formed usbid line are left out.
    if (!std::getline(in, text) || !ParseUsbId(text, &vendor, &product)) continue;
    char* id = nullptr;
    // The key names the kept file. It is the name from snd_card_get_name, which the caller frees,
    // or "cardN" when that call fails.
    std::string key = "card" + std::to_string(number);
    if (snd_card_get_name(number, &id) >= 0 && id) {
      key = id;
      std::free(id);
    }
    AddCard(lib, "hw:" + std::to_string(number), key, vendor, product);
  }
}

// Control devices of the configuration that say which USB device they stand for.
void FindConfiguredCards(Library& lib) {
  // Loads or refreshes ALSA's global configuration; without one no configured card is added.
  if (snd_config_update() < 0 || !snd_config) return;
  snd_config_t* ctls = nullptr;
  if (snd_config_search(snd_config, "ctl", &ctls) < 0) return;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, ctls) {
    snd_config_t* entry = snd_config_iterator_entry(i);
    const char* name = nullptr;
    snd_config_t* usb = nullptr;
    const char* text = nullptr;
    // Only compound entries under "ctl" can carry a "usbid" field; others are skipped.
    if (snd_config_get_id(entry, &name) < 0 || snd_config_get_type(entry) != SND_CONFIG_TYPE_COMPOUND) continue;
    if (snd_config_search(entry, "usbid", &usb) < 0 || snd_config_get_string(usb, &text) < 0) continue;
    uint16_t vendor = 0, product = 0;
    // The entry's name serves both as the control device to open and as the kept-file key.
    if (ParseUsbId(text, &vendor, &product)) AddCard(lib, name, name, vendor, product);
  }
}

// Matches on id alone; the other fields of the record passed in are ignored.
Endpoint* FindEndpoint(Library& lib, const OsConfDevice& device) {
  for (Endpoint& e : lib.endpoints)
    if (e.record.id == device.id) return &e;
  return nullptr;
}

}  // namespace

extern "C" {

// Only loads the ALSA configuration. The device list stays empty until CreateDeviceList.
__attribute__((visibility("default"))) int ConfLibInit() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (snd_config_update() < 0) return kFailed;
  lib.initialised = true;
  return kOk;
}

__attribute__((visibility("default"))) int ConfLibUnInit() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.lock);
  // Endpoints go first because they point into cards; clearing cards closes every control handle.
  lib.endpoints.clear();
  lib.cards.clear();
  lib.initialised = false;
  return kOk;
}

__attribute__((visibility("default"))) int CreateDeviceList() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.lock);
  // Requires ConfLibInit. The list is rebuilt from scratch, so an id from an earlier list may now
  // name another card.
  if (!lib.initialised) return kFailed;
  lib.endpoints.clear();
  lib.cards.clear();
  // Kernel cards come first and so get the lower numbers and ids.
  FindKernelCards(lib);
  FindConfiguredCards(lib);
  return kOk;
}

__attribute__((visibility("default"))) int GetDeviceCount(int deviceClass, int* count) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.lock);
  // Before CreateDeviceList the count is 0.
  if (!count || (deviceClass != kOsConfClassPlayback && deviceClass != kOsConfClassRecording)) return kBadValue;
  *count = static_cast<int>(std::count_if(lib.endpoints.begin(), lib.endpoints.end(),
                                          [&](const Endpoint& e) { return e.deviceClass == deviceClass; }));
  return kOk;
}

__attribute__((visibility("default"))) int GetDeviceById(int deviceClass, int index, OsConfDevice* device) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (!device) return kBadValue;
  int seen = 0;
  for (const Endpoint& e : lib.endpoints) {
    if (e.deviceClass != deviceClass) continue;
    // index counts only endpoints of the class, from 0 in list order; an unknown class or an index
    // out of range, negative included, gives kNoDevice.
    if (seen++ == index) {
      *device = e.record;
      return kOk;
    }
  }
  return kNoDevice;
}

__attribute__((visibility("default"))) int PropertyControl(OsConfDevice device, const char16_t* name, void* value,
                                                           void* parameter, int direction) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.lock);
  // value is needed in both directions: writes read four bytes from it, and reads fill
  // kOsConfBufferBytes bytes of it.
  if (!name || !value || (direction != kOsConfRead && direction != kOsConfWrite)) return kBadValue;
  Endpoint* e = FindEndpoint(lib, device);
  if (!e) return kNoDevice;
  // The name ends at its first zero unit or after kOsConfBufferBytes / 2 units.
  const std::string property = FromUtf16(name, kOsConfBufferBytes / 2);
  int32_t channel = -1;
  // The first four bytes of parameter are the channel; without parameter every channel is
  // addressed.
  if (parameter) std::memcpy(&channel, parameter, sizeof channel);
  // The surround property's parameter block starts with its size, not a channel.
  if (property == "VirtualSurroundEffectControl") channel = -1;
  std::string text;
  const int result = e->card->Property(e->deviceClass, property, value, channel, direction == kOsConfWrite, &text);
  if (result == kOk && direction == kOsConfRead) {
    // The whole buffer is zeroed, then filled with the UTF-16 text cut to fit. On failure or on a
    // write, value is left as it was.
    std::memset(value, 0, kOsConfBufferBytes);
    ToUtf16Buffer(text, value, kOsConfBufferBytes);
  }
  return result;
}

__attribute__((visibility("default"))) int RegisterCallbackFunction(OsConfCallback callback, void* context) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.lock);
  // Kept for the interface: the library raises no events of its own.
  lib.callback = callback;
  lib.callbackContext = context;
  return kOk;
}

// The chip vendor's control panel and test tones have no counterpart here.
__attribute__((visibility("default"))) int ShowAsioPanel() { return kNotSupported; }
__attribute__((visibility("default"))) int PlayTestSound(OsConfDevice) { return kNotSupported; }
__attribute__((visibility("default"))) int StopTestSound(OsConfDevice) { return kNotSupported; }
__attribute__((visibility("default"))) int CloseTestSound(OsConfDevice) { return kNotSupported; }

}  // extern "C"
