#pragma once
// The RGB mouse pad below its page: a lighting-only product with 15 LEDs and no keys. It keeps
// its lighting in the 21-byte lighting block, streams live colours with command 18 (the base
// stream) and hears its own changes on one notification interface.
#include "devices/lighting_block_model.h"

namespace kalven {

inline constexpr int kMousePadLightCount = 15;

class CKestrovaMousePadModel : public CLightingBlockModel {
 public:
  CKestrovaMousePadModel();
  ~CKestrovaMousePadModel() override;

  CBasicProfiledata& Profile() override { return profile_; }

 private:
  // The pad keeps lighting only: the base profile data object.
  CBasicProfiledata profile_;
};

}  // namespace kalven
