/*
 * Asks the update server about each product row and turns the answers into list items.
 * UpdateTargetTable builds the rows, and BuildUpdateQueryKey and CheckForUpdate send one POST per
 * row. ParseUpdateAnswer reads the JSON reply, and ResolveUpdateAnswer turns it into what the list
 * shows. OverallUpdateStatus folds the item states into one page status, and the date file records
 * when a check last produced an answer. CUpdateCheckThread runs that sequence on a worker thread
 * and shares a Shared block with it, whose lock and sinksOpen flag let Stop cut off the callbacks
 * even when the thread outlives the wait.
 */
#include "update/update_check.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>

#include "devices/device_table.h"
#include "platform/event.h"
#include "platform/folders.h"
#include "platform/trace.h"
#include "profiles/json_file.h"
#include "update/http_client.h"

#include <pwd.h>
#include <unistd.h>

namespace kalven {
namespace {

namespace fs = std::filesystem;

// One constant row of the product table; kinds holds up to two device kinds, and 0 marks an unused
// slot.
struct TargetRow {
  int hexVersionFlag;
  int keyNumber;
  const char* vendorCode;
  const char* chipCode;
  const char* typeCode;
  const char* displayName;
  uint16_t kinds[2];
};

// This order is the list order: UpdateTargetTable keeps it, and list indexes follow it.
constexpr TargetRow kTargetRows[] = {
    {1, 1, "KALVEN", "KV3395", "MOUSE", "KALVEN Mouse", {kKindMouseCable, kKindMouseReceiver}},
    {1, 1, "KALVEN", "KV6020", "KEYBOARD", "KALVEN Keyboard", {kKindKeyboardCable, kKindKeyboardReceiver}},
    {2, 1, "KALVEN", "KV1150", "MOUSEPAD", "KALVEN Mouse Pad", {kKindMousePad, 0}},
    {0, 1, "KALVEN", kApplicationChipCode, "ENGINE", "KALVEN Engine", {0, 0}},
};

// The name a not-yet-answered program row is listed under.

std::string Printf(const char* format, long long value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string VersionTextOf(const UpdateTarget& target, int version) {
  // A hex row prints at least four lowercase hex digits, so 258 gives "V0102"; a decimal row
  // prints 258 as "V258".
  return target.hexVersionFlag != 0 ? Printf("V%04llx", static_cast<unsigned>(version)) : Printf("V%lld", version);
}

// A version value of the answer: a string as written, a number in decimal digits.
std::string VersionFieldText(const Json::Value& v) {
  if (v.isString()) return v.asString();
  // Only strings and integers count; a float, null or missing member gives an empty text, which
  // ParseVersionNumber reads as 0.
  if (v.isIntegral()) return v.isUInt64() ? std::to_string(v.asUInt64()) : std::to_string(v.asInt64());
  return {};
}

// The text as a number in the base; 0 when it is not one. Values past 32 bits saturate, so
// a huge version still compares as newer and never wraps to an older one.
int64_t ParseVersionNumber(std::string_view text, int base) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The size test leaves a bare "0x" intact, so it parses as the digit 0 rather than as empty
  // text.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Text that does not start with a digit (empty, a sign or a letter) is no number; characters
  // after the digits are ignored, so "12ab" in base 10 gives 12.
  if (end == text.data()) return 0;
  // Example: "FFFFFFFF" in base 16 is 4294967295, above the limit, so 2147483647 is returned.
  if (ec == std::errc::result_out_of_range || value > 0x7FFFFFFFull) return 0x7FFFFFFF;
  return static_cast<int64_t>(value);
}

// HOME comes first, then the current user's password database entry, then the temporary folder as
// a last resort.
fs::path HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::temp_directory_path();
}

}  // namespace

std::vector<UpdateTarget> UpdateTargetTable(std::string_view displayVersion) {
  std::vector<UpdateTarget> out;
  for (const TargetRow& r : kTargetRows) {
    UpdateTarget t;
    t.hexVersionFlag = r.hexVersionFlag;
    t.keyNumber = r.keyNumber;
    t.vendorCode = r.vendorCode;
    t.chipCode = r.chipCode;
    t.typeCode = r.typeCode;
    t.displayName = r.displayName;
    // Zero slots are dropped, so the program row ends with no device kinds.
    for (uint16_t k : r.kinds)
      if (k != 0) t.deviceKinds.push_back(k);
    if (t.IsApplication()) {
      t.versionName = "V" + std::string(displayVersion);
      // Only the program row gets a version here; device rows keep 0, and with 0 their query key
      // is "NULL".
      t.currentVersion = DisplayVersionNumber(displayVersion);
    }
    out.push_back(std::move(t));
  }
  return out;
}

