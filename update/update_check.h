#pragma once
// The update check: the table of update targets (one row per product family and one for the
// program), the query key, one question to the update server per target, the item states and
// overall status the settings window shows, the date of the last check, and the thread that
// asks for every target in turn.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kalven {

// States of an update item.
enum UpdateItemState : int {
  kUpdateNotApplicable = 0,
  kUpdateNeeded = 1,
  kUpdateNeededOther = 2,
  kUpdateDownloadWaiting = 3,
  kUpdateDownloading = 4,
  kUpdateDownloaded = 5,
  kUpdateUpdating = 6,
  kUpdateUpToDate = 7,
  kUpdateFailed = 8,
  // States of the program's own list, never sent to an upgrader: an item is not shown as up
  // to date unless the server said so.
  kUpdateChecking = 9,       // its answer has not come yet
  kUpdateNoInformation = 10, // the server answered, but nothing usable for this product
  kUpdateUnreachable = 11,   // no server is set, or it could not be reached
};

// Overall status of the update page.
enum UpdateOverallStatus : int {
  kUpdateStatusChecking = 0,
  kUpdateStatusAvailable = 1,
  kUpdateStatusNoServer = 2,
  kUpdateStatusUpdating = 3,
  kUpdateStatusUpToDate = 4,
  // No item could be checked: the server is not set or not reachable.
  kUpdateStatusUnreachable = 5,
};

inline constexpr size_t kUpdateAnswerBufferSize = 102400;
inline constexpr const char* kNoLinkServerName = "NO_LINK_SERVER";
// The chip code of the program's own row.
inline constexpr const char* kApplicationChipCode = "ALL";
// The name of the program's own row in the update protocol (and its download file); the list
// shows kApplicationShownName instead.
inline constexpr const char* kApplicationItemName = "AP";
inline constexpr const char* kApplicationShownName = "KALVEN Engine";

struct UpdateTarget {
  int hexVersionFlag = 0;  // not 0: a 16-bit version shown as "V%04x"; 0: decimal
  int keyNumber = 1;
  int currentVersion = 0;  // 0: unknown (the product is not connected)
  std::string vendorCode;
  std::string chipCode;
  std::string typeCode;
  std::string displayName;
  std::string versionName;  // shown as the current version of decimal rows
  // Device kinds whose connected product fills the current version; none for the program row.
  std::vector<uint16_t> deviceKinds;

  bool IsApplication() const { return chipCode == kApplicationChipCode; }
};

struct UpdateAnswer {
  int state = kUpdateUpToDate;
  int64_t deviceId = 0;
  std::string name;
  std::string currentVersionText;
  std::string serverVersionText;
  std::string versionName;
  std::string downloadAddress;
  std::filesystem::path downloadFile;  // empty when the name cannot form a file name
  int listIndex = -1;
};

// The fixed table, in order: mouse, keyboard, mouse pad, the program. The program row has
// the build's version (its name "V" + displayVersion, its number from DisplayVersionNumber).
std::vector<UpdateTarget> UpdateTargetTable(std::string_view displayVersion);

// "1.2.10" → 1210: the dots removed and the rest read as a decimal number (0 when it is not one).
int DisplayVersionNumber(std::string_view displayVersion);

// "NULL" for an unknown version; else vendor_hexflag_chip_type_key.
std::string BuildUpdateQueryKey(const UpdateTarget& target);

// "V%04x" of the version for hex rows, the version name for decimal rows.
std::string CurrentVersionText(const UpdateTarget& target);

// Where an update would be downloaded: $XDG_CACHE_HOME (default ~/.cache)/KALVEN Engine/UpdateData.
std::filesystem::path UpdateDownloadFolder();
// folder / (name + ".exe") when the name is a plain file name; empty otherwise. The folder is
// created when missing.
std::filesystem::path UpdateDownloadFile(const std::filesystem::path& folder, std::string_view name);

// The update server: its base address (empty: no check is made) and, for a server with a
// certificate of its own, the certificate authorities to trust instead of the system's.
struct UpdateServer {
  std::string baseUrl;
  std::string caFile;
};

using UpdateCancelCheck = std::function<bool()>;

// Asks the server about one product. Unreachable (or no server configured): the name is
// "NO_LINK_SERVER". An answer that is not a JSON object, or was cut for its length, leaves
// the name empty.
UpdateAnswer CheckForUpdate(const UpdateServer& server, const std::string& queryKey, int currentVersion,
                            int hexVersionFlag, const UpdateCancelCheck& cancel = {});

// The server's answer text for one product: a JSON object with name, path, version_name,
// version and device_id; anything else leaves the name empty. The state is "needed" when the
// server's version is newer than the current one.
UpdateAnswer ParseUpdateAnswer(std::string_view text, const std::string& queryKey, int currentVersion,
                               int hexVersionFlag);

// The answer the list shows for a target: an unreachable or empty answer becomes "up to
// date" with the item's own texts (failed tells which was unreachable), a real one takes the
// target's display name (and a decimal row its version name as the current version text).
// The download file is formed from the final name.
UpdateAnswer ResolveUpdateAnswer(const UpdateTarget& target, UpdateAnswer answer, int listIndex,
                                 const std::filesystem::path& downloadFolder, bool* unreachable);

// The item as it is first listed, before the server has answered.
UpdateAnswer InitialUpdateAnswer(const UpdateTarget& target, int listIndex);

// Items in any state but "up to date" and "not applicable" are offered (ticked).
bool IsOfferedState(int state);
// 1 when an item is offered; else 2 when every target was unreachable; else 4.
int OverallUpdateStatus(const std::vector<int>& itemStates, int unreachable);

// The date file "updatetime.config": {"updatelasttime": {"value": "Y-M-D"}}.
std::string UpdateDateText(std::chrono::system_clock::time_point when);
std::string ReadLastUpdateDate(const std::filesystem::path& file);  // empty when missing
bool WriteLastUpdateDate(const std::filesystem::path& file, const std::string& date);
// Reads the date; a file without one gets today's date first. Returns the date.
std::string EnsureLastUpdateDate(const std::filesystem::path& file);

// One pass over the targets on a thread of its own. The sinks run on that thread.
class CUpdateCheckThread {
 public:
  using ItemSink = std::function<void(size_t index, const UpdateAnswer& answer, const std::string& date)>;
  using DoneSink = std::function<void(int unreachable)>;

  CUpdateCheckThread() = default;
  CUpdateCheckThread(const CUpdateCheckThread&) = delete;
  CUpdateCheckThread& operator=(const CUpdateCheckThread&) = delete;
  ~CUpdateCheckThread() { Stop(std::chrono::milliseconds(500)); }

  bool Start(std::vector<UpdateTarget> targets, UpdateServer server, std::filesystem::path dateFile,
             std::filesystem::path downloadFolder, ItemSink onItem, DoneSink onDone);
  // Signals the stop event and waits for the thread. A request in flight is aborted within
  // a poll period; should the thread still run after the wait, it is left to end on its own
  // and its sinks are no longer called. True when it ended within the wait.
  bool Stop(std::chrono::milliseconds wait);
  bool Running() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace kalven
