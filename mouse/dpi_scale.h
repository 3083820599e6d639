#pragma once
// How a DPI slider position reads as DPI and back, by the scale the mouse reports in its
// information block.
#include <cstdint>
#include <string_view>

namespace kalven {

// The sensor whose positions above 48 move in 200 DPI steps.
inline constexpr int kCoarseStepSensor = 13093;
inline constexpr int kCoarseStepFrom = 48;
inline constexpr int kCoarseStepDpi = 200;
inline constexpr int kCoarseEntryFrom = 5000;

struct DpiScale {
  int step = 0;    // D, DPI per position
  int steps = 0;   // S, the highest position
  int lowest = 0;  // B, the DPI of position 0
  int sensor = 0;  // K
  bool Known() const { return step > 0 && steps > 0; }
};

// Bytes 9-15 of the information block (34 bytes).
DpiScale DpiScaleFromInfo(const uint8_t* info);
int DpiOfPosition(const DpiScale& scale, int position);
// An empty or non-numeric text reads as 0 and is raised to the lowest DPI.
int PositionOfDpiText(const DpiScale& scale, std::string_view text);
// A position the mouse can take: 0 … S (unchanged while the scale is not known).
int ClampPosition(const DpiScale& scale, int position);

}  // namespace kalven
