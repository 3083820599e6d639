/*
 * Keeps the keyboard's model in step with the keyboard over the command channel. SyncFromDevice
 * reads the device info, key table and LED table, turns them into position-to-key and
 * position-to-LED maps, then reads the current profile record and the custom masks. The write
 * paths (the record, the key table, the macro block, the masks) start from those cached copies,
 * and regionsRead_ refuses each write until its region has been read. Lighting runs on its own
 * thread through effects_, guarded by effectsLock_, while the power and lighting sinks are guarded
 * by sinkLock_. Notices from the keyboard arrive through HandleUsage and lead to rereads or
 * key-press effects.
 */
#include "devices/keyboard_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>

#include "keys/key_catalogue.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "lighting/light_packing.h"
#include "platform/tick.h"
#include "platform/trace.h"
#include "profiles/json_file.h"
#include "profiles/shared_config.h"

namespace kalven {

namespace {

using namespace std::chrono_literals;

// Mode positions above this are effects the program draws itself. The record stores every one of
// them as the device code of position 0, both on reading and on writing.
constexpr int kHighestRecordedMode = 30;
// When masks are read, only the first 129 logical positions are checked against the mask bits.
constexpr int kMaskReadPositions = 129;
// LED numbers above this have no mask bit, so both mask paths skip them.
constexpr int kHighestMaskLed = kKeyPositionCount;
// Upper bound on how many audio level values one FeedAudioLevels call takes.
constexpr int kAudioLevelCap = 500;
constexpr char kTraceName[] = "keyboard";

// Writes the value little-endian in two bytes. Bits above 16 are dropped, so a value of 0x1_0002
// is written as 02 00.
void PutLe16(uint8_t* at, size_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Byte and bit of LED e in layer L of the custom masks; false when the LED has no bit there
// (a layer beyond the ten, or an LED number whose bit index would pass bit 7).
bool MaskBit(int layer, int led, size_t& byte, uint8_t& bit) {
  if (layer < 0 || static_cast<size_t>(layer) >= kCustomMaskLayers || led < 0) return false;
  // The LED number is split by the layer size: the remainder picks the byte within the layer and
  // the quotient picks the bit. For example, LED S+3 in layer 2, with S the layer size, goes to
  // byte 2S+3 with bit 0x02.
  const int shift = led / static_cast<int>(kCustomMaskLayerSize);
  if (shift > 7) return false;
  byte = kCustomMaskLayerSize * static_cast<size_t>(layer) + static_cast<size_t>(led) % kCustomMaskLayerSize;
  bit = static_cast<uint8_t>(1u << shift);
  return true;
}

}  // namespace

// Each macro costs 6 bytes, 2 for its offset-table entry and 4 for its own header, plus 4 bytes
// per event. For example, two macros of 3 and 5 events take header + 12 + 32 bytes.
size_t MacroBlockSize(const std::vector<size_t>& eventCounts) {
  size_t total = kMacroBlockHeaderSize + 6 * eventCounts.size();
  for (size_t e : eventCounts) total += 4 * e;
  return total;
}

// Block layout: magic, total length and macro count, then one offset per macro, then each macro as
// its event count, two zero bytes and its events. An event is 4 bytes, so trailing bytes that do
// not make a whole event are dropped.
std::vector<uint8_t> BuildMacroBlock(const std::vector<MacroBlockEntry>& macros) {
  std::vector<size_t> counts;
  for (const MacroBlockEntry& m : macros) counts.push_back(m.events.size() / 4);
  const size_t total = MacroBlockSize(counts);
  std::vector<uint8_t> block(total, 0);
  PutLe16(&block[0], kMacroBlockMagic);
  PutLe16(&block[2], total);
  PutLe16(&block[4], macros.size());
  // The first macro starts right after the offset table. Offsets are counted from the start of the
  // block.
  size_t at = kMacroBlockHeaderSize + 2 * macros.size();
  for (size_t i = 0; i < macros.size(); ++i) {
    // Entry i of the offset table points at macro i's count field.
    PutLe16(&block[kMacroBlockHeaderSize + 2 * i], at);
    PutLe16(&block[at], counts[i]);
    at += 4;
    const size_t bytes = counts[i] * 4;
    // Only whole events are copied. The two bytes after the count stay zero from the vector's
    // fill.
    std::copy_n(macros[i].events.begin(), bytes, block.begin() + static_cast<std::ptrdiff_t>(at));
    at += bytes;
  }
  return block;
}

// Matches each logical position's default code against the 3-byte entries of the keyboard's table.
// The first entry that matches wins, and positions with no match stay kNoPhysicalKey. The key
// count is clamped to what the table can hold, so a bad count in the device info cannot lead the
// search past the table.
std::array<uint8_t, kKeyPositionCount> BuildKeyPositionMap(const uint8_t* keyTable, int keyCount) {
  std::array<uint8_t, kKeyPositionCount> map;
  map.fill(kNoPhysicalKey);
  const int n = std::clamp(keyCount, 0, static_cast<int>(kKeyboardTableSize / 3));
  for (int j = 0; j < kKeyPositionCount; ++j) {
    // Positions without a default code have nothing to look for: a blank table entry must
    // not bind them to a physical key.
    const std::optional<KeyCode> code = DefaultCodeOfPosition(j);
    if (!code) continue;
    for (int k = 0; k < n; ++k) {
      const uint8_t* entry = keyTable + 3 * k;
      if (entry[0] == code->type && entry[1] == code->a && entry[2] == code->b) {
        map[static_cast<size_t>(j)] = static_cast<uint8_t>(k);
        break;
      }
    }
  }
  return map;
}

std::vector<int> MacroDownloadList(const std::vector<KeyRecord>& keys,
                                   const std::array<uint8_t, kKeyPositionCount>& positionMap, int macroCount) {
  // Gives the distinct macro numbers in the order positions first use them. This is the same
  // position order in which WriteKeyAssignments numbers macros inside the downloaded block.
  std::vector<int> list;
  const size_t positions = std::min(keys.size(), positionMap.size());
  for (size_t j = 0; j < positions; ++j) {
    if (positionMap[j] == kNoPhysicalKey) continue;
    const KeyCode code = keys[j].assignment.code;
    // Macro numbers at or past the library's count are left out; WriteKeyAssignments puts the
    // default code on such keys.
    if (!IsMacroCode(code) || code.a >= macroCount) continue;
    if (std::find(list.begin(), list.end(), code.a) == list.end()) list.push_back(code.a);
  }
  return list;
}

// Both maps start all-unmapped, so no write can place anything on a physical key before a sync has
// built the maps. The profile uses section 0.
CKestrovaKeyboardModel::CKestrovaKeyboardModel() : CKestrovaDeviceModel(kTypeKeyboard) {
  pageName_ = kPageNames[kKeyboardPageIndex];
  lightingLibrary_ = kLightLibraryName;
  SetKeyCount(kKeyPositionCount);
  SetLightCount(kKeyPositionCount);
  positionMap_.fill(kNoPhysicalKey);
  ledMap_.fill(kNoPhysicalKey);
  profile_.SetDefaultProfilePath(DefaultDataPath());
  profile_.SetSectionIndex(0);
  profile_.SetLightLibraryIndex(kKeyboardPageIndex);
}

CKestrovaKeyboardModel::~CKestrovaKeyboardModel() {
  // The lighting thread is stopped before either notification link is closed.
  StopLightingThread();
  CloseNotificationChannel(NotifyLink::Cable);
  CloseNotificationChannel(NotifyLink::Receiver);
}

LightInfo CKestrovaKeyboardModel::CurrentLighting() const { return lighting_; }

void CKestrovaKeyboardModel::SetPowerStatusSink(PowerStatusSink sink) {
  std::lock_guard<std::mutex> g(sinkLock_);
  powerSink_ = std::move(sink);
}

void CKestrovaKeyboardModel::SetLightingReadSink(LightingReadSink sink) {
  std::lock_guard<std::mutex> g(sinkLock_);
  lightingSink_ = std::move(sink);
}

void CKestrovaKeyboardModel::RefreshPage() { TellPageRefresh(); }

// ---- reading the keyboard

int CKestrovaKeyboardModel::SyncFromDevice() {
  // Every device read is done into locals first. If any of them fails, the members keep what the
  // last sync read.
  if (!channel_.IsOpen()) return kCmdNotOpenOrNoReply;
  int r = channel_.BeginExchange();
  if (r != kCmdSuccess) return r;
  std::array<uint8_t, kKeyboardInfoSize> info{};
  r = channel_.ReadDeviceInfo(info.data());
  if (r != kCmdSuccess) return r;
  // Byte 5 of the device info is the key count. The table region is 3 bytes per key, so 104 keys
  // ask for 312 bytes.
  const int keys = info[5];
  if (!channel_.SetRegionLength(static_cast<uint16_t>(3 * keys))) {
    TraceF("键盘按键表过长: %d 个按键", keys);
    return kCmdNotOpenOrNoReply;
  }
  std::array<uint8_t, kKeyboardTableSize> keyTable{};
  std::array<uint8_t, kKeyboardTableSize> ledTable{};
  if ((r = channel_.ReadKeyTable(keyTable.data())) != kCmdSuccess) return r;
  if ((r = channel_.ReadLedTable(ledTable.data())) != kCmdSuccess) return r;
  if ((r = channel_.EndExchange()) != kCmdSuccess) return r;

  // Everything was read without error, so the cached copies and the region flag are updated
  // together here.
  info_ = info;
  keyTable_ = keyTable;
  ledTable_ = ledTable;
  tableKeyCount_ = keys;
  regionsRead_.MarkRead(DeviceRegion::KeyTable);
  positionMap_ = BuildKeyPositionMap(keyTable_.data(), keys);
  // A position's LED is found through its physical key: if position j is key 7, its LED is
  // ledTable_[7].
  for (size_t j = 0; j < ledMap_.size(); ++j)
    ledMap_[j] = positionMap_[j] == kNoPhysicalKey ? kNoPhysicalKey : ledTable_[positionMap_[j]];
  // The effects engine needs the same position map, so it is handed over under the effects lock.
  SetKeyMap(std::vector<uint8_t>(positionMap_.begin(), positionMap_.end()));
  {
    std::lock_guard<std::mutex> g(effectsLock_);
    effects_.SetKeyPositionMap(positionMap_);
  }

  // The mode codes of the record are translated through the lighting library's mode list.
  if (modeList_.modes.empty()) LoadLibraries();
  LoadProfile();
  r = ReadCurrentProfile();
  // The custom mode reads the masks with the record; the other modes read them here, since a
  // mask write keeps the layers it does not change as the keyboard holds them.
  if (r == kCmdSuccess && lighting_.mode != effects::kModeCustomLayer) r = ReadCustomMasks();
  // The page is refreshed and the lighting thread started even when a read above failed. The
  // caller still gets that failure in r.
  RefreshPage();
  StartLightingThread();
  return r;
}

// Byte 0 of device memory holds the current profile number. That profile's record sits at number ×
// record size.
int CKestrovaKeyboardModel::ReadCurrentProfile() {
  if (!channel_.IsOpen()) return kCmdNotOpenOrNoReply;
  uint8_t profile = 0;
  int r = channel_.ReadMemory(0, &profile, 1);
  if (r != kCmdSuccess) return r;
  std::array<uint8_t, kKeyboardProfileRecordSize> record{};
  r = channel_.ReadMemory(static_cast<uint16_t>(kKeyboardProfileRecordSize * profile), record.data(),
                          static_cast<uint32_t>(record.size()));
  if (r != kCmdSuccess) return r;

  // The number and the record are committed only after both reads have succeeded.
  profileNumber_ = profile;
  record_ = record;
  regionsRead_.MarkRead(DeviceRegion::ProfileRecord);
  LightInfo info = lighting_;
  const uint8_t previousMode = info.mode;
  // The effects the program draws itself (music and the others past the recorded modes) are
  // all one code on the keyboard; when the keyboard holds that code and the profile names one
  // of them, the profile says which, and the user gets that effect back, not "host controlled".
  const int heldPosition = info.mode > kHighestRecordedMode ? 0 : info.mode;
  // Example: if the current mode is 35, heldPosition is 0. When record[1] equals position 0's
  // device code, mode 35 stays. Otherwise the mode becomes the position of record[1]'s code, or
  // the raw byte when the list does not know the code.
  const bool profileModeHeld = modeList_.DeviceCodeOf(heldPosition).value_or(heldPosition) == record[1];
  if (!profileModeHeld) info.mode = static_cast<uint8_t>(modeList_.PositionOfCode(record[1]).value_or(record[1]));
  info.brightness = record[2];
  // A speed byte outside 0-4 is a garbled record; it reads as the slowest speed.
  info.speed = record[3] <= 4 ? static_cast<uint8_t>(4 - record[3]) : 0;
  info.direction = record[4];
  info.customLayer = record[25];
  info.zzcc = record[18];
  // The colour is the keyboard's own, as every write of the record puts it there: reading it
  // as white would show and stream white over the colour the user chose.
  info.colourful = record[5];
  info.red = record[6];
  info.green = record[7];
  info.blue = record[8];
  options_.wFlag = record[19];
  options_.sixKey = record[20];
  options_.winLock = record[21];

  const bool custom = info.mode == effects::kModeCustomLayer;
  // The custom mode always counts as changed, so its layout is reapplied and its masks read on
  // every read of the record.
  const bool modeChanged = info.mode != previousMode || custom;
  lighting_ = info;
  ApplyLighting(info, modeChanged);
  LightingReadSink sink;
  {
    std::lock_guard<std::mutex> g(sinkLock_);
    sink = lightingSink_;
  }
  if (sink) sink(info, modeChanged);
  // The result of the mask read is not passed on: the record read alone decides the return.
  if (custom) ReadCustomMasks();
  return kCmdSuccess;
}

void CKestrovaKeyboardModel::RefreshFromDevice() {
  // HandleUsage sets the flag. exchange clears it as it is read, so one notice leads to exactly
  // one profile reload.
  if (profileChanged_.exchange(false)) LoadProfile();
  if (ReadCurrentProfile() == kCmdSuccess) RefreshPage();
}

// ---- profile

int CKestrovaKeyboardModel::LoadProfile() {
  // The path is set again on each load. The result is always 1, whatever OpenProfile does.
  profile_.SetDefaultProfilePath(DefaultDataPath());
  profile_.OpenProfile();
  TakeProfileSection();
  return 1;
}

void CKestrovaKeyboardModel::AfterDefaultsLoaded() {
  // The current section is replaced with the factory document's "Device" element at the same
  // section index, taken into the model and saved.
  const Json::Value factory = ReadJsonDocument(DefaultDataPath());
  profile_.SetCurrentSection(JsonElement(JsonMember(factory, "Device"), profile_.GetSectionIndex()));
  TakeProfileSection();
  profile_.Save();
  RefreshPage();
}

void CKestrovaKeyboardModel::TakeProfileSection() {
  TakeAudioColours(profile_.GetAudioLightInfo());
  LightInfo info = profile_.GetLightInfo();
  keyList_ = profile_.GetKeyList();
  const SixValues values = profile_.GetKeySettings();
  // The six values come in the order SetSystemOptions packs them: repeat rate, repeat delay,
  // 6-key, polling rate, W flag, Win-lock.
  options_ = {values[0], values[1], values[2], values[3], values[4], values[5]};
  // The effects are restarted only when the mode changes, or always for the custom mode, so its
  // layout is rebuilt.
  const bool reset = info.mode != lighting_.mode || info.mode == effects::kModeCustomLayer;
  lighting_ = info;
  ApplyLighting(info, reset);
}

void CKestrovaKeyboardModel::SetEffectColour(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  CKestrovaDeviceModel::SetEffectColour(a, b, c, d);
  // The base class is told first, then the same four words become the model's lighting and are
  // stored in the profile.
  const LightInfo info = RecordOfWords({a, b, c, d});
  const bool reset = info.mode != lighting_.mode || info.mode == effects::kModeCustomLayer;
  lighting_ = info;
  profile_.SetLightInfo(info);
  ApplyLighting(info, reset);
}

void CKestrovaKeyboardModel::Commit() { profile_.Save(); }

void CKestrovaKeyboardModel::SaveProfile() { profile_.Save(); }

void CKestrovaKeyboardModel::ApplyLighting(const LightInfo& info, bool forceReset) {
  {
    std::lock_guard<std::mutex> g(effectsLock_);
    effects_.SetLightInfo(info);
    if (forceReset) effects_.ResetEffects();
  }
  WakeLighting();
  if (info.mode == effects::kModeCustomLayer) ApplyCustomLayout();
}

void CKestrovaKeyboardModel::ApplyCustomLayout() {
  const int layer = lighting_.customLayer;
  // Only ten layers exist; another number must not grow the profile's layout list.
  if (static_cast<size_t>(layer) >= kCustomMaskLayers) return;
  // Every LED is cleared first, so keys without a colour in the layout stay dark. The alpha of
  // each lit key is its level.
  const std::vector<CustomColour> colours = profile_.GetCustomColours(layer, kKeyPositionCount);
  std::lock_guard<std::mutex> g(effectsLock_);
  for (int e = 0; e < effects_.LedCount(); ++e) effects_.SetLed(e, {0, 0, 0}, 0);
  for (size_t j = 0; j < colours.size() && j < ledMap_.size(); ++j) {
    const uint8_t led = ledMap_[j];
    if (led == kNoPhysicalKey) continue;
    const CustomColour& c = colours[j];
    effects_.SetLed(led, {c.red, c.green, c.blue}, c.alpha);
  }
}

void CKestrovaKeyboardModel::LoadLibraries() {
  macroGuids_ = ReadMacroGuids();
  // Parsing starts from a copy of the current list, and the result replaces it only when reading
  // succeeds. A failed read keeps the modes already loaded.
  std::vector<LightMode> modes = modeList_.modes;
  std::vector<std::string> areas;
  if (ReadLightModes(DefaultDataFolder() / kDefaultLightFile, kKeyboardPageIndex, modes, areas))
    modeList_.modes = std::move(modes);
}

std::filesystem::path CKestrovaKeyboardModel::MacroLibraryPath() const {
  return UserDataFolder() / kMacroLibraryFile;
}

std::vector<std::string> CKestrovaKeyboardModel::ReadMacroGuids() const {
  std::vector<std::string> guids;
  for (const MacroEntry& entry : ReadMacroLibrary(MacroLibraryPath())) guids.push_back(entry.guid);
  return guids;
}

// After the macro library shrinks, keys that name a macro number past its count fall back to their
// default code. The profile is saved and the page refreshed only if a key changed.
void CKestrovaKeyboardModel::CheckMacroAssignments() {
  LoadLibraries();
  const int count = MacroCount();
  bool changed = false;
  for (KeyRecord& key : keyList_) {
    if (IsMacroCode(key.assignment.code) && key.assignment.code.a >= count) {
      key.assignment.code = key.defaultAssignment.code;
      changed = true;
    }
  }
  if (changed) {
    profile_.SetKeyList(keyList_);
    profile_.Save();
    RefreshPage();
  }
}

std::vector<int> CKestrovaKeyboardModel::GetUsedMacros() {
  // The GUID list is reread so MacroCount reflects the library as it is on disk now.
  macroGuids_ = ReadMacroGuids();
  return MacroDownloadList(keyList_, positionMap_, MacroCount());
}

// ---- writing

int CKestrovaKeyboardModel::WriteProfileSettings(int profile, int value) {
  // Same as WriteSettings, but the outcome is turned into a command code.
  return CommandCodeOf(WriteSettings(profile, value));
}

WriteOutcome CKestrovaKeyboardModel::WriteSettings(int profile, int value) {
  return NoteWrite(WriteRecordOf(profile, value, profile_.GetLightInfo(), profile_.GetKeySettings()));
}

WriteOutcome CKestrovaKeyboardModel::WriteRecordOf(int profile, int value, const LightInfo& info,
                                                   const SixValues& values) {
  if (!channel_.IsOpen()) return WriteOutcome::Of(WriteResult::Unplugged);
  const long offset = static_cast<long>(kKeyboardProfileRecordSize) * profile;
  // Memory addresses are 16-bit, so the record must end at or below 0xFFFF. For a 64-byte record,
  // profile 1022 is the last accepted one (1022×64+64 = 65472).
  if (profile < 0 || offset + static_cast<long>(kKeyboardProfileRecordSize) > 0xFFFF) {
    TraceF("键盘配置编号无效: %d", profile);
    return WriteOutcome::Of(WriteResult::Invalid);
  }
  // The bytes this write does not set come from a record read earlier. Until one has been read,
  // nothing is written.
  if (!regionsRead_.MayWrite(DeviceRegion::ProfileRecord, kTraceName)) return WriteOutcome::Of(WriteResult::NotReadYet);
  if (modeList_.modes.empty()) LoadLibraries();
  std::array<uint8_t, kKeyboardProfileRecordSize> record = record_;
  // The bytes the firmware owns are carried over from the record being replaced, so another
  // profile's record is read before it is written.
  if (profile != profileNumber_) {
    const int r = channel_.ReadMemory(static_cast<uint16_t>(offset), record.data(), static_cast<uint32_t>(record.size()));
    if (r != kCmdSuccess) return OutcomeOfCommand(r);
  }
  const int position = info.mode > kHighestRecordedMode ? 0 : info.mode;
  record[0] = static_cast<uint8_t>(value);
  record[1] = static_cast<uint8_t>(modeList_.DeviceCodeOf(position).value_or(position));
  record[2] = info.brightness;
  // Speed is inverted and capped: speed 1 is stored as 3, and any speed of 4 or more is stored as
  // 0.
  record[3] = static_cast<uint8_t>(4 - std::min<int>(info.speed, 4));
  record[4] = info.direction;
  record[5] = info.colourful;
  record[6] = info.red;
  record[7] = info.green;
  record[8] = info.blue;
  // Byte 16 is always written as 0.
  record[16] = 0;
  record[18] = info.zzcc;
  record[19] = static_cast<uint8_t>(values[4]);  // W flag
  record[20] = static_cast<uint8_t>(values[2]);  // 6-key flag
  record[21] = static_cast<uint8_t>(values[5]);  // Win-lock flag
  record[22] = static_cast<uint8_t>(values[3]);  // polling rate
  record[25] = info.customLayer;

  int r = channel_.BeginExchange();
  if (r != kCmdSuccess) return OutcomeOfCommand(r);
  r = channel_.WriteMemory(static_cast<uint16_t>(offset), record.data(), static_cast<uint32_t>(record.size()));
  if (r != kCmdSuccess) return OutcomeOfCommand(r);
  r = channel_.EndExchange();
  if (r != kCmdSuccess) return OutcomeOfCommand(r);
  // Only the current profile's record is cached. A write to another profile leaves record_ as it
  // was.
  if (profile == profileNumber_) record_ = record;
  return WriteOutcome::Taken();
}

WriteOutcome CKestrovaKeyboardModel::WriteLighting(const LightInfo& info) {
  // The record is written before any local state changes. If it fails, the model keeps the
  // lighting the keyboard still shows.
  const WriteOutcome outcome = WriteRecordOf(profileNumber_, 0, info, profile_.GetKeySettings());
  if (!outcome.Done()) {
    WarnF("键盘灯光未写入, 保持键盘上的灯光: %s", WriteOutcomeText(outcome).c_str());
    return NoteWrite(outcome);
  }
  const bool layerChanged = info.customLayer != lighting_.customLayer;
  // The custom layer's layout is the one the lit keys come from.
  if (layerChanged && info.customLayer < kCustomMaskLayers) profile_.SetCustomLayout(info.customLayer);
  const bool reset = info.mode != lighting_.mode || info.mode == effects::kModeCustomLayer;
  lighting_ = info;
  profile_.SetLightInfo(info);
  // A failed save does not stop the lighting from being applied. It only changes the outcome
  // reported at the end.
  const bool saved = profile_.Save();
  ApplyLighting(info, reset);
  Emit(DeviceEventKind::Lighting);
  // The custom mode lights the keys of the layer's layout; the keyboard learns which by its
  // masks, so the mode is not complete on the keyboard until they are written too.
  if (info.mode == effects::kModeCustomLayer) {
    const int masks = WriteCustomMasks();
    // When the record is written but the masks fail, the failure is reported against the mask
    // region.
    if (masks != kCmdSuccess) return NoteWrite(OutcomeOfCommand(masks), DeviceRegion::CustomMasks);
  }
  return NoteWrite(saved ? outcome : WriteOutcome::Of(WriteResult::NotSaved));
}

int CKestrovaKeyboardModel::WriteKeyAssignments(int bank, const std::vector<uint8_t>& keys) {
  // Every 3 bytes form one position's code. Leftover bytes short of a whole entry are dropped.
  // Each record's default comes from the key catalogue, or an empty code when the position has
  // none.
  std::vector<KeyRecord> records(keys.size() / 3);
  for (size_t j = 0; j < records.size(); ++j) {
    records[j].assignment = {static_cast<uint16_t>(j), {keys[3 * j], keys[3 * j + 1], keys[3 * j + 2]}};
    records[j].defaultAssignment = {static_cast<uint16_t>(j),
                                    DefaultCodeOfPosition(static_cast<int>(j)).value_or(KeyCode{})};
  }
  return WriteKeyAssignments(bank, records);
}

int CKestrovaKeyboardModel::WriteKeyAssignments(int bank, const std::vector<KeyRecord>& keys) {
  if (!channel_.IsOpen()) return kCmdNotOpenOrNoReply;
  // Only bank 0 exists; refusing here keeps a begun exchange from being left open.
  if (bank != 0) return kCmdBadBank;
  if (!regionsRead_.MayWrite(DeviceRegion::KeyTable, kTraceName)) return kCmdNotOpenOrNoReply;
  std::array<uint8_t, kKeyboardInfoSize> info{};
  // The device info is read again to check that the key count still matches the table cached at
  // sync.
  int r = channel_.ReadDeviceInfo(info.data());
  if (r != kCmdSuccess) return r;
  info_ = info;
  const int keyCount = info[5];
  // The table is written whole: without the keyboard's own table (or with one read for another
  // key count) the keys no position maps to would be overwritten with nonsense.
  if (keyCount != tableKeyCount_) {
    TraceF("键盘按键表未读取, 不写入按键 (%d/%d)", keyCount, tableKeyCount_);
    return kCmdNotOpenOrNoReply;
  }
  if (!channel_.SetRegionLength(static_cast<uint16_t>(3 * keyCount))) return kCmdNotOpenOrNoReply;

  std::array<uint8_t, kKeyboardTableSize> table = keyTable_;
  macroGuids_ = ReadMacroGuids();
  const int macroCount = MacroCount();
  std::vector<int> downloads;
  for (size_t j = 0; j < positionMap_.size() && j < keys.size(); ++j) {
    const uint8_t k = positionMap_[j];
    // Positions whose key index falls outside the keyboard's key count are skipped, since the
    // write covers only 3 × keyCount bytes.
    if (k == kNoPhysicalKey || k >= keyCount) continue;
    KeyCode code = keys[j].assignment.code;
    if (IsMacroCode(code)) {
      if (code.a < macroCount) {
        // On the device a macro is named by its place in the downloaded block.
        auto it = std::find(downloads.begin(), downloads.end(), code.a);
        if (it == downloads.end()) it = downloads.insert(downloads.end(), code.a);
        // Example: if positions use macros 5, 2, 5 in turn, downloads becomes [5, 2] and the key
        // codes become 0, 1, 0.
        code.a = static_cast<uint8_t>(it - downloads.begin());
      } else {
        // A macro that is no longer in the library cannot be downloaded, so the key gets its
        // default code.
        code = keys[j].defaultAssignment.code;
      }
    }
    table[3 * k] = code.type;
    table[3 * k + 1] = code.a;
    table[3 * k + 2] = code.b;
  }

  if ((r = channel_.BeginExchange()) != kCmdSuccess) return r;
  if ((r = channel_.WriteKeyTable(table.data(), bank)) != kCmdSuccess) return r;
  if ((r = channel_.EndExchange()) != kCmdSuccess) return r;
  // The cached table is replaced only after the whole exchange has succeeded.
  keyTable_ = table;
  return kCmdSuccess;
}

int CKestrovaKeyboardModel::WriteAssignments(int bank) {
  const int r = WriteKeyAssignments(bank, keyList_);
  // Success is announced as a key-table event. A failure is noted against the key-table region.
  if (r == kCmdSuccess)
    Emit(DeviceEventKind::KeyTable);
  else
    NoteWrite(OutcomeOfCommand(r), DeviceRegion::KeyTable);
  return r;
}

int CKestrovaKeyboardModel::WriteMacros(const std::vector<int>& macros) {
  // Returns 0 when written or when there was nothing to write, a failure code for a failed
  // command, and a positive count of excess 4-byte words when the block does not fit.
  if (!channel_.IsOpen()) return 0;
  // The block replaces every macro of the keyboard, and the keys name its macros by their
  // place in it: it is written only for a key table read from this keyboard.
  if (!macros.empty() && !regionsRead_.MayWrite(DeviceRegion::KeyTable, kTraceName)) return kWriteRegionNotRead;
  std::array<uint8_t, kKeyboardInfoSize> info{};
  int r = channel_.ReadDeviceInfo(info.data());
  // A command that fails must not read as "written": 0 is the success answer here.
  if (r != kCmdSuccess) return r < 0 ? r : kCmdWriteFailed;
  info_ = info;
  macroGuids_ = ReadMacroGuids();
  // An empty list still refreshes the device info and the macro GUIDs, but writes nothing.
  if (macros.empty()) return 0;

  const std::filesystem::path folder = UserDataFolder();
  std::vector<MacroBlockEntry> entries;
  std::vector<size_t> counts;
  for (int m : macros) {
    MacroBlockEntry entry;
    // A bad number or an unreadable file still adds an empty entry. That keeps each macro's place
    // in the block equal to its index in the list.
    if (m >= 0 && m < MacroCount()) {
      const Json::Value file = ReadMacroFile(folder, macroGuids_[static_cast<size_t>(m)]);
      if (file.isNull()) TraceF("宏文件读取失败: %d", m);
      else entry.events = EncodeMacroEvents(file["Events"]);
    } else {
      TraceF("宏编号不在宏库中: %d", m);
    }
    counts.push_back(entry.events.size() / 4);
    entries.push_back(std::move(entry));
  }
  const size_t total = MacroBlockSize(counts);
  // Byte 6 of the device info counts 128-byte units. For example, 4 units give 512 bytes; a block
  // of 515 bytes gives (3+3)/4 = 1.
  const size_t memory = 128u * info[6];
  // Rounded up, so that an excess of 1-3 bytes is not reported as success.
  if (total > memory) return static_cast<int>((total - memory + 3) / 4);

  const std::vector<uint8_t> block = BuildMacroBlock(entries);
  auto failed = [](int code) { return code < 0 ? code : kCmdWriteFailed; };
  if ((r = channel_.BeginExchange()) != kCmdSuccess) return failed(r);
  if ((r = channel_.WriteMacroBlock(block.data(), static_cast<uint32_t>(block.size()))) != kCmdSuccess)
    return failed(r);
  if ((r = channel_.EndExchange()) != kCmdSuccess) return failed(r);
  return 0;
}

// ---- custom masks

int CKestrovaKeyboardModel::ReadCustomMasks() {
  if (!channel_.IsOpen()) return kCmdNotOpenOrNoReply;
  std::array<uint8_t, kCustomMaskSize> masks{};
  const int r = channel_.ReadKeyMasks(masks.data(), static_cast<uint32_t>(masks.size()));
  if (r != kCmdSuccess) return r;
  // All ten layers are cached even outside the custom mode, because WriteCustomMasks keeps the
  // layers it does not rebuild from this copy.
  masks_ = masks;
  regionsRead_.MarkRead(DeviceRegion::CustomMasks);
  if (lighting_.mode != effects::kModeCustomLayer) return r;
  const int layer = lighting_.customLayer;
  if (static_cast<size_t>(layer) >= kCustomMaskLayers) {
    TraceF("自定义层无效: %d", layer);
    return r;
  }
  // A lit key takes the current brightness level as its alpha, and an unlit key takes 0.
  const uint8_t level = BrightnessValue();
  std::vector<CustomColour> colours = profile_.GetCustomColours(layer, kKeyPositionCount);
  for (int j = 0; j < kMaskReadPositions && static_cast<size_t>(j) < colours.size(); ++j) {
    const uint8_t led = ledMap_[static_cast<size_t>(j)];
    // LED 0 is a key like the others (Esc); 170 and above stand for no LED.
    if (led > kHighestMaskLed) continue;
    size_t byte = 0;
    uint8_t bit = 0;
    if (!MaskBit(layer, led, byte, bit)) continue;
    CustomColour& c = colours[static_cast<size_t>(j)];
    const bool lit = (masks[byte] & bit) != 0;
    // Only the alpha follows the mask. A key's colour is kept, except in the case below.
    c.alpha = lit ? level : 0;
    // A key the keyboard lights but the layout has no colour for shows the lighting colour.
    if (lit && c.red == 0 && c.green == 0 && c.blue == 0) {
      c.red = lighting_.red;
      c.green = lighting_.green;
      c.blue = lighting_.blue;
    }
  }
  // The updated layer is stored in the profile and then shown on the page.
  profile_.SetCustomColours(colours, layer);
  ApplyCustomLayout();
  RefreshPage();
  return r;
}

int CKestrovaKeyboardModel::WriteCustomMasks() {
  if (!channel_.IsOpen()) return kCmdNotOpenOrNoReply;
  // Masks are written only in the custom mode, and only for a valid layer whose masks have been
  // read.
  if (lighting_.mode != effects::kModeCustomLayer) return kCmdNotOpenOrNoReply;
  const int layer = lighting_.customLayer;
  if (static_cast<size_t>(layer) >= kCustomMaskLayers) {
    TraceF("自定义层无效: %d", layer);
    return kCmdNotOpenOrNoReply;
  }
  if (!regionsRead_.MayWrite(DeviceRegion::CustomMasks, kTraceName)) return kCmdNotOpenOrNoReply;
  // Only the current layer is rebuilt: the other nine belong to the keyboard's other profiles
  // and stay as they were read.
  std::array<uint8_t, kCustomMaskSize> masks = masks_;
  // Only the current layer is cleared. Its bits are then set again for each position whose colour
  // has a non-zero alpha.
  std::fill_n(masks.begin() + static_cast<std::ptrdiff_t>(kCustomMaskLayerSize * static_cast<size_t>(layer)),
              kCustomMaskLayerSize, uint8_t{0});
  const std::vector<CustomColour> colours = profile_.GetCustomColours(layer, kKeyPositionCount);
  for (size_t j = 0; j < colours.size() && j < ledMap_.size(); ++j) {
    const uint8_t led = ledMap_[j];
    if (led > kHighestMaskLed || colours[j].alpha == 0) continue;
    size_t byte = 0;
    uint8_t bit = 0;
    if (MaskBit(layer, led, byte, bit)) masks[byte] |= bit;
  }
  const int r = channel_.WriteKeyMasks(masks.data(), static_cast<uint32_t>(masks.size()));
  // The cached masks change only after a successful write.
  if (r == kCmdSuccess) masks_ = masks;
  return r;
}

// ---- system options and the custom layout

WriteOutcome CKestrovaKeyboardModel::SetSystemOptions(const KeyboardSystemOptions& options) {
  const SixValues values{options.repeatRate, options.repeatDelay, options.sixKey, options.pollingRate,
                         options.wFlag, options.winLock};
  // Only these four settings live in the record. A change to repeat rate or delay alone sends
  // nothing to the keyboard.
  const bool recordChanged = options_.pollingRate != options.pollingRate || options_.wFlag != options.wFlag ||
                             options_.sixKey != options.sixKey || options_.winLock != options.winLock;
  if (recordChanged) {
    // The record carries the lighting as the profile keeps it, as every write of it does.
    const WriteOutcome outcome = WriteRecordOf(profileNumber_, 0, profile_.GetLightInfo(), values);
    if (!outcome.Done()) {
      WarnF("键盘选项未写入, 保持键盘上的选项: %s", WriteOutcomeText(outcome).c_str());
      return NoteWrite(outcome);
    }
  }
  // Repeat rate and delay are the host's own: the profile keeps them, nothing is sent.
  options_ = options;
  // The profile is saved after a successful record write, or when only host-side values changed.
  profile_.SetKeySettings(values);
  profile_.Save();
  Emit(DeviceEventKind::Settings);
  return NoteWrite(WriteOutcome::Taken());
}

WriteOutcome CKestrovaKeyboardModel::ResetRepeat() {
  // Repeat rate and delay come from the factory section at the same index. The other options keep
  // their current values and go through SetSystemOptions.
  CKeyboardProfiledata factory;
  factory.SetCurrentSection(
      JsonElement(JsonMember(ReadJsonDocument(DefaultDataPath()), "Device"), profile_.GetSectionIndex()));
  const SixValues values = factory.GetKeySettings();
  KeyboardSystemOptions options = options_;
  options.repeatRate = values[0];
  options.repeatDelay = values[1];
  return SetSystemOptions(options);
}

bool CKestrovaKeyboardModel::CustomKeyLit(int position) {
  const int layer = lighting_.customLayer;
  // Positions and layers out of range read as unlit.
  if (position < 0 || position >= kKeyPositionCount || static_cast<size_t>(layer) >= kCustomMaskLayers) return false;
  return profile_.GetCustomColours(layer, kKeyPositionCount)[static_cast<size_t>(position)].alpha != 0;
}

int CKestrovaKeyboardModel::SetCustomKeys(const std::vector<int>& positions, bool lit) {
  const int layer = lighting_.customLayer;
  if (static_cast<size_t>(layer) >= kCustomMaskLayers) {
    TraceF("自定义层无效: %d", layer);
    return kCmdNotOpenOrNoReply;
  }
  std::vector<CustomColour> colours = profile_.GetCustomColours(layer, kKeyPositionCount);
  // The level doubles as the lit flag: a lit key never gets level 0, even at brightness 0.
  const CustomColour on{lighting_.red, lighting_.green, lighting_.blue, std::max<uint8_t>(BrightnessValue(), 1)};
  for (int j : positions) {
    if (j < 0 || static_cast<size_t>(j) >= colours.size()) continue;
    // Turning a key off clears its colour as well as its level.
    colours[static_cast<size_t>(j)] = lit ? on : CustomColour{};
  }
  profile_.SetCustomColours(colours, layer);
  profile_.Save();
  ApplyCustomLayout();
  // Outside the custom mode only the profile and the local layout change. The masks are written
  // the next time the custom mode is written.
  if (lighting_.mode != effects::kModeCustomLayer) return kCmdSuccess;
  return WriteCustomMasks();
}

int CKestrovaKeyboardModel::SetAllCustomKeys(bool lit) {
  std::vector<int> all(kKeyPositionCount);
  for (int j = 0; j < kKeyPositionCount; ++j) all[static_cast<size_t>(j)] = j;
  return SetCustomKeys(all, lit);
}

void CKestrovaKeyboardModel::SelectCustomLayer(int layer) {
  // Layers out of range are ignored without a trace.
  if (layer < 0 || static_cast<size_t>(layer) >= kCustomMaskLayers) return;
  profile_.SetCustomLayout(layer);
  lighting_.customLayer = static_cast<uint8_t>(layer);
  profile_.SetLightInfo(lighting_);
  profile_.Save();
  // The effects are restarted only when the custom mode is active, since only that mode draws the
  // layer.
  ApplyLighting(lighting_, lighting_.mode == effects::kModeCustomLayer);
}

// ---- power and link

bool CKestrovaKeyboardModel::IsReceiverLinkUp() {
  // Over the cable there is no receiver link to check, so the link counts as up.
  if (!channel_.IsReceiverMode()) return true;
  return channel_.IsReceiverLinkUp();
}

int CKestrovaKeyboardModel::ReadPowerBlock(std::array<uint8_t, kPowerBlockSize>& block) {
  // Power status is read only while PowerState() is 0, and through a receiver only while its link
  // is up.
  if (!channel_.IsOpen() || PowerState() != 0) return kCmdNotOpenOrNoReply;
  const bool receiver = channel_.IsReceiverMode();
  if (receiver && !channel_.IsReceiverLinkUp()) return kCmdNotOpenOrNoReply;
  std::array<uint8_t, kPowerBlockSize> data{};
  const int r = channel_.ReadStatus(0, data.data(), static_cast<uint8_t>(data.size()));
  if (r != kCmdSuccess) return r;
  // Byte 3 of the block is replaced with the link kind: 1 for the receiver, 0 for the cable.
  data[3] = receiver ? 1 : 0;
  block = data;
  return kCmdSuccess;
}

void CKestrovaKeyboardModel::ReadPowerStatus() {
  std::array<uint8_t, kPowerBlockSize> block{};
  if (ReadPowerBlock(block) != kCmdSuccess) return;
  NoteBatteryLevel(block[0], block[1]);
  PowerStatusSink sink;
  {
    std::lock_guard<std::mutex> g(sinkLock_);
    sink = powerSink_;
  }
  // The sink gets the whole block, with byte 4 passed on its own.
  if (sink) sink(block, block[4]);
}

// ---- audio

void CKestrovaKeyboardModel::FeedAudioLevels(const int32_t* levels, int count) {
  if (!levels || count <= 0) return;
  count = std::min(count, kAudioLevelCap);
  // The level array is cleared first, so bands the caller did not supply read as 0. Negative
  // levels are clamped to 0 before they reach the effects.
  const size_t n = std::min<size_t>(static_cast<size_t>(count), audioLevels_.size());
  audioLevels_.fill(0);
  std::copy_n(levels, n, audioLevels_.begin());
  std::array<uint32_t, effects::kAudioBandCount> bands{};
  for (size_t i = 0; i < bands.size(); ++i) bands[i] = static_cast<uint32_t>(std::max(audioLevels_[i], 0));
  effects_.FeedAudioLevels(bands);

  // Beat detection runs only in the audio mode with style 2.
  if (lighting_.mode != effects::kModeAudio || audioStyle_ != 2) return;
  int64_t sum = 0;
  for (uint32_t level : bands) {
    const int64_t scaled = int64_t{level} * 600 / effects::kAudioFullScale;
    // A quiet band adds 600 and a full-scale band adds 0, while a band above full scale adds 500.
    // The average gives a step of 0 to 25 per call. For example, all bands at half scale average
    // 300, giving a step of 25−12 = 13, so the sixth such call reaches 78 and fires a beat.
    sum += scaled > 600 ? 500 : 600 - scaled;
  }
  const int64_t average = sum / static_cast<int64_t>(bands.size());
  audioAccumulator_ += static_cast<int>(25 - average * 25 / 600);
  // The accumulator resets to 0 after each beat, so silence (a step of 0) never fires one.
  if (audioAccumulator_ >= 71) {
    audioAccumulator_ = 0;
    effects_.OnAudioBeat();
  }
}

AudioLightRecord CKestrovaKeyboardModel::AudioColours() const {
  // The audio colours are read under the effects lock, because TakeAudioColours writes them under
  // the same lock.
  std::lock_guard<std::mutex> g(effectsLock_);
  return audioColours_;
}

void CKestrovaKeyboardModel::SetAudioColours(const AudioLightRecord& record) {
  // The record is applied to the effects and then stored in the profile. Nothing is sent to the
  // keyboard.
  TakeAudioColours(record);
  profile_.SetAudioLightInfo(record);
}

void CKestrovaKeyboardModel::TakeAudioColours(const AudioLightRecord& record) {
  // The record's first byte is the style chosen in the editor's audio list.
  audioStyle_ = record.audioMode;
  std::lock_guard<std::mutex> g(effectsLock_);
  audioColours_ = record;
  effects_.SetAudioColours({{record.fgRed, record.fgGreen, record.fgBlue},
                            {record.bkRed, record.bkGreen, record.bkBlue},
                            record.sevenColour != 0});
}

void CKestrovaKeyboardModel::FeedAudioBands(const int32_t* bands, int count) {
  // The bands are only stored here. Unsupplied entries are zeroed and extra ones are dropped.
  if (!bands || count <= 0) return;
  audioBands_.fill(0);
  std::copy_n(bands, std::min<size_t>(static_cast<size_t>(count), audioBands_.size()), audioBands_.begin());
}

// ---- lighting thread

uint32_t CKestrovaKeyboardModel::LightingPass(uint32_t ticks) {
  // The pacer decides whether a frame is due for the current mode and speed. The return value is
  // how many ticks the thread may wait before the next pass.
  std::lock_guard<std::mutex> g(effectsLock_);
  const LightInfo& settings = effects_.Settings();
  if (pacer_.Advance(ticks, settings.mode, settings.speed)) {
    effects_.RunFrame(TickCount());
    RenderEffectLeds();
  }
  return pacer_.TicksToNext(settings.mode, settings.speed);
}

void CKestrovaKeyboardModel::RenderEffectLeds() {
  const std::span<const LedState> frame = effects_.Leds();
  // This is called with effectsLock_ held, so the lock order is always the effects lock first,
  // then the LED lock.
  std::lock_guard<std::mutex> g(LedLock());
  std::copy_n(frame.begin(), std::min(frame.size(), leds_.size()), leds_.begin());
}

// ---- notification threads

bool CKestrovaKeyboardModel::NotificationChannelOpen(NotifyLink link) const { return notify_.IsOpen(link); }

bool CKestrovaKeyboardModel::NotificationThreadRunning(NotifyLink link) const { return notify_.Running(link); }

bool CKestrovaKeyboardModel::OpenNotificationChannel(NotifyLink link, const std::string& path) {
  return notify_.Open(link, path);
}

bool CKestrovaKeyboardModel::CloseNotificationChannel(NotifyLink link) { return notify_.Close(link); }

void CKestrovaKeyboardModel::HandleUsage(uint16_t usage) {
  Trace("接收到自动添加设备的同步信息要求  TEST");
  // A reread or profile-change notice asks for a refresh after 50 ticks. A profile change also
  // marks the profile for reloading on that refresh.
  if (usage == kUsageReread || usage == kUsageProfileChanged) {
    Trace("接收到自动添加设备的同步信息要求");
    if (usage == kUsageProfileChanged) profileChanged_ = true;
    RequestRefresh(50);
  } else if (usage == kUsageClick) {
    RequestRefresh(100);
  } else if (usage >= kUsageKeyPressed && usage < kUsageKeyPressed + 0x100) {
    OnDeviceNotice(usage - kUsageKeyPressed, effects::kKeyPressed);
  } else if (usage >= kUsageKeyReleased && usage < kUsageKeyReleased + 0x100) {
    OnDeviceNotice(usage - kUsageKeyReleased, effects::kKeyReleased);
  }
}

void CKestrovaKeyboardModel::OnDeviceNotice(int value, int state) {
  // Values outside 0-255 are dropped so the narrowing to uint8_t cannot wrap.
  if (value < 0 || value > 255) return;
  effects_.OnDeviceNotice(static_cast<uint8_t>(value), static_cast<uint8_t>(state));
}

}  // namespace kalven
