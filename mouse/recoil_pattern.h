#pragma once
// The mouse's recoil patterns: one macro file per gun ("ShootData_<n>.Shoot"), thirty shots
// of six events each, and the memory image the four patterns go to the mouse in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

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
// The pattern file as a document; null when it cannot be read or is no recoil pattern.
Json::Value ReadRecoilPattern(const std::filesystem::path& path);

// Shot b of a pattern; nullopt when b is outside 0-29 or the document is no pattern.
std::optional<RecoilShot> ShotOf(const Json::Value& pattern, int shot);
// Writes the six events of shot b as the recoil layout has them; false when b is outside
// 0-29 or the document is no pattern (nothing changed then).
bool SetShot(Json::Value& pattern, int shot, const RecoilShot& value);

// Copies `from` byte for byte over `to`; false when it could not.
bool CopyFileOver(const std::filesystem::path& from, const std::filesystem::path& to);

// The image of the four patterns of `folder` in gun order; a pattern that cannot be read
// counts as zero events.
std::vector<uint8_t> BuildRecoilImage(const std::filesystem::path& folder);

}  // namespace kalven