int DisplayVersionNumber(std::string_view displayVersion) {
  std::string digits;
  for (char c : displayVersion) {
    if (c == '.') continue;
    // Any character other than a digit or a dot makes the whole text unusable, so "1.2-beta" gives
    // 0; "..." leaves no digits and also gives 0.
    if (c < '0' || c > '9') return 0;
    digits += c;
  }
  if (digits.empty()) return 0;
  return static_cast<int>(ParseVersionNumber(digits, 10));
}

std::string BuildUpdateQueryKey(const UpdateTarget& target) {
  // In the other branch, the mouse row with a known version gives "KALVEN_1_KV3395_MOUSE_1".
  if (target.currentVersion == 0) return "NULL";
  return target.vendorCode + "_" + std::to_string(target.hexVersionFlag) + "_" + target.chipCode + "_" +
         target.typeCode + "_" + std::to_string(target.keyNumber);
}

std::string CurrentVersionText(const UpdateTarget& target) {
  // The table leaves versionName empty on decimal device rows, so their text is empty unless
  // versionName has been set.
  return target.hexVersionFlag != 0 ? VersionTextOf(target, target.currentVersion) : target.versionName;
}

fs::path UpdateDownloadFolder() {
  fs::path base;
  // A relative XDG_CACHE_HOME is ignored; without a usable one, HOME/.cache is the base.
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c && *c && fs::path(c).is_absolute()) base = c;
  else base = HomeFolder() / ".cache";
  return base / "KALVEN Engine" / "UpdateData";
}

