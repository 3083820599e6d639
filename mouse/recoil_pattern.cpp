/*
 * Reads, checks, edits and packs the per-gun recoil pattern files, which are JSON macro documents.
 * Each function that takes a pattern checks it with IsRecoilPattern first, so ShotOf, SetShot and
 * the encoder only see 180 down/up events. Files are read with a 256 KiB cap and written through
 * WriteFileAtomically. BuildRecoilImage encodes each gun's events and packs them with
 * BuildEventImage.
 */
#include "mouse/recoil_pattern.h"

#include <algorithm>

#include "macros/macro_event.h"
#include "mouse/event_image.h"
#include "platform/safe_file.h"
#include "platform/trace.h"
#include "profiles/json_file.h"

namespace kalven {
namespace {

constexpr int kLeftButton = 1;
constexpr int kClickType = 1;
// A file larger than this is no pattern: 180 events take some 15 KiB as the program writes them.
constexpr std::uintmax_t kLargestPatternFile = 256 * 1024;

// Anything but "down", including a missing Action, reads as false, which means right or down.
bool IsDown(const Json::Value& event) { return JsonText(event["Action"]) == "down"; }

// Text goes through ParseDecimalPrefix. A number is clamped to the int range first, so 5000000000
// reads as INT32_MAX.
int IntOf(const Json::Value& v) {
  if (v.isString()) return static_cast<int>(ParseDecimalPrefix(v.asString()));
  return static_cast<int>(std::clamp<int64_t>(JsonInt(v), INT32_MIN, INT32_MAX));
}

}  // namespace

std::filesystem::path RecoilPatternPath(const std::filesystem::path& folder, int gun) {
  // For example, gun 2 gives folder/ShootData_2.Shoot.
  return folder / ("ShootData_" + std::to_string(gun) + ".Shoot");
}

bool IsRecoilPattern(const Json::Value& document) {
  if (!document.isObject()) return false;
  const Json::Value& events = document["Events"];
  // The count must be exactly 180, so 179 or 181 events fail.
  if (!events.isArray() || events.size() != static_cast<Json::ArrayIndex>(kRecoilEventCount)) return false;
  for (const Json::Value& e : events) {
    if (!e.isObject()) return false;
    const std::string action = JsonText(e["Action"]);
    if (action != "down" && action != "up") return false;
  }
  return true;
}

Json::Value ReadRecoilPattern(const std::filesystem::path& path, FileLinks links) {
  const FileReadResult read = ReadRegularFile(path, kLargestPatternFile, links);
  if (!read.Ok()) return Json::Value();
  Json::Value doc = ParseJsonText(read.bytes);
  return IsRecoilPattern(doc) ? doc : Json::Value();
}

std::optional<RecoilShot> ShotOf(const Json::Value& pattern, int shot) {
  if (shot < 0 || shot >= kRecoilShotCount || !IsRecoilPattern(pattern)) return std::nullopt;
  const Json::Value& events = pattern["Events"];
  // Shot 3 occupies events 18-23. Its horizontal move is event 20 and its vertical move is event
  // 21.
  const auto at = static_cast<Json::ArrayIndex>(kEventsPerShot * shot);
  const Json::Value& h = events[at + 2];
  const Json::Value& v = events[at + 3];
  RecoilShot s;
  s.left = IsDown(h);
  s.horizontal = IntOf(h["Button"]);
  s.up = IsDown(v);
  s.vertical = IntOf(v["Button"]);
  // The shot's delay is the one on its vertical move event, where SetShot writes it.
  s.delay = IntOf(v["Delay"]);
  return s;
}

bool SetShot(Json::Value& pattern, int shot, const RecoilShot& value) {
  if (shot < 0 || shot >= kRecoilShotCount || !IsRecoilPattern(pattern)) return false;
  Json::Value& events = pattern["Events"];
  const auto at = static_cast<Json::ArrayIndex>(kEventsPerShot * shot);
  // Distances and delays are bytes and words on the device.
  const int h = std::clamp(value.horizontal, 0, 255);
  const int v = std::clamp(value.vertical, 0, 255);
  const unsigned delay = static_cast<unsigned>(std::clamp(value.delay, 0, 0xFFFF));
  // A shot is a left press and release, then the two moves whose down/up flag carries the
  // direction, then two zero moves in the same directions. ShotOf reads back only events 2 and 3.
  events[at] = MakeMacroEvent(true, kLeftButton, kClickType, kShotClickDelay);
  events[at + 1] = MakeMacroEvent(false, kLeftButton, kClickType, 0);
  events[at + 2] = MakeMacroEvent(value.left, h, kMacroMoveHorizontal, kShotMoveDelay);
  events[at + 3] = MakeMacroEvent(value.up, v, kMacroMoveVertical, delay);
  events[at + 4] = MakeMacroEvent(value.left, 0, kMacroMoveHorizontal, 0);
  events[at + 5] = MakeMacroEvent(value.up, 0, kMacroMoveVertical, 0);
  return true;
}

bool CopyFileOver(const std::filesystem::path& from, const std::filesystem::path& to, FileLinks fromLinks) {
  std::error_code ec;
  // Copying a file onto itself succeeds without reading it. With the error_code form, any error,
  // such as a missing `to`, leaves the result false instead of throwing.
  if (std::filesystem::equivalent(from, to, ec)) return true;
  const FileReadResult read = ReadRegularFile(from, kLargestPatternFile, fromLinks);
  if (!read.Ok()) {
    WarnF("copy %s -> %s failed: %s %s", from.string().c_str(), to.string().c_str(), from.string().c_str(),
           read.reason.c_str());
    return false;
  }
  const FileWriteResult written = WriteFileAtomically(to, read.bytes);
  if (!written.Ok()) WarnF("copy %s -> %s failed: %s", from.string().c_str(), to.string().c_str(), written.reason.c_str());
  return written.Ok();
}

bool ImportRecoilPattern(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Read once: the bytes checked are the bytes stored, whatever happens to the file meanwhile.
  const FileReadResult read = ReadRegularFile(from, kLargestPatternFile, FileLinks::kFollow);
  // A failed read and a wrong shape are logged differently, because a reason string exists only
  // for a failed read.
  if (!read.Ok() || !IsRecoilPattern(ParseJsonText(read.bytes))) {
    TraceF("not a recoil pattern, not imported: %s %s", from.string().c_str(),
           read.Ok() ? "holds something else" : read.reason.c_str());
    return false;
  }
  const FileWriteResult written = WriteFileAtomically(to, read.bytes);
  if (!written.Ok()) TraceF("recoil pattern not imported: %s", written.reason.c_str());
  return written.Ok();
}

std::vector<uint8_t> BuildRecoilImage(const std::filesystem::path& folder) {
  std::vector<std::vector<uint8_t>> entries;
  for (int gun = 0; gun < kRecoilGunCount; ++gun) {
    // This read uses the default FileLinks::kRefuse, so a link named as the pattern file is not
    // followed.
    const Json::Value pattern = ReadRecoilPattern(RecoilPatternPath(folder, gun));
    if (pattern.isNull()) TraceF("recoil pattern %d not readable: sent without events", gun);
    // An unreadable pattern becomes an empty entry, which the image stores with an event count of
    // 0.
    entries.push_back(pattern.isNull() ? std::vector<uint8_t>{} : EncodeMacroEvents(pattern["Events"]));
  }
  // Entry i of the image is gun i.
  return BuildEventImage(entries);
}

}  // namespace kalven
