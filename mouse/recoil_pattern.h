#pragma once
// The mouse's recoil patterns: one macro file per gun ("ShootData_<n>.Shoot"), thirty shots
// of six events each, and the memory image the four patterns go to the mouse in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "platform/safe_file.h"

namespace kalven {

inline constexpr int kRecoilGunCount = 4;
inline constexpr int kRecoilShotCount = 30;
inline constexpr int kEventsPerShot = 6;
inline constexpr int kRecoilEventCount = kRecoilShotCount * kEventsPerShot;  // 180
inline constexpr int kShotClickDelay = 10;
inline constexpr int kShotMoveDelay = 5;

// What one shot does: a click, then a horizontal and a vertical move, then its delay.
struct RecoilShot {
  bool left = false;  // horizontal direction; false = right
  int horizontal = 0;
  bool up = false;  // vertical direction; false = down
  int vertical = 0;
  int delay = 0;
  friend bool operator==(const RecoilShot&, const RecoilShot&) = default;
};

std::filesystem::path RecoilPatternPath(const std::filesystem::path& folder, int gun);

// A document with an "Events" array of exactly 180 event objects, each with "Action" "down"
// or "up": anything else (truncated, too long, another file) is no recoil pattern.
bool IsRecoilPattern(const Json::Value& document);
// The pattern file as a document; null when it cannot be read or is no recoil pattern. A link
// as the file's name is followed only for a path the user named.
Json::Value ReadRecoilPattern(const std::filesystem::path& path, FileLinks links = FileLinks::kRefuse);

// Shot b of a pattern; nullopt when b is outside 0-29 or the document is no pattern.
std::optional<RecoilShot> ShotOf(const Json::Value& pattern, int shot);
// Writes the six events of shot b as the recoil layout has them; false when b is outside
// 0-29 or the document is no pattern (nothing changed then).
bool SetShot(Json::Value& pattern, int shot, const RecoilShot& value);

// Copies the pattern file `from` byte for byte over `to` (through WriteFileAtomically: never
// through a link or onto anything but a regular file of this user); false when it could not.
// A link as the source's name is followed only when fromLinks says so.
bool CopyFileOver(const std::filesystem::path& from, const std::filesystem::path& to,
                  FileLinks fromLinks = FileLinks::kRefuse);

// Stores the user's pattern file `from` (a link the user named is followed) byte for byte as
// `to` when it is a recoil pattern; false, with `to` unchanged, otherwise.
bool ImportRecoilPattern(const std::filesystem::path& from, const std::filesystem::path& to);

// The image of the four patterns of `folder` in gun order; a pattern that cannot be read
// counts as zero events.
std::vector<uint8_t> BuildRecoilImage(const std::filesystem::path& folder);

}  // namespace kalven