fs::path UpdateDownloadFile(const fs::path& folder, std::string_view name) {
  // The name comes from the server or a table: it may only name a file directly in the folder.
  if (!IsSafeFileBase(name)) {
    // A rejected name yields an empty path, and the folder is not created.
    TraceF("update: \"%.*s\" cannot name a download file", static_cast<int>(name.size()), name.data());
    return {};
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A folder that cannot be created is only traced; the path is still returned.
  if (ec) TraceF("update: the folder %s cannot be created: %s", folder.string().c_str(), ec.message().c_str());
  return SafeFilePath(folder, name, ".exe");
}

UpdateAnswer CheckForUpdate(const UpdateServer& server, const std::string& queryKey, int currentVersion,
                            int hexVersionFlag, const UpdateCancelCheck& cancel) {
  UpdateAnswer answer;
  const bool hex = hexVersionFlag != 0;
  std::string base = server.baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // A base made only of slashes also counts as empty: no request is sent, and the name is the
  // marker that ResolveUpdateAnswer treats as unreachable.
  if (base.empty()) {
    answer.name = kNoLinkServerName;
    return answer;
  }
  const std::string url = base + "/api/" + "updates";

  std::string key = queryKey;
  // The key is percent-encoded for the form body; if curl_easy_escape fails, the raw key is sent.
  if (char* escaped = curl_easy_escape(nullptr, queryKey.c_str(), static_cast<int>(queryKey.size()))) {
    key = escaped;
    curl_free(escaped);
  }
  // Hex rows send the version in lowercase hex without a prefix, so 258 becomes "version=102";
  // decimal rows send "version=258".
  std::string body = "app_key=" + key + (hex ? Printf("&version=%llx", static_cast<unsigned>(currentVersion))
                                             : Printf("&version=%lld", currentVersion));
  // The server expects the terminating zero byte as part of the body.
  const size_t bodyLength = body.size() + 1;

  // The shared client settings are reset before the CA file is set, so nothing from an earlier
  // request carries over and the reset cannot wipe the new CA file.
  ResetHttpClientSettings();
  CurrentHttpClientSettings().caFile = server.caFile;
  std::vector<char> buffer(kUpdateAnswerBufferSize, '\0');
  const int n = SendHttpRequest("POST", url, body.c_str(), bodyLength, buffer.data(), buffer.size(), false, cancel);
  // With no bytes received, the name is whatever text the client left at the start of the
  // zero-filled buffer; an untouched buffer gives an empty name.
  if (n <= 0) {
    answer.name = buffer.data();
    return answer;
  }
  // A cut answer returns the default answer with an empty name, which ResolveUpdateAnswer turns
  // into "no information".
  if (GetHttpLastError() == kHttpErrorResponseTooLarge) {
    Trace("update: an answer that does not fit its buffer is not used");
    return answer;
  }
  // Only the n bytes received are parsed, not the buffer up to its first zero.
  return ParseUpdateAnswer(std::string_view(buffer.data(), static_cast<size_t>(n)), queryKey, currentVersion,
                           hexVersionFlag);
}

UpdateAnswer ParseUpdateAnswer(std::string_view text, const std::string& queryKey, int currentVersion,
                               int hexVersionFlag) {
  UpdateAnswer answer;
  const bool hex = hexVersionFlag != 0;
  const Json::Value root = ParseJsonText(text);
  if (!root.isObject()) {
    TraceF("update: the answer for %s is not a JSON object", queryKey.c_str());
    return answer;
  }
  answer.name = JsonText(root["name"]);
  answer.downloadAddress = JsonText(root["path"]);
  answer.versionName = JsonText(root["version_name"]);
  const std::string version = VersionFieldText(root["version"]);
  answer.serverVersionText = "V" + version;
  answer.deviceId = JsonInt(root["device_id"]);
  // The server's version is read in the row's base, so "0103" on a hex row is 259.
  const int64_t serverVersion = ParseVersionNumber(version, hex ? 16 : 10);
  answer.currentVersionText = hex ? Printf("V%04llx", static_cast<unsigned>(currentVersion))
                                  : Printf("V%lld", currentVersion);
  // Decimal rows show the server's version_name instead of "V" plus the raw version.
  if (!hex) answer.serverVersionText = answer.versionName;
  // Only a strictly greater server version asks for an update: current 258 with server 259 gives
  // kUpdateNeeded, and equal versions give kUpdateUpToDate.
  answer.state = serverVersion > static_cast<int64_t>(currentVersion) ? kUpdateNeeded : kUpdateUpToDate;
  return answer;
}

UpdateAnswer InitialUpdateAnswer(const UpdateTarget& target, int listIndex) {
  UpdateAnswer a;
  a.name = target.IsApplication() ? kApplicationItemName : target.displayName;
  a.currentVersionText = CurrentVersionText(target);
  a.state = kUpdateChecking;
  a.listIndex = listIndex;
  return a;
}

UpdateAnswer ResolveUpdateAnswer(const UpdateTarget& target, UpdateAnswer answer, int listIndex,
                                 const fs::path& downloadFolder, bool* unreachable) {
  // The marker is cleared before the empty test below, so an unreachable answer takes the same
  // path as an empty one and only the state differs.
  const bool failed = answer.name == kNoLinkServerName;
  if (unreachable) *unreachable = failed;
  if (failed) answer.name.clear();
  // Both cases rebuild the item from the target and drop whatever else the answer held, then
  // overwrite the checking state.
  if (answer.name.empty()) {
    // Without an answer the product's state is not known: it is not "up to date".
    answer = InitialUpdateAnswer(target, listIndex);
    answer.state = failed ? kUpdateUnreachable : kUpdateNoInformation;
  } else {
    // The server's name is replaced by the row's display name; for the program row, the
    // empty-answer branch keeps the protocol name "AP" instead.
    answer.name = target.displayName;
    answer.listIndex = listIndex;
    // A decimal row shows its version by name, as it was listed before the answer came.
    if (target.hexVersionFlag == 0 && !target.versionName.empty()) answer.currentVersionText = target.versionName;
  }
  // The file is formed from the final name, so it is empty whenever UpdateDownloadFile rejects
  // that name.
  answer.downloadFile = UpdateDownloadFile(downloadFolder, answer.name);
  return answer;
}

// True for states 1 to 6 and 8; 0, 7 and the list-only states 9 to 11 are not offered.
bool IsOfferedState(int state) { return state >= kUpdateNeeded && state <= kUpdateFailed && state != kUpdateUpToDate; }

int OverallUpdateStatus(const std::vector<int>& itemStates, int unreachable) {
  for (int s : itemStates)
    if (IsOfferedState(s)) return kUpdateStatusAvailable;
  // This runs after the offered test, so an offered item wins even when others were unreachable;
  // four items with unreachable 4 give kUpdateStatusUnreachable. An empty list skips this test and
  // ends as up to date.
  if (!itemStates.empty() && unreachable >= static_cast<int>(itemStates.size())) return kUpdateStatusUnreachable;
  // "Up to date" only when the server said so of every item.
  for (int s : itemStates)
    if (s != kUpdateUpToDate && s != kUpdateNotApplicable) return kUpdateStatusNoServer;
  // Reached only when every state is 7 or 0; a single 10 among 7s gives kUpdateStatusNoServer
  // instead.
  return kUpdateStatusUpToDate;
}

std::string UpdateDateText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r is used because this also runs on the worker thread.
  localtime_r(&t, &local);
  char text[32];
  // Month and day are not zero-padded.
  std::snprintf(text, sizeof text, "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

std::string ReadLastUpdateDate(const fs::path& file) {
  const Json::Value root = ReadJsonDocument(file);
  return JsonText(JsonMember(JsonMember(root, "updatelasttime"), "value"));
}

bool WriteLastUpdateDate(const fs::path& file, const std::string& date) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  Json::Value root(Json::objectValue);
  root["updatelasttime"]["value"] = date;
  if (WriteJsonDocument(file, root) != 0) {
    TraceF("update: %s cannot be written", file.string().c_str());
    return false;
  }
  return true;
}

std::string EnsureLastUpdateDate(const fs::path& file) {
  std::string date = ReadLastUpdateDate(file);
  if (date.empty()) {
    date = UpdateDateText(std::chrono::system_clock::now());
    // The write result is not checked, so today's date is returned even when it could not be
    // stored.
    WriteLastUpdateDate(file, date);
  }
  return date;
}

// ---- the thread ------------------------------------------------------------------------

struct CUpdateCheckThread::Shared {
  // Owned jointly by the object and its thread, so it stays valid for a detached thread after Stop
  // drops the object's reference.
  CEvent stop{true};
  CEvent finished{true};
  std::mutex sinkLock;
  bool sinksOpen = true;
  ItemSink onItem;
  DoneSink onDone;
};

bool CUpdateCheckThread::Start(std::vector<UpdateTarget> targets, UpdateServer server, fs::path dateFile,
                               fs::path downloadFolder, ItemSink onItem, DoneSink onDone) {
  // A second Start while a pass is running is refused.
  if (Running()) return false;
  // Joins a thread that has finished but is still joinable, so thread_ can be reassigned;
  // assigning to a joinable std::thread would call std::terminate.
  Stop(std::chrono::milliseconds(500));
  auto shared = std::make_shared<Shared>();
  shared->onItem = std::move(onItem);
  shared->onDone = std::move(onDone);
  shared_ = shared;
  // The targets, server and paths are moved into the thread, which works only on its own copies.
  thread_ = std::thread([shared, targets = std::move(targets), server = std::move(server),
                         dateFile = std::move(dateFile), downloadFolder = std::move(downloadFolder)] {
    Trace("更新线程开始");
    int unreachable = 0;
    // The request can poll this to abort once Stop sets the stop event.
    const UpdateCancelCheck cancel = [&shared] { return shared->stop.IsSet(); };
    for (size_t i = 0; i < targets.size() && !shared->stop.IsSet(); ++i) {
      const UpdateTarget& target = targets[i];
      UpdateAnswer answer = CheckForUpdate(server, BuildUpdateQueryKey(target), target.currentVersion,
                                           target.hexVersionFlag, cancel);
      // An answer that arrives after the stop is dropped, not reported.
      if (shared->stop.IsSet()) break;
      bool failed = false;
      answer = ResolveUpdateAnswer(target, std::move(answer), static_cast<int>(i), downloadFolder, &failed);
      if (failed) ++unreachable;
      const std::string date = UpdateDateText(std::chrono::system_clock::now());
      // The date file is rewritten after every answer, whether the server was reachable or not.
      WriteLastUpdateDate(dateFile, date);
      // The item sink runs while the lock is held, so Stop cannot close the sinks in the middle of
      // a call; it waits for the call to return.
      std::lock_guard<std::mutex> g(shared->sinkLock);
      if (shared->sinksOpen && shared->onItem) shared->onItem(i, answer, date);
    }
    {
      std::lock_guard<std::mutex> g(shared->sinkLock);
      // The done sink runs only for a pass that was not stopped.
      if (!shared->stop.IsSet() && shared->sinksOpen && shared->onDone) shared->onDone(unreachable);
    }
    Trace("更新线程结束");
    // Set last, after both sinks, so Running turns false only when the thread has no more
    // callbacks to make.
    shared->finished.Set();
  });
  return true;
}

bool CUpdateCheckThread::Stop(std::chrono::milliseconds wait) {
  if (!thread_.joinable()) return true;
  shared_->stop.Set();
  const bool ended = shared_->finished.Wait(wait);
  {
    // Taking the lock waits for any sink call in progress; after this, no sink runs even if the
    // thread goes on.
    std::lock_guard<std::mutex> g(shared_->sinkLock);
    shared_->sinksOpen = false;
  }
  if (ended) {
    thread_.join();
  } else {
    Trace("更新线程未按时退出：留它自行结束");
    thread_.detach();
  }
  // Dropping the reference is enough, because a detached thread keeps its own.
  shared_.reset();
  return ended;
}

// False once the thread has set finished, even before it is joined.
bool CUpdateCheckThread::Running() const { return shared_ && thread_.joinable() && !shared_->finished.IsSet(); }

}  // namespace kalven
