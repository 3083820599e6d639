/*
 * Loads and checks the supported-device table from JSON into DeviceSlot rows, and defines the
 * fixed page and model tables for four products. LoadDeviceTable reads the file with a size cap
 * and passes the text to ParseDeviceTable. ParseDeviceTable accepts only an object holding an
 * eleven-row DeviceTable array whose fields are all numbers in range. FindPageRow combines the
 * page table with FindSlotRow on the parsed rows. CDeviceSlotList takes its mutex on every call
 * and returns copies, so callers never hold references into its vector.
 */
#include "devices/device_table.h"

#include <json/json.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <sstream>

#include "platform/folders.h"
#include "platform/safe_file.h"

namespace kalven {

// Row m here and row m of kDeviceModels describe the same product; for example, row 0 is the mouse
// in both. The pageType value is separate from the row index: the mouse is row 0 with pageType 1.
const DevicePageInfo kDevicePages[kDevicePageRows] = {
    {"XML/CustomControlXML/DeviceOption.ui", "tab_header_device", "device_power_switch", "mouse", 1, kKindMouseCable, kRoleCommand},
    {"XML/CustomControlXML/DeviceOption.ui", "tab_header_device", "device_power_switch", "keyboard", 0, kKindKeyboardCable, kRoleCommand},
    {"XML/CustomControlXML/DeviceOption.ui", "tab_header_device", "device_power_switch", "MousePad", 2, kKindMousePad, kRoleCommand},
    {"XML/CustomControlXML/DeviceOption.ui", "tab_header_device", "device_power_switch", "HD", 3, kKindHeadset, kRoleCommand},
};

// The fields are lightCount, keyCount, powerFlag, mouseExtra, the page layout and the lighting
// library. For example, the keyboard has 170 lights and 170 keys, and only the mouse has the power
// flag set.
const DeviceModelInfo kDeviceModels[kDevicePageRows] = {
    {15, 11, 1, 0, "XML/DeviceXml/mousedevice.ui", "imbra_light"},
    {170, 170, 0, 0, "XML/DeviceXml/keyboarddevice.ui", "imbra_light"},
    {15, 0, 0, 0, "XML/DeviceXml/mousepaddevice.ui", "imbra_light"},
    {13, 0, 0, 0, "XML/DeviceXml/do6533device.ui", "imbra_light"},
};

namespace {

constexpr size_t kMaxTableFileBytes = 1 << 20;

// It always answers false, so a parser can return its result directly.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool Field(const Json::Value& row, const char* key, uint16_t& out, std::string* error, size_t index) {
  // A missing key yields a null value, which is not integral, so a missing key and a wrong type
  // give the same message. Values such as -1, 70000 or 3.5 are refused.
  const Json::Value& v = row[key];
  if (!v.isIntegral() || v.asInt64() < 0 || v.asInt64() > 0xFFFF)
    return Fail(error, "row " + std::to_string(index) + ": \"" + key + "\" is missing or not a number from 0 to 65535");
  out = static_cast<uint16_t>(v.asUInt());
  return true;
}

}  // namespace

bool ParseDeviceTable(const std::string& text, std::vector<DeviceSlot>& rows, std::string* error) {
  // The output is cleared first, so a refused table leaves the caller with no rows.
  rows.clear();
  Json::CharReaderBuilder builder;
  // The stack limit bounds how deeply the JSON may nest.
  builder["stackLimit"] = 32;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parseError;
  bool wellFormed = false;
  try {
    wellFormed = reader->parse(text.data(), text.data() + text.size(), &root, &parseError);
  } catch (const std::exception& e) {
    // jsoncpp throws rather than failing when nesting passes the stack limit.
    parseError = e.what();
  }
  if (!wellFormed) return Fail(error, "the device table is not valid JSON: " + parseError);
  if (!root.isObject() || !root["DeviceTable"].isArray()) return Fail(error, "no \"DeviceTable\" array");
  const Json::Value& table = root["DeviceTable"];
  if (table.size() != kDeviceTableRows)
    return Fail(error, "the device table must have " + std::to_string(kDeviceTableRows) + " rows");
  // Rows are collected in a local vector and moved out only after every row has passed.
  std::vector<DeviceSlot> parsed;
  for (Json::ArrayIndex i = 0; i < table.size(); ++i) {
    const Json::Value& r = table[i];
    if (!r.isObject()) return Fail(error, "row " + std::to_string(i) + " is not an object");
    DeviceSlot s;
    // The short-circuit stops at the first bad field, and the error names that row and key.
    if (!Field(r, "VendorId", s.vendorId, error, i) || !Field(r, "ProductId", s.productId, error, i) ||
        !Field(r, "Interface", s.interfaceNumber, error, i) || !Field(r, "Collection", s.collection, error, i) ||
        !Field(r, "Kind", s.kind, error, i) || !Field(r, "Role", s.role, error, i) ||
        !Field(r, "UsagePage", s.usagePage, error, i) || !Field(r, "Usage", s.usage, error, i) ||
        !Field(r, "HasPartner", s.hasPartner, error, i) || !Field(r, "Partner", s.partner, error, i))
      return false;
    // Any nonzero hasPartner counts as set. The partner only has to index inside the table, so a
    // row may name itself.
    if (s.hasPartner && s.partner >= kDeviceTableRows)
      return Fail(error, "row " + std::to_string(i) + ": partner row outside the table");
    parsed.push_back(s);
  }
  rows = std::move(parsed);
  return true;
}

