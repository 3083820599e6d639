/*
 * Drives the mouse: it reads the device information and the button key table, maps each logical
 * button to a table slot, and reads the settings block of the mouse's current profile into the
 * profile and the lighting preview. Page changes copy CurrentSettings, edit the copy, and pass it
 * to ChangeSettings. That method writes the whole settings block and only then updates the model
 * and saves the profile. Each write is refused until its region was read from this mouse. In
 * receiver mode, Reachable is checked between the steps of every exchange. The lighting thread
 * runs built-in preview modes on a tick counter and custom effects on their own step times, and
 * HandleUsage routes notification usages to refresh, click and profile reports.
 */
#include "devices/mouse_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "keys/key_code.h"
#include "lighting/effects/led_frames.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "mouse/event_image.h"
#include "mouse/recoil_pattern.h"
#include "lighting/light_packing.h"
#include "platform/tick.h"
#include "platform/trace.h"
#include "profiles/json_file.h"
#include "profiles/shared_config.h"

namespace kalven {

// The default assignment of each logical button, in the order of kMouseButtonNames. BuildButtonMap
// looks for each one among the key table's 3-byte entries.
const std::array<std::array<uint8_t, 3>, kMouseButtonCount> kMouseButtonDefaults = {{
    {0x10, 0x01, 0x00}, {0x10, 0x02, 0x00}, {0x10, 0x04, 0x00}, {0x10, 0x10, 0x00},
    {0x10, 0x08, 0x00}, {0x13, 0x01, 0x00}, {0x13, 0x02, 0x00}, {0x13, 0x03, 0x00},
    {0xA0, 0x1B, 0x00}, {0x16, 0x90, 0x01}, {0x14, 0x78, 0x02},
}};

// Names in the same order as kMouseButtonDefaults and the button map.
const std::array<const char*, kMouseButtonCount> kMouseButtonNames = {
    "mouse_key_left",    "mouse_key_right",   "mouse_key_middle", "mouse_key_forward",
    "mouse_key_back",    "mouse_key_DPI_add", "mouse_key_DPI_sub", "mouse_key_DPI_loop",
    "keyboard_key_GM",   "mouse_key_M8_key",  "mouse_key_fire_key"};

namespace {

using namespace std::chrono_literals;

// Mode indices above 9 are written as mode 0, and brightness is capped at 4 when written and read.
constexpr int kHighestBlockMode = 9;
constexpr int kHighestBrightness = 4;
// Assignment types that refer to a macro by index, either played once or repeated.
constexpr uint8_t kMacroPlay = 0x70;
constexpr uint8_t kMacroRepeat = 0x71;
// High bytes of the usages the mouse sends to report a profile, or a profile and a DPI stage.
constexpr uint8_t kReportProfile = 0x10;
constexpr uint8_t kReportProfileAndStage = 0x11;
constexpr char kTraceName[] = "mouse";

// Little-endian: 1920 is stored as 0x80 then 0x07.
void PutLe16(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

bool IsMacroAssignment(KeyCode code) { return code.type == kMacroPlay || code.type == kMacroRepeat; }

}  // namespace

// For each button, the first table entry equal to its default wins; a button with no match keeps
// kNoButtonSlot. A button whose assignment on the mouse differs from its default gets no slot.
// slotCount is clamped to the table's capacity.
std::array<uint8_t, kMouseButtonCount> BuildButtonMap(const uint8_t* keyTable, int slotCount) {
  std::array<uint8_t, kMouseButtonCount> map;
  map.fill(kNoButtonSlot);
  const int n = std::clamp(slotCount, 0, static_cast<int>(kMouseTableSize / 3));
  for (int j = 0; j < kMouseButtonCount; ++j) {
    const auto& want = kMouseButtonDefaults[static_cast<size_t>(j)];
    for (int k = 0; k < n; ++k) {
      if (std::equal(want.begin(), want.end(), keyTable + 3 * k)) {
        map[static_cast<size_t>(j)] = static_cast<uint8_t>(k);
        break;
      }
    }
  }
  return map;
}

// Byte layout: 0 is byte0, 1 the mode code, 2 brightness, 3 is 4 minus speed, 4 direction, 5
// multicolour, 6-8 RGB, 11 the polling index, 12 the active stage, stage i from 14 + 9i, 59 is
// byte59, 60-63 the screen size, and 64-65 a correction. Bytes not set stay 0.
std::array<uint8_t, kMouseBlockWriteSize> BuildSettingsBlock(const MouseBlockSource& s, const LightModeList& modes) {
  std::array<uint8_t, kMouseBlockWriteSize> b{};
  b[0] = static_cast<uint8_t>(s.byte0);
  const LightInfo& l = s.lighting;
  const int mode = l.mode > kHighestBlockMode ? 0 : l.mode;
  b[1] = static_cast<uint8_t>(modes.DeviceCodeOf(mode).value_or(mode));
  b[2] = static_cast<uint8_t>(std::min<int>(l.brightness, kHighestBrightness));
  b[3] = static_cast<uint8_t>(4 - std::min<int>(l.speed, 4));
  b[4] = l.direction;
  b[5] = l.colourful;
  b[6] = l.red;
  b[7] = l.green;
  b[8] = l.blue;
  // A polling index outside kMousePollingRates is sent as 0.
  b[11] = static_cast<uint8_t>(s.pollingRate >= 0 && s.pollingRate < kMousePollingRates ? s.pollingRate : 0);
  const size_t count = std::min<size_t>(s.stages.size(), kMouseStageCount);
  // An active stage outside the written stages falls back to 0.
  const int active = s.activeStage >= 0 && static_cast<size_t>(s.activeStage) < count ? s.activeStage : 0;
  b[12] = static_cast<uint8_t>(active);
  // Example: stage 2 is copied to bytes 32 onward.
  for (size_t i = 0; i < count; ++i) std::memcpy(&b[14 + 9 * i], &s.stages[i], sizeof(DpiStage));
  // The stage the mouse starts on must be one it cycles through.
  if (count > 0) b[14 + 9 * static_cast<size_t>(active)] = 1;
  b[59] = static_cast<uint8_t>(s.byte59);
  PutLe16(&b[60], s.screenWidth);
  PutLe16(&b[62], s.screenHeight);
  // Only the first correction with select set is written; if none is selected, bytes 64-65 stay 0.
  for (const CorrectRecord& c : s.corrections) {
    if (!c.select) continue;
    b[64] = c.minSq;
    b[65] = c.pixThresh;
    break;
  }
  return b;
}

// The profile starts at section 0, with the mouse page's light library index and the default data
// path.
CKestrovaMouseModel::CKestrovaMouseModel() : CKestrovaDeviceModel(kTypeMouse) {
  pageName_ = kPageNames[kMousePageIndex];
  lightingLibrary_ = kLightLibraryName;
  SetKeyCount(kMouseButtonCount);
  SetLightCount(kMouseLightCount);
  SetPowerFlag(true);
  buttonMap_.fill(kNoButtonSlot);
  profile_.SetDefaultProfilePath(DefaultDataPath());
  profile_.SetSectionIndex(0);
  profile_.SetLightLibraryIndex(kMousePageIndex);
}

CKestrovaMouseModel::~CKestrovaMouseModel() { StopThreads(); }

// lighting_ is read under LedLock because the shared preview frames read it there.
LightInfo CKestrovaMouseModel::CurrentLighting() const {
  std::lock_guard<std::mutex> g(LedLock());
  return lighting_;
}

std::array<uint8_t, kMouseBlockReadSize> CKestrovaMouseModel::CachedBlock() const {
  std::lock_guard<std::mutex> g(blockLock_);
  return block_;
}

// Clamped to 16 bits because each size is written as two bytes.
void CKestrovaMouseModel::SetScreenSize(int width, int height) {
  screenWidth_ = std::clamp(width, 0, 0xFFFF);
  screenHeight_ = std::clamp(height, 0, 0xFFFF);
}

void CKestrovaMouseModel::SetPowerStatusSink(PowerStatusSink sink) {
  std::lock_guard<std::mutex> g(sinkLock_);
  powerSink_ = std::move(sink);
}
void CKestrovaMouseModel::SetDeviceReportSink(DeviceReportSink sink) {
  std::lock_guard<std::mutex> g(sinkLock_);
  reportSink_ = std::move(sink);
}

void CKestrovaMouseModel::RefreshPage() { TellPageRefresh(); }

// In cable mode the mouse always counts as reachable; through a receiver, only while the link is
// up.
bool CKestrovaMouseModel::Reachable() { return !channel_.IsReceiverMode() || channel_.IsReceiverLinkUp(); }

bool CKestrovaMouseModel::IsReceiverLinkUp() {
  return channel_.IsOpen() && channel_.IsReceiverMode() && channel_.IsReceiverLinkUp();
}

// ---- reading

int CKestrovaMouseModel::SyncFromDevice() {
  int r = kCmdNotOpenOrNoReply;
  bool tableRead = false;
  // The exchange is begun only when the channel is open and the mouse is reachable, and r keeps
  // the begin result.
  if (channel_.IsOpen() && Reachable() && (r = channel_.BeginExchange()) == kCmdSuccess) {
    std::array<uint8_t, kMouseInfoSize> info{};
    r = channel_.ReadDeviceInfo(info.data());
    std::array<uint8_t, kMouseTableSize> table{};
    // Byte 5 of the info is the key-table slot count; the region length is 3 bytes per slot.
    const int slots = info[5];
    if (r == kCmdSuccess && !channel_.SetRegionLength(static_cast<uint16_t>(3 * slots))) {
      TraceF("鼠标按键表过长: %d 个按键", slots);
      r = kCmdNotOpenOrNoReply;
    }
    if (r == kCmdSuccess) r = channel_.ReadKeyTable(table.data());
    // EndExchange runs after any successful begin, and its error only replaces a success.
    const int end = channel_.EndExchange();
    if (r == kCmdSuccess) r = end;
    if (r == kCmdSuccess) {
      info_ = info;
      keyTable_ = table;
      tableSlotCount_ = slots;
      // The map, slot count and DPI scale all change together with the table, only after a fully
      // successful read.
      buttonMap_ = BuildButtonMap(keyTable_.data(), slots);
      SetKeyMap(std::vector<uint8_t>(buttonMap_.begin(), buttonMap_.end()));
      scale_ = DpiScaleFromInfo(info_.data());
      regionsRead_.MarkRead(DeviceRegion::KeyTable);
      tableRead = true;
    }
  }
  if (modeList_.modes.empty()) LoadLibraries();
  // The profile loads before the settings block, so the block's lighting and stage override the
  // profile's.
  LoadProfile();
  // The settings block's slot is the mouse's current profile, and a block not read from this
  // mouse is not written over.
  if (tableRead && ReadSettingsBlock() != 1) r = kCmdNotOpenOrNoReply;
  RefreshPage();
  StartLightingThread();
  return r;
}

// Returns 1 on success and 0 on any failure, leaving the cache untouched. Reads one byte at 0 as
// profile p, then the block at p × kMouseSlotSize.
int CKestrovaMouseModel::ReadSettingsBlock(int* profileOut) {
  if (!channel_.IsOpen() || !Reachable()) return 0;
  uint8_t p = 0;
  if (channel_.ReadMemory(0, &p, 1) != kCmdSuccess) return 0;
  std::array<uint8_t, kMouseBlockReadSize> block{};
  if (channel_.ReadMemory(static_cast<uint16_t>(kMouseSlotSize * p), block.data(),
                          static_cast<uint32_t>(block.size())) != kCmdSuccess)
    return 0;
  if (modeList_.modes.empty()) LoadLibraries();
  // The cached block holds the mode's list position, not the device code; an unknown code is kept
  // as read.
  block[1] = static_cast<uint8_t>(modeList_.PositionOfCode(block[1]).value_or(block[1]));
  // Byte 9 is cleared in the cache.
  block[9] = 0;
  {
    std::lock_guard<std::mutex> g(blockLock_);
    block_ = block;
  }
  // profileIndex_ decides which slot ChangeSettings writes.
  profileIndex_ = p;
  regionsRead_.MarkRead(DeviceRegion::SettingsBlock);
  if (profileOut) *profileOut = p;

  // Starts from the current record, so fields the block does not set, such as direction, are kept.
  LightInfo info = CurrentLighting();
  info.mode = block[1];
  info.brightness = std::min<uint8_t>(block[2], kHighestBrightness);
  // A speed byte outside 0-4 is garbled; it reads as the slowest speed.
  info.speed = block[3] <= 4 ? static_cast<uint8_t>(4 - block[3]) : 0;
  info.colourful = block[5];
  info.red = block[6];
  info.green = block[7];
  info.blue = block[8];
  // The profile's record first: the user's own effect is looked up by its mode.
  profile_.SetLightInfo(info);
  ApplyLighting(info);
  // A stage the mouse cannot have is not taken.
  if (block[12] < kMouseStageCount) {
    activeStage_ = block[12];
    profile_.SetActiveStage(activeStage_);
  } else {
    TraceF("鼠标当前DPI档位无效: %d", block[12]);
  }
  // Saved so the device's lighting and stage persist in the profile.
  profile_.Save();
  return 1;
}

void CKestrovaMouseModel::RefreshFromDevice() {
  // A failed read is ignored, and the page is refreshed either way.
  ReadSettingsBlock();
  RefreshPage();
}

// ---- profile

int CKestrovaMouseModel::LoadProfile() {
  profile_.SetDefaultProfilePath(DefaultDataPath());
  // The light library file is named after kLightLibraryName with ".config", in the user data
  // folder.
  profile_.SetLightLibraryPath(UserDataFolder() / (std::string(kLightLibraryName) + ".config"));
  profile_.OpenProfile();
  TakeProfileSection();
  return 1;
}

void CKestrovaMouseModel::AfterDefaultsLoaded() {
  // Takes the "Device" element at the current section index from the factory document, then
  // reloads, saves and refreshes.
  const Json::Value factory = ReadJsonDocument(DefaultDataPath());
  profile_.SetCurrentSection(JsonElement(JsonMember(factory, "Device"), profile_.GetSectionIndex()));
  TakeProfileSection();
  profile_.Save();
  RefreshPage();
}

// Copies the profile's keys, stages, pointer settings and corrections into the model. Stages
// beyond kMouseStageCount are dropped, and an active stage out of range becomes 0.
void CKestrovaMouseModel::TakeProfileSection() {
  keyList_ = profile_.GetKeyList();
  stages_ = profile_.GetDPIStages();
  if (stages_.size() > kMouseStageCount) {
    TraceF("鼠标配置有 %zu 个DPI档位, 只用前 5 个", stages_.size());
    stages_.resize(kMouseStageCount);
  }
  activeStage_ = profile_.GetActiveStage();
  if (activeStage_ < 0 || activeStage_ >= kMouseStageCount) activeStage_ = 0;
  if (stages_.empty()) {
    // A mouse without a stage has no DPI at all: the stages come from the device's defaults.
    TraceF("鼠标配置没有DPI档位, 用默认配置的");
    CMouseProfiledata factory;
    // The factory section uses the profile's section index; its stages are stored back only when
    // there are any.
    factory.SetCurrentSection(JsonElement(JsonMember(ReadJsonDocument(DefaultDataPath()), "Device"), profile_.GetSectionIndex()));
    stages_ = factory.GetDPIStages();
    if (stages_.size() > kMouseStageCount) stages_.resize(kMouseStageCount);
    if (!stages_.empty()) profile_.SetDPIStages(stages_);
  }
  // Only applies when the active stage exists. For example, 3 stages with active stage 4 are left
  // all disabled.
  if (static_cast<size_t>(activeStage_) < stages_.size() &&
      std::none_of(stages_.begin(), stages_.end(), [](const DpiStage& s) { return s.enable != 0; })) {
    // The mouse cycles through the enabled stages: the active one at least stays in the cycle.
    TraceF("鼠标配置的DPI档位全部关闭, 打开当前档位 %d", activeStage_);
    stages_[static_cast<size_t>(activeStage_)].enable = 1;
  }
  const SixValues v = profile_.GetPointerSettings();
  pointer_ = {v[0], v[1], v[2], v[3], v[4], v[5]};
  corrections_ = profile_.GetCorrectInfo();
  // The user's own lighting effects are found through the lighting library.
  profile_.LoadLightLibrary(profile_.GetLightLibraryPath());
  ApplyLighting(profile_.GetLightInfo());
}

void CKestrovaMouseModel::ApplyLighting(const LightInfo& info) {
  // Modes past the built-in ones are the user's own effects of the lighting library.
  profile_.SetFirstCustomMode(static_cast<int>(modeList_.modes.empty() ? kMouseModeOff + 1 : modeList_.modes.size()));
  std::vector<EffectStep> steps = profile_.GetCustomEffect();
  {
    std::lock_guard<std::mutex> g(effectsLock_);
    // Effect state resets only on a mode change, so edits within one mode keep the animation's
    // position.
    if (info.mode != effectSettings_.mode) effects_.Reset();
    effectSettings_ = info;
    customSteps_ = std::move(steps);
    customStep_ = 0;
    customStepStart_ = Now();
  }
  {
    // The shared preview frames read the record under the LED lock.
    std::lock_guard<std::mutex> g(LedLock());
    lighting_ = info;
  }
  WakeLighting();
}

void CKestrovaMouseModel::SetEffectColour(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  CKestrovaDeviceModel::SetEffectColour(a, b, c, d);
  const LightInfo info = RecordOfWords({a, b, c, d});
  profile_.SetLightInfo(info);
  ApplyLighting(info);
}

void CKestrovaMouseModel::LoadLibraries() {
  // Macro names are rebuilt every time. Modes and areas are replaced only when ReadLightModes
  // succeeds, so a failed read keeps the old lists.
  macroNames_.clear();
  for (const MacroEntry& e : ReadMacroLibrary(UserDataFolder() / kMacroLibraryFile)) macroNames_.push_back(e.name);
  std::vector<LightMode> modes = modeList_.modes;
  std::vector<std::string> areas = areaNames_;
  if (ReadLightModes(DefaultDataFolder() / kDefaultLightFile, kMousePageIndex, modes, areas)) {
    modeList_.modes = std::move(modes);
    areaNames_ = std::move(areas);
  }
}

// GUIDs come in macro library order; a macro's index here is the index an assignment carries.
std::vector<std::string> CKestrovaMouseModel::ReadMacroGuids() const {
  std::vector<std::string> guids;
  for (const MacroEntry& e : ReadMacroLibrary(UserDataFolder() / kMacroLibraryFile)) guids.push_back(e.guid);
  return guids;
}

// Assignments naming a macro index at or beyond the library's count go back to the button's
// default. The profile is saved and the page refreshed only when something changed.
void CKestrovaMouseModel::CheckMacroAssignments() {
  LoadLibraries();
  const int count = static_cast<int>(macroNames_.size());
  bool changed = false;
  for (KeyRecord& key : keyList_) {
    if (IsMacroAssignment(key.assignment.code) && key.assignment.code.a >= count) {
      key.assignment = key.defaultAssignment;
      changed = true;
    }
  }
  if (changed) {
    profile_.SetKeyList(keyList_);
    profile_.Save();
    RefreshPage();
  }
}

// Counts only buttons that have a table slot and a valid macro index. Each index appears once, in
// first-seen button order.
std::vector<int> CKestrovaMouseModel::GetUsedMacros() {
  const int count = static_cast<int>(ReadMacroGuids().size());
  std::vector<int> used;
  for (size_t j = 0; j < keyList_.size() && j < buttonMap_.size(); ++j) {
    if (buttonMap_[j] == kNoButtonSlot) continue;
    const KeyCode code = keyList_[j].assignment.code;
    if (!IsMacroAssignment(code) || code.a >= count) continue;
    if (std::find(used.begin(), used.end(), code.a) == used.end()) used.push_back(code.a);
  }
  return used;
}

// ---- writing

std::vector<DpiStage> CKestrovaMouseModel::BlockStages(std::vector<DpiStage> stages) const {
  if (stages.empty()) {
    // A profile without stages would leave the mouse without a usable DPI: the factory's go.
    CMouseProfiledata factory;
    factory.SetCurrentSection(JsonElement(JsonMember(ReadJsonDocument(DefaultDataPath()), "Device"), 0));
    stages = factory.GetDPIStages();
    if (stages.size() > kMouseStageCount) stages.resize(kMouseStageCount);
  }
  // Positions the sensor does not have are sent as its nearest one.
  for (DpiStage& s : stages) {
    s.SetX(static_cast<uint16_t>(ClampPosition(scale_, s.X())));
    s.SetY(static_cast<uint16_t>(ClampPosition(scale_, s.Y())));
  }
  return stages;
}

MouseSettingsState CKestrovaMouseModel::CurrentSettings() const {
  return {CurrentLighting(), stages_, activeStage_, pointer_};
}

// value becomes byte 0 of the block, byte 59 is 1, and the result is 1 when written, otherwise 0.
int CKestrovaMouseModel::WriteProfileSettings(int profile, int value) {
  return WriteSettings(profile, value).Done() ? 1 : 0;
}

WriteOutcome CKestrovaMouseModel::WriteSettings(int profile, int value) {
  return NoteWrite(WriteBlockOf(profile, value, 1, screenWidth_, screenHeight_, CurrentSettings()));
}

int CKestrovaMouseModel::WriteSettingsBlock(int slot, int byte0, int byte59, int screenWidth, int screenHeight) {
  return NoteWrite(WriteBlockOf(slot, byte0, byte59, screenWidth, screenHeight, CurrentSettings())).Done() ? 1 : 0;
}

// The slot must be non-negative and leave room for the whole block below 0xFFFF. Everything is
// checked and the block built before the channel is touched, and an empty stage list refuses the
// write.
WriteOutcome CKestrovaMouseModel::WriteBlockOf(int slot, int byte0, int byte59, int screenWidth, int screenHeight,
                                              const MouseSettingsState& state) {
  if (!channel_.IsOpen()) return WriteOutcome::Of(WriteResult::Unplugged);
  if (slot < 0 || static_cast<long>(kMouseSlotSize) * slot + static_cast<long>(kMouseBlockWriteSize) > 0xFFFF) {
    TraceF("鼠标配置编号无效: %d", slot);
    return WriteOutcome::Of(WriteResult::Invalid);
  }
  if (!regionsRead_.MayWrite(DeviceRegion::SettingsBlock, kTraceName)) return WriteOutcome::Of(WriteResult::NotReadYet);
  MouseBlockSource source;
  source.lighting = state.lighting;
  source.stages = BlockStages(state.stages);
  if (source.stages.empty()) {
    Trace("鼠标没有DPI档位, 不写入设置");
    return WriteOutcome::Of(WriteResult::Invalid);
  }
  source.activeStage = state.activeStage;
  source.pollingRate = state.pointer.pollingRate;
  source.corrections = corrections_;
  source.byte0 = byte0;
  source.byte59 = byte59;
  source.screenWidth = screenWidth;
  source.screenHeight = screenHeight;
  if (modeList_.modes.empty()) LoadLibraries();
  const std::array<uint8_t, kMouseBlockWriteSize> block = BuildSettingsBlock(source, modeList_);

  // A receiver whose mouse does not answer the link query: nothing more is sent.
  const WriteOutcome unreachable = WriteOutcome::Of(WriteResult::NoReply);
  // Reachable is checked before and after every exchange step, and a lost link ends the write with
  // NoReply.
  if (!Reachable()) return unreachable;
  channel_.BeginExchange();
  if (!Reachable()) return unreachable;
  const int r = channel_.WriteMemory(static_cast<uint16_t>(kMouseSlotSize * static_cast<size_t>(slot)), block.data(),
                                     static_cast<uint32_t>(block.size()));
  if (!Reachable()) return unreachable;
  channel_.EndExchange();
  if (r != kCmdSuccess) return OutcomeOfCommand(r);
  // The cache takes the written bytes only when the slot is the mouse's current profile.
  if (slot == profileIndex_) {
    std::lock_guard<std::mutex> g(blockLock_);
    std::copy(block.begin(), block.end(), block_.begin());
  }
  return WriteOutcome::Taken();
}

// Reads the bytes in groups of three, up to the button count, and pairs each group with that
// button's default assignment.
int CKestrovaMouseModel::WriteKeyAssignments(int bank, const std::vector<uint8_t>& keys) {
  std::vector<KeyRecord> records(std::min<size_t>(keys.size() / 3, kMouseButtonCount));
  for (size_t j = 0; j < records.size(); ++j) {
    const auto& d = kMouseButtonDefaults[j];
    records[j].assignment = {static_cast<uint16_t>(j), {keys[3 * j], keys[3 * j + 1], keys[3 * j + 2]}};
    records[j].defaultAssignment = {static_cast<uint16_t>(j), {d[0], d[1], d[2]}};
  }
  return WriteKeyAssignments(bank, records);
}

// Only bank 0 is written. The device info is read again so the table goes back only when its slot
// count matches the one read. Slots no button maps to are sent back exactly as read.
int CKestrovaMouseModel::WriteKeyAssignments(int bank, const std::vector<KeyRecord>& keys) {
  if (!channel_.IsOpen() || !Reachable()) return 0;
  if (bank != 0) return 0;
  if (!regionsRead_.MayWrite(DeviceRegion::KeyTable, kTraceName)) return 0;
  std::array<uint8_t, kMouseInfoSize> info{};
  if (channel_.ReadDeviceInfo(info.data()) != kCmdSuccess) return 0;
  const int slots = info[5];
  // The table goes back whole: it must be the one read from this mouse for this slot count.
  if (slots != tableSlotCount_ || !channel_.SetRegionLength(static_cast<uint16_t>(3 * slots))) {
    TraceF("鼠标按键表未读取, 不写入按键 (%d/%d)", slots, tableSlotCount_);
    return 0;
  }
  info_ = info;
  std::array<uint8_t, kMouseTableSize> table = keyTable_;
  const int macroCount = static_cast<int>(ReadMacroGuids().size());
  std::vector<int> used;
  for (size_t j = 0; j < keys.size() && j < buttonMap_.size(); ++j) {
    const uint8_t k = buttonMap_[j];
    // Buttons without a slot, or mapped past the current slot count, are skipped.
    if (k == kNoButtonSlot || k >= slots) continue;
    KeyCode code = keys[j].assignment.code;
    if (IsMacroAssignment(code)) {
      if (code.a < macroCount) {
        // The mouse names a macro by its place in the macro image.
        auto it = std::find(used.begin(), used.end(), code.a);
        if (it == used.end()) it = used.insert(used.end(), code.a);
        code.a = static_cast<uint8_t>(it - used.begin());
      } else {
        // A macro index outside the library falls back to the button's default code.
        code = keys[j].defaultAssignment.code;
      }
    }
    table[3 * k] = code.type;
    table[3 * k + 1] = code.a;
    table[3 * k + 2] = code.b;
  }
  if (!Reachable()) return 0;
  channel_.BeginExchange();
  const int r = channel_.WriteKeyTable(table.data(), bank);
  if (!Reachable()) return 0;
  channel_.EndExchange();
  if (r != kCmdSuccess) return 0;
  // The cached table changes only after the device accepted the write.
  keyTable_ = table;
  return 1;
}

int CKestrovaMouseModel::WriteAssignments(int bank) {
  const int r = WriteKeyAssignments(bank, keyList_);
  // A successful write emits a key-table event; a failure is recorded against the key-table
  // region.
  if (r == 1)
    Emit(DeviceEventKind::KeyTable);
  else
    NoteWrite(OutcomeOfCommand(r), DeviceRegion::KeyTable);
  return r;
}

// Returns 0 when the channel is closed, the list is empty, or the write succeeded, and -1 on a
// failure. When the image is too large, it returns a positive count.
int CKestrovaMouseModel::WriteMacros(const std::vector<int>& macros) {
  if (!channel_.IsOpen()) return 0;
  if (!Reachable()) return -1;
  if (macros.empty()) return 0;
  if (!regionsRead_.MayWrite(DeviceRegion::KeyTable, kTraceName)) return -1;
  std::array<uint8_t, kMouseInfoSize> info{};
  if (channel_.ReadDeviceInfo(info.data()) != kCmdSuccess) return -1;
  info_ = info;
  const std::vector<std::string> guids = ReadMacroGuids();
  const std::filesystem::path folder = UserDataFolder();
  std::vector<std::vector<uint8_t>> entries;
  std::vector<size_t> counts;
  for (int m : macros) {
    std::vector<uint8_t> events;
    if (m >= 0 && static_cast<size_t>(m) < guids.size()) {
      const Json::Value file = ReadMacroFile(folder, guids[static_cast<size_t>(m)]);
      if (file.isNull()) TraceF("宏文件读取失败: %d", m);
      else events = EncodeMacroEvents(file["Events"]);
    } else {
      TraceF("宏编号不在宏库中: %d", m);
    }
    // A macro whose file is missing or out of range still adds an empty entry, so image positions
    // match the list order.
    counts.push_back(events.size() / 4);
    entries.push_back(std::move(events));
  }
  const size_t total = EventImageSize(counts);
  // Capacity is 128 bytes per unit reported in byte 6 of the info.
  const size_t capacity = 128u * info[6];
  // Example: capacity 256 and total 266 return (10 / 4) + 1 = 3.
  if (total > capacity) return static_cast<int>((total - capacity) / 4 + 1);
  const std::vector<uint8_t> image = BuildEventImage(entries);
  if (!Reachable() || channel_.BeginExchange() != kCmdSuccess) return -1;
  if (!Reachable() || channel_.WriteMacroBlock(image.data(), static_cast<uint32_t>(image.size())) != kCmdSuccess)
    return -1;
  if (!Reachable() || channel_.EndExchange() != kCmdSuccess) return -1;
  return 0;
}

// Builds the recoil image from the user folder and writes it; returns 0 on success, when the
// channel is closed, and -1 on failure.
int CKestrovaMouseModel::DownloadRecoilPatterns() {
  if (!channel_.IsOpen()) return 0;
  if (!Reachable()) return -1;
  if (!regionsRead_.MayWrite(DeviceRegion::KeyTable, kTraceName)) return -1;
  const std::vector<uint8_t> image = BuildRecoilImage(UserDataFolder());
  if (channel_.BeginExchange() != kCmdSuccess) return -1;
  if (!Reachable() || channel_.WriteMouseData(image.data(), static_cast<uint32_t>(image.size())) != kCmdSuccess)
    return -1;
  if (!Reachable() || channel_.EndExchange() != kCmdSuccess) return -1;
  return 0;
}

// ---- page changes

WriteOutcome CKestrovaMouseModel::ChangeSettings(const MouseSettingsState& next) {
  // The block goes to the current profile's slot with byte 0 = 0 and byte 59 = 1. If the device
  // refuses it, the model and profile keep their values.
  const WriteOutcome outcome = WriteBlockOf(profileIndex_, 0, 1, screenWidth_, screenHeight_, next);
  if (!outcome.Done()) {
    WarnF("鼠标设置未写入, 保持鼠标上的设置: %s", WriteOutcomeText(outcome).c_str());
    return NoteWrite(outcome, DeviceRegion::SettingsBlock);
  }
  // Both comparisons are taken before the model changes, so the events below reflect what the
  // write changed.
  const bool dpiChanged = !(next.stages == stages_) || next.activeStage != activeStage_;
  const bool lightingChanged = !(next.lighting == CurrentLighting());
  stages_ = next.stages;
  activeStage_ = next.activeStage;
  profile_.SetDPIStages(stages_);
  profile_.SetActiveStage(activeStage_);
  // Pointer settings go into the profile only when they differ.
  if (!(next.pointer == pointer_)) {
    const MousePointerSettings& p = next.pointer;
    pointer_ = p;
    profile_.SetPointerSettings({p.doubleClick, p.pointerSpeed, p.precision, p.scrollPage, p.wheelLines, p.pollingRate});
  }
  if (lightingChanged) {
    // The profile's record first: the user's own effect is looked up by its mode.
    profile_.SetLightInfo(next.lighting);
    ApplyLighting(next.lighting);
  }
  const bool saved = profile_.Save();
  if (dpiChanged) Emit(DeviceEventKind::Dpi);
  if (lightingChanged) Emit(DeviceEventKind::Lighting);
  // Each call emits at least one event: a plain settings event when neither DPI nor lighting
  // changed.
  if (!dpiChanged && !lightingChanged) Emit(DeviceEventKind::Settings);
  return NoteWrite(saved ? outcome : WriteOutcome::Of(WriteResult::NotSaved));
}

// Grows the stage list so index n exists; for example, 2 stages and n = 4 grow the list to 5. The
// new stages are default-constructed.
DpiStage& CKestrovaMouseModel::StageOf(MouseSettingsState& state, int n) {
  if (state.stages.size() < static_cast<size_t>(n) + 1) state.stages.resize(static_cast<size_t>(n) + 1);
  return state.stages[static_cast<size_t>(n)];
}

WriteOutcome CKestrovaMouseModel::SetStage(int n, const DpiStage& stage) {
  if (n < 0 || n >= kMouseStageCount) return NoteWrite(WriteOutcome::Of(WriteResult::Invalid));
  MouseSettingsState next = CurrentSettings();
  StageOf(next, n) = stage;
  return ChangeSettings(next);
}

// The view always has kMouseStageCount entries; those past the model's stages read 0 and disabled.
bool CKestrovaMouseModel::GetDpiStages(DpiStagesView& view) const {
  view.scale = scale_;
  view.active = activeStage_;
  view.positions.assign(kMouseStageCount, 0);
  view.enabled.assign(kMouseStageCount, false);
  for (size_t i = 0; i < kMouseStageCount && i < stages_.size(); ++i) {
    view.positions[i] = stages_[i].X();
    view.enabled[i] = stages_[i].enable != 0;
  }
  return true;
}

void CKestrovaMouseModel::SetStagePosition(DpiStage& stage, int position) {
  const auto p = static_cast<uint16_t>(std::clamp(position, 0, 0xFFFF));
  stage.SetX(p);
  // A stage without separate axes has one DPI: the sensor takes Y as given, so a Y left at an
  // older value would make the pointer faster one way than the other.
  if (stage.separateAxes == 0) stage.SetY(p);
}

WriteOutcome CKestrovaMouseModel::SetStageX(int n, int position) {
  if (n < 0 || n >= kMouseStageCount) return NoteWrite(WriteOutcome::Of(WriteResult::Invalid));
  MouseSettingsState next = CurrentSettings();
  SetStagePosition(StageOf(next, n), position);
  return ChangeSettings(next);
}

// Position -1 keeps the position, and enabled -1 keeps the flag. Disabling the active stage is
// refused, so the mouse keeps the stage it is on.
WriteOutcome CKestrovaMouseModel::ChangeDpiStage(int n, int position, int enabled) {
  if (n < 0 || n >= kMouseStageCount || enabled < -1 || enabled > 1 || (enabled == 0 && n == activeStage_))
    return NoteWrite(WriteOutcome::Of(WriteResult::Invalid));
  MouseSettingsState next = CurrentSettings();
  DpiStage& stage = StageOf(next, n);
  if (position >= 0) SetStagePosition(stage, position);
  if (enabled >= 0) stage.enable = static_cast<uint8_t>(enabled);
  return ChangeSettings(next);
}

WriteOutcome CKestrovaMouseModel::SetStageEnabled(int n, bool enabled) {
  if (n < 0 || n >= kMouseStageCount) return NoteWrite(WriteOutcome::Of(WriteResult::Invalid));
  MouseSettingsState next = CurrentSettings();
  StageOf(next, n).enable = enabled ? 1 : 0;
  return ChangeSettings(next);
}

WriteOutcome CKestrovaMouseModel::SetStageColour(int n, uint8_t red, uint8_t green, uint8_t blue) {
  if (n < 0 || n >= kMouseStageCount) return NoteWrite(WriteOutcome::Of(WriteResult::Invalid));
  MouseSettingsState next = CurrentSettings();
  DpiStage& s = StageOf(next, n);
  s.red = red;
  s.green = green;
  s.blue = blue;
  return ChangeSettings(next);
}

// Makes stage n active and sets every stage's position from positions.
WriteOutcome CKestrovaMouseModel::SelectStage(int n, const std::array<int, kMouseStageCount>& positions) {
  if (n < 0 || n >= kMouseStageCount) return NoteWrite(WriteOutcome::Of(WriteResult::Invalid));
  MouseSettingsState next = CurrentSettings();
  next.activeStage = n;
  for (int i = 0; i < kMouseStageCount; ++i)
    SetStagePosition(StageOf(next, i), positions[static_cast<size_t>(i)]);
  return ChangeSettings(next);
}

// An index outside kMousePollingRates is stored as 0.
WriteOutcome CKestrovaMouseModel::SetPollingRate(int index) {
  MouseSettingsState next = CurrentSettings();
  next.pointer.pollingRate = static_cast<uint16_t>(index >= 0 && index < kMousePollingRates ? index : 0);
  return ChangeSettings(next);
}

WriteOutcome CKestrovaMouseModel::WriteLighting(const LightInfo& info) {
  MouseSettingsState next = CurrentSettings();
  next.lighting = info;
  return ChangeSettings(next);
}

// Only the model and the profile change; nothing is written to the mouse here.
void CKestrovaMouseModel::SetPointerSettings(const MousePointerSettings& s) {
  pointer_ = s;
  profile_.SetPointerSettings({s.doubleClick, s.pointerSpeed, s.precision, s.scrollPage, s.wheelLines, s.pollingRate});
  profile_.Save();
}

// Takes a report from the mouse: the profile index, and the stage unless it is negative. The
// cached block's byte 12 takes any stage, while the model and profile only take one below
// kMouseStageCount. The page is refreshed and a DPI event emitted every time.
void CKestrovaMouseModel::TakeDeviceReport(int profile, int stage) {
  profileIndex_ = profile;
  if (stage >= 0) {
    {
      std::lock_guard<std::mutex> g(blockLock_);
      block_[12] = static_cast<uint8_t>(stage);
    }
    if (stage < kMouseStageCount) {
      activeStage_ = stage;
      profile_.SetActiveStage(stage);
      profile_.Save();
    }
  }
  RefreshPage();
  Emit(DeviceEventKind::Dpi);
}

// ---- power

void CKestrovaMouseModel::ReadPowerStatus() {
  if (!channel_.IsOpen() || !Reachable()) return;
  std::array<uint8_t, kMousePowerBlockSize> block{};
  if (channel_.ReadStatus(0, block.data(), static_cast<uint8_t>(block.size())) != kCmdSuccess) return;
  // Byte 3 is replaced with the receiver-mode flag before the block is reported.
  block[3] = channel_.IsReceiverMode() ? 1 : 0;
  NoteBatteryLevel(block[0], block[1]);
  PowerStatusSink sink;
  {
    std::lock_guard<std::mutex> g(sinkLock_);
    sink = powerSink_;
  }
  // The sink is copied under sinkLock_ and called outside it, with the block and byte 4.
  if (sink) sink(block, block[4]);
}

// ---- lighting thread

void CKestrovaMouseModel::OnClick() {
  std::lock_guard<std::mutex> g(effectsLock_);
  // Clicks only feed the effect while the reactive mode is applied.
  if (effectSettings_.mode == kMouseModeReactive) effects_.Click();
}

int CKestrovaMouseModel::CurrentCustomStep() const {
  std::lock_guard<std::mutex> g(effectsLock_);
  // -1 means no custom steps are loaded.
  return customSteps_.empty() ? -1 : static_cast<int>(customStep_);
}

uint32_t CKestrovaMouseModel::RunLightingFrame(uint32_t ticks) {
  std::lock_guard<std::mutex> g(effectsLock_);
  const LightInfo settings = effectSettings_;
  // Lock order is effectsLock_, then LedLock.
  if (settings.mode > kMouseModeOff) {
    // The user's own effect times its steps itself: each step shows its colour at its
    // brightness for its time, drawn now and again when the time is over.
    std::lock_guard<std::mutex> l(LedLock());
    if (customSteps_.empty()) {
      effects::RenderOff(leds_);
      return kLightingWaitForChange;
    }
    const uint32_t now = Now();
    if (customStep_ >= customSteps_.size()) customStep_ = 0;
    if (now - customStepStart_ >= std::max<uint32_t>(customSteps_[customStep_].time, 1)) {
      customStep_ = (customStep_ + 1) % customSteps_.size();
      customStepStart_ = now;
    }
    const EffectStep& step = customSteps_[customStep_];
    LightInfo shown = settings;
    shown.brightness = step.brightness;
    effects::FillLeds(leds_, Rgb{step.red, step.green, step.blue}, effects::BrightnessValue(shown));
    // Returns the time left in the current step; for a step of 200 with 50 gone, 150.
    return TicksBefore(std::max<uint32_t>(step.time, 1) - (now - customStepStart_));
  }
  // A frame every `threshold` ticks, counted across the ticks the thread slept.
  const uint32_t threshold = effects::kFlashPeriods[std::min<size_t>(settings.speed, effects::kFlashPeriods.size() - 1)];
  // Example: threshold 20 and a 50-tick sleep add only 20, so a frame is drawn and the counter
  // restarts.
  frameCounter_ += std::min(ticks, threshold);
  if (frameCounter_ < threshold) return threshold - frameCounter_;
  frameCounter_ = 0;
  switch (settings.mode) {
    case kMouseModeWave: {
      std::lock_guard<std::mutex> l(LedLock());
      effects_.RowWave(settings, leds_);
      break;
    }
    case kMouseModeRipple: {
      std::lock_guard<std::mutex> l(LedLock());
      effects_.RowRipple(settings, leds_);
      break;
    }
    case kMouseModeReactive: {
      std::lock_guard<std::mutex> l(LedLock());
      effects_.ReactiveFade(settings, leds_);
      break;
    }
    // The shared preview modes run under effectsLock_ only; they take whatever other locks they
    // need themselves.
    case kMouseModeColourCycle: PreviewSpectrum(); break;
    case kMouseModeBreathing: PreviewBreathing(); break;
    case kMouseModeSteady: PreviewStatic(); break;
    case kMouseModeFlash: PreviewFlash(); break;
    case kMouseModeBreathingFour: PreviewBreathingFour(); break;
    case kMouseModeFlashFour: PreviewFlashFour(); break;
    default: PreviewOff(); break;
  }
  // After a frame, the full threshold is returned as the wait.
  return threshold;
}

// ---- notification threads

bool CKestrovaMouseModel::NotificationThreadRunning(NotifyLink link) const { return notify_.Running(link); }

bool CKestrovaMouseModel::OpenNotificationChannel(NotifyLink link, const std::string& path) {
  return notify_.Open(link, path);
}

bool CKestrovaMouseModel::CloseNotificationChannel(NotifyLink link) { return notify_.Close(link); }

// A re-read usage requests a refresh after 50 ms, and a click usage only counts on the cable.
// Otherwise a usage with high byte 0x10 carries the profile in its low nibble, and one with 0x11
// also carries the stage in the next nibble. For example, 0x1123 means profile 3, stage 2.
void CKestrovaMouseModel::HandleUsage(NotifyLink link, uint16_t usage) {
  Trace("接收到自动添加设备的同步信息要求  TEST");
  if (usage == kMouseUsageReread) {
    Trace("接收到自动添加设备的同步信息要求");
    RequestRefresh(50);
    return;
  }
  if (usage == kMouseUsageClick) {
    if (link == NotifyLink::Cable) OnClick();
    return;
  }
  const uint8_t high = static_cast<uint8_t>(usage >> 8);
  // Usages up to the re-read value, and any usage while the channel is closed, are ignored.
  if (usage <= kMouseUsageReread || !channel_.IsOpen() || (high != kReportProfile && high != kReportProfileAndStage))
    return;
  const int profile = usage & 0x0F;
  const int stage = high == kReportProfileAndStage ? (usage >> 4) & 0x0F : -1;
  profileIndex_ = profile;
  DeviceReportSink sink;
  {
    std::lock_guard<std::mutex> g(sinkLock_);
    sink = reportSink_;
  }
  if (sink) sink(profile, stage);
}

}  // namespace kalven
