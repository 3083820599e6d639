#pragma once
// A test's own virtual headset sound card: a temporary folder with an ALSA configuration
// that adds the card (the real control plugin) to the system's, its state file, and the
// audio library's state folder. The test process points ALSA_CONFIG_PATH and XDG_STATE_HOME
// there for as long as the fixture lives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kalven::testing {

inline constexpr const char* kCardName = "kalven_headset";
inline constexpr uint16_t kHeadsetVendor = 0x4b56;
inline constexpr uint16_t kHeadsetProduct = 0x4801;

class VirtualCardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Rewrites the configuration: with the card (of that USB identifier) or without one.
  void WriteConfig(bool withCard, const std::string& usbId = "4b56:4801");
  void WriteBrokenConfig();

  // The card's control values, read and written through alsa-lib as any program would.
  std::vector<long> CardValues(const std::string& control);
  void SetCardValues(const std::string& control, const std::vector<long>& values);

  std::filesystem::path folder_;
  std::string savedAlsaPath_, savedStateHome_;
  bool hadAlsaPath_ = false, hadStateHome_ = false;
};

}  // namespace kalven::testing
