// ALSA external control plugin "kalven_headset": a sound card whose mixer controls answer as
// the headset's do under snd-usb-audio, with no kernel module. Its values live in a state
// file, so every process that opens the card sees the same card. Configuration:
//
//   ctl_type.kalven_headset { lib "/path/libasound_module_ctl_kalven_headset.so" }
//   ctl.NAME { type kalven_headset  usbid "4b56:4801"  state "/path/card.state" }
//
// Without "state" the values live in $XDG_RUNTIME_DIR/kalven-vcard-NAME.state, else in
// /tmp/kalven-vcard-UID/NAME.state (a folder of the user's own), else in memory.
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sim/vcard/vcard_controls.h"

namespace {

using kalven::vcard::CStateFile;
using kalven::vcard::kControlCount;
using kalven::vcard::kControls;

// Holds the ALSA plugin record together with the value store; ext.private_data points back here so
// each callback can reach the store.
struct VirtualCard {
  snd_ctl_ext_t ext{};
  std::unique_ptr<CStateFile> state;
};

VirtualCard* CardOf(snd_ctl_ext_t* ext) { return static_cast<VirtualCard*>(ext->private_data); }

// Keys are kControls indexes as FindElem hands them out; being unsigned, they need only the upper
// bound checked.
bool ValidKey(snd_ctl_ext_key_t key) { return key < static_cast<snd_ctl_ext_key_t>(kControlCount); }

// Runs when the handle closes: it releases the eventfd opened at creation and frees the card whose
// ownership the open function gave up.
void Close(snd_ctl_ext_t* ext) {
  VirtualCard* card = CardOf(ext);
  if (ext->poll_fd >= 0) ::close(ext->poll_fd);
  delete card;
}

int ElemCount(snd_ctl_ext_t*) { return kControlCount; }

// Offsets map one to one onto the table, which keeps them consistent with the keys FindElem
// returns.
int ElemList(snd_ctl_ext_t*, unsigned int offset, snd_ctl_elem_id_t* id) {
  if (offset >= static_cast<unsigned>(kControlCount)) return -EINVAL;
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, kControls[offset].name);
  return 0;
}

snd_ctl_ext_key_t FindElem(snd_ctl_ext_t*, const snd_ctl_elem_id_t* id) {
  // Only mixer elements at index 0 exist, so any other interface or index is unknown even when the
  // name matches.
  if (snd_ctl_elem_id_get_interface(id) != SND_CTL_ELEM_IFACE_MIXER || snd_ctl_elem_id_get_index(id) != 0)
    return SND_CTL_EXT_KEY_NOT_FOUND;
  const int index = kalven::vcard::FindControl(snd_ctl_elem_id_get_name(id));
  return index < 0 ? SND_CTL_EXT_KEY_NOT_FOUND : static_cast<snd_ctl_ext_key_t>(index);
}

// Switches report as booleans and the rest as integers; the count is the channel number.
int GetAttribute(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int* type, unsigned int* acc, unsigned int* count) {
  if (!ValidKey(key)) return -EINVAL;
  const auto& c = kControls[key];
  *type = c.isSwitch ? SND_CTL_ELEM_TYPE_BOOLEAN : SND_CTL_ELEM_TYPE_INTEGER;
  *acc = SND_CTL_EXT_ACCESS_READWRITE;
  *count = static_cast<unsigned>(c.channels);
  return 0;
}

int GetIntegerInfo(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep) {
  if (!ValidKey(key)) return -EINVAL;
  *imin = kControls[key].minimum;
  *imax = kControls[key].maximum;
  *istep = 1;
  return 0;
}

// Each read loads the whole state again, so a value another process wrote is seen at once.
int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  if (!ValidKey(key)) return -EINVAL;
  const auto values = CardOf(ext)->state->Load();
  const auto& v = values[key];
  for (size_t ch = 0; ch < v.size(); ++ch) value[ch] = v[ch];
  return 0;
}

// Returns 1 when the value changed, as a kernel driver's put callback does.
int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  if (!ValidKey(key)) return -EINVAL;
  const auto& spec = kControls[key];
  // All channels are checked before anything is stored, so one out-of-range channel rejects the
  // whole write and leaves the old value.
  std::vector<long> next(static_cast<size_t>(spec.channels));
  for (size_t ch = 0; ch < next.size(); ++ch) {
    if (value[ch] < spec.minimum || value[ch] > spec.maximum) return -EINVAL;
    next[ch] = value[ch];
  }
  VirtualCard* card = CardOf(ext);
  // The change test uses a fresh load; writing identical values still stores but returns 0.
  const bool changed = card->state->Load()[key] != next;
  if (!card->state->Store(static_cast<int>(key), next)) return -EIO;
  return changed ? 1 : 0;
}