bool LoadDeviceTable(const std::filesystem::path& file, std::vector<DeviceSlot>& rows, std::string* error) {
  rows.clear();
  const FileReadResult read = ReadRegularFile(file, kMaxTableFileBytes);
  // A file that is too large gets its own message instead of the generic read error.
  if (read.error == EFBIG) return Fail(error, file.string() + " is too large for a device table");
  if (!read.Ok()) return Fail(error, "cannot read " + file.string() + ": " + read.reason);
  return ParseDeviceTable(read.bytes, rows, error);
}

std::filesystem::path DeviceTablePath() { return AppFolder() / "DefaultData" / "DeviceTable.json"; }

int FindSlotRow(const std::vector<DeviceSlot>& rows, uint16_t vendorId, uint16_t productId, uint16_t kind,
                uint16_t role) {
  // A linear scan that returns the first match. Interface, collection and usage are not compared,
  // so rows that differ only there resolve to the earliest.
  for (size_t i = 0; i < rows.size(); ++i) {
    const DeviceSlot& r = rows[i];
    if (r.vendorId == vendorId && r.productId == productId && r.kind == kind && r.role == role) return static_cast<int>(i);
  }
  return -1;
}

int FindPageRow(const std::vector<DeviceSlot>& rows, uint16_t vendorId, uint16_t productId, uint16_t kind,
                uint16_t role) {
  // The result is the page index m, not the slot row; the slot row only has to exist. Receiver
  // kinds have no page entry, so they always give -1.
  for (size_t m = 0; m < kDevicePageRows; ++m) {
    const DevicePageInfo& page = kDevicePages[m];
    if (page.kind != kind || page.role != role) continue;
    int row = FindSlotRow(rows, vendorId, productId, kind, role);
    if (row >= 0) return static_cast<int>(m);
  }
  return -1;
}

void CDeviceSlotList::Assign(std::vector<DeviceSlot> rows) {
  std::lock_guard<std::mutex> g(lock_);
  slots_ = std::move(rows);
}

size_t CDeviceSlotList::Size() const {
  std::lock_guard<std::mutex> g(lock_);
  return slots_.size();
}

DeviceSlot CDeviceSlotList::At(size_t index) const {
  std::lock_guard<std::mutex> g(lock_);
  // An index outside the list yields a default DeviceSlot, and IsFree reports that slot as free.
  return index < slots_.size() ? slots_[index] : DeviceSlot();
}

std::vector<DeviceSlot> CDeviceSlotList::Snapshot() const {
  std::lock_guard<std::mutex> g(lock_);
  return slots_;
}

bool CDeviceSlotList::AnyFree() const {
  std::lock_guard<std::mutex> g(lock_);
  for (const DeviceSlot& s : slots_)
    if (s.IsFree()) return true;
  return false;
}

void CDeviceSlotList::Bind(size_t index, const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  // Out-of-range indices are ignored, both when binding and when unbinding.
  if (index >= slots_.size()) return;
  slots_[index].connected = 1;
  slots_[index].path = path;
}

void CDeviceSlotList::Unbind(size_t index) {
  std::lock_guard<std::mutex> g(lock_);
  if (index >= slots_.size()) return;
  slots_[index].connected = 0;
  slots_[index].path.clear();
}

const char* ProductDisplayName(uint16_t kind) {
  // The cable and receiver kinds of the keyboard and mouse share one name.
  switch (kind) {
    case kKindKeyboardCable:
    case kKindKeyboardReceiver: return "KALVEN Keyboard";
    case kKindMouseCable:
    case kKindMouseReceiver: return "KALVEN Mouse";
    case kKindMousePad: return "KALVEN Mouse Pad";
    case kKindHeadset: return "KALVEN Headset";
    default: return "";
  }
}

}  // namespace kalven
