#include "mouse/dpi_scale.h"

#include <algorithm>

#include "macros/macro_event.h"

namespace kalven {

DpiScale DpiScaleFromInfo(const uint8_t* info) {
  DpiScale s;
  s.sensor = info[9] | (info[10] << 8);
  s.step = info[11];
  s.steps = info[12] | (info[13] << 8);
  s.lowest = info[14] | (info[15] << 8);
  return s;
}

int DpiOfPosition(const DpiScale& s, int p) {
  if (s.sensor == kCoarseStepSensor && p > kCoarseStepFrom)
    return kCoarseStepFrom * s.step + (p - kCoarseStepFrom) * kCoarseStepDpi + s.lowest;
  return p * s.step + s.lowest;
}

int PositionOfDpiText(const DpiScale& s, std::string_view text) {
  long v = ParseDecimalPrefix(text);
  if (v < s.lowest) v = s.lowest;
  // Keeps the arithmetic in range for any text; such a value is far above every sensor.
  v = std::min(v, 1000000L);
  if (s.sensor == kCoarseStepSensor && v > kCoarseEntryFrom)
    return static_cast<int>((v - s.lowest - kCoarseEntryFrom) / kCoarseStepDpi + kCoarseStepFrom);
  // A mouse that reported no step has no positions above 0.
  if (s.step <= 0) return 0;
  return static_cast<int>((v - s.lowest) / s.step);
}

int ClampPosition(const DpiScale& s, int p) {
  if (!s.Known()) return std::max(p, 0);
  return std::clamp(p, 0, s.steps);
}

}  // namespace kalven