// The card raises no events: values change only when someone writes them.
void SubscribeEvents(snd_ctl_ext_t*, int) {}
int ReadEvent(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned int*) { return -EAGAIN; }

const snd_ctl_ext_callback_t kCallbacks = [] {
  snd_ctl_ext_callback_t cb{};
  cb.close = Close;
  cb.elem_count = ElemCount;
  cb.elem_list = ElemList;
  cb.find_elem = FindElem;
  cb.get_attribute = GetAttribute;
  cb.get_integer_info = GetIntegerInfo;
  cb.read_integer = ReadInteger;
  cb.write_integer = WriteInteger;
  cb.subscribe_events = SubscribeEvents;
  cb.read_event = ReadEvent;
  return cb;
}();

// Example: with XDG_RUNTIME_DIR set to /run/user/1000 and name vh, the result is
// /run/user/1000/kalven-vcard-vh.state; a null or empty name becomes card.
std::string DefaultStatePath(const char* name) {
  const std::string card = name && *name ? name : "card";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/kalven-vcard-" + card + ".state";
  // A shared folder: only one that this user owns and nobody else may write is used.
  const std::string folder = "/tmp/kalven-vcard-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  // lstat does not follow links, so a symlink fails the directory test; an empty return makes the
  // store keep its values in memory.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077))
    return {};
  return folder + "/" + card + ".state";
}

// Copies at most size-1 bytes and always terminates, cutting longer text; size must be at least 1.
void CopyText(char* target, size_t size, const std::string& text) {
  std::strncpy(target, text.c_str(), size - 1);
  target[size - 1] = '\0';
}

}  // namespace

extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(kalven_headset) {
  (void)root;
  std::string statePath;
  std::string usbId;
  bool stateGiven = false;
  snd_config_iterator_t i, next;
  // comment, type and hint are passed over, state and usbid must be strings, and any other field
  // fails the open.
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!std::strcmp(id, "comment") || !std::strcmp(id, "type") || !std::strcmp(id, "hint")) continue;
    const char* text = nullptr;
    if (!std::strcmp(id, "state") || !std::strcmp(id, "usbid")) {
      if (snd_config_get_string(n, &text) < 0) {
        SNDERR("kalven_headset: %s must be a string", id);
        return -EINVAL;
      }
      if (!std::strcmp(id, "state")) {
        statePath = text;
        stateGiven = true;
      } else {
        usbId = text;
      }
      continue;
    }
    SNDERR("kalven_headset: unknown field %s", id);
    return -EINVAL;
  }
  // An explicit empty state keeps the path empty, so the values live in memory rather than in the
  // default file.
  if (!stateGiven) statePath = DefaultStatePath(name);

  auto card = std::make_unique<VirtualCard>();
  card->state = std::make_unique<CStateFile>(statePath);
  snd_ctl_ext_t& ext = card->ext;
  ext.version = SND_CTL_EXT_VERSION;
  ext.card_idx = 0;
  CopyText(ext.id, sizeof(ext.id), "KalvenHeadset");
  CopyText(ext.driver, sizeof(ext.driver), "USB-Audio");
  CopyText(ext.name, sizeof(ext.name), "KALVEN virtual headset");
  CopyText(ext.longname, sizeof(ext.longname), "KALVEN virtual headset " + usbId + " (user space)");
  CopyText(ext.mixername, sizeof(ext.mixername), "USB Mixer");
  // If eventfd fails the field stays -1, which both close paths check before closing.
  ext.poll_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ext.callback = &kCallbacks;
  ext.private_data = card.get();
  const int err = snd_ctl_ext_create(&ext, name, mode);
  // On failure card still owns the object and frees it on return, so only the eventfd has to be
  // closed by hand.
  if (err < 0) {
    if (ext.poll_fd >= 0) ::close(ext.poll_fd);
    return err;
  }
  *handlep = ext.handle;
  card.release();  // Close() deletes it with the handle
  return 0;
}

extern "C" {
SND_CTL_PLUGIN_SYMBOL(kalven_headset)
}
