#pragma once
// The supported-device table (one row per supported HID interface, read from
// DefaultData/DeviceTable.json so identifiers can be added without rebuilding), the page
// and model tables that say how a product's page is built, and the slot list that the
// scan thread binds interfaces to.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kalven {

// Product class and link of a row.
enum DeviceKind : uint16_t {
  kKindKeyboardCable = 1,
  kKindMouseCable = 2,
  kKindMousePad = 3,
  kKindMouseReceiver = 6,
  kKindHeadset = 7,
  kKindKeyboardReceiver = 9,
};

// Collection role: the command interface or the consumer-control notification interface.
enum CollectionRole : uint16_t {
  kRoleCommand = 0,
  kRoleNotification = 255,
};

inline bool IsReceiverKind(uint16_t kind) { return kind == kKindKeyboardReceiver || kind == kKindMouseReceiver; }
inline bool IsCableKindWithReceiver(uint16_t kind) { return kind == kKindKeyboardCable || kind == kKindMouseCable; }
// The product's name as its owner knows it ("KALVEN Keyboard"), the same on either link; empty
// for a kind this program does not know.
const char* ProductDisplayName(uint16_t kind);

struct DeviceSlot {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t interfaceNumber = 0;
  uint16_t collection = 0;
  uint16_t kind = 0;
  uint16_t role = 0;
  uint16_t connected = 0;
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  uint16_t hasPartner = 0;
  uint16_t partner = 0;
  std::string path;

  bool IsFree() const { return connected == 0 && path.empty(); }
  friend bool operator==(const DeviceSlot&, const DeviceSlot&) = default;
};

inline constexpr size_t kDeviceTableRows = 11;

// Parses the table's JSON text; false with a reason for anything but a well-formed table of
// eleven rows whose partner indices point inside it. Nothing is kept from a refused table.
bool ParseDeviceTable(const std::string& text, std::vector<DeviceSlot>& rows, std::string* error = nullptr);
bool LoadDeviceTable(const std::filesystem::path& file, std::vector<DeviceSlot>& rows, std::string* error = nullptr);
// DefaultData/DeviceTable.json in the application folder.
std::filesystem::path DeviceTablePath();

// First row with those four values, or -1.
int FindSlotRow(const std::vector<DeviceSlot>& rows, uint16_t vendorId, uint16_t productId, uint16_t kind,
                uint16_t role);

struct DevicePageInfo {
  const char* optionLayout;   // "XML/CustomControlXML/DeviceOption.ui"
  const char* tabHeader;      // "tab_header_device"
  const char* powerContainer; // "device_power_switch"
  const char* pageName;
  int pageType;
  uint16_t kind;
  uint16_t role;
};

struct DeviceModelInfo {
  int lightCount;
  int keyCount;
  int powerFlag;
  int mouseExtra;
  const char* pageLayout;
  const char* lightingLibrary;
};

inline constexpr size_t kDevicePageRows = 4;
extern const DevicePageInfo kDevicePages[kDevicePageRows];
extern const DeviceModelInfo kDeviceModels[kDevicePageRows];

// The page row of a product: the row of that kind and role whose identifiers are those of
// the product's cable command row in the device table; -1 when none.
int FindPageRow(const std::vector<DeviceSlot>& rows, uint16_t vendorId, uint16_t productId, uint16_t kind,
                uint16_t role);

// The main window's copy of the table, with the connected flags and paths the scan thread
// binds at run time. Readers on the UI thread and the scan thread take the lock through
// these calls, so nobody sees a half-written path.
class CDeviceSlotList {
 public:
  void Assign(std::vector<DeviceSlot> rows);
  size_t Size() const;
  DeviceSlot At(size_t index) const;
  std::vector<DeviceSlot> Snapshot() const;
  bool AnyFree() const;
  void Bind(size_t index, const std::string& path);
  void Unbind(size_t index);

 private:
  mutable std::mutex lock_;
  std::vector<DeviceSlot> slots_;
};

}  // namespace kalven
