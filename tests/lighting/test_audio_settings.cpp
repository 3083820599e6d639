/*
 * Checks how the audio-light settings move between JSON files and the device. SetUp writes a
 * default.json holding a "Device" member. LoadAudioDevice is expected to fall back to that
 * document and rewrite the user file whenever the user file cannot supply a device.
 * StoreAudioDevice must replace only the "Device" member of an existing user document.
 * AudioStyleColourBlock turns the selected style's colour into bytes.
 */
#include "lighting/audio_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "profiles/json_file.h"

namespace kalven {
namespace {

// Each test gets a fresh directory with a user subfolder and a default file whose contents are
// kept in defaults_ for comparison.
class AudioSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the directory after the process id keeps concurrent test processes from sharing
    // files.
    dir_ = std::filesystem::temp_directory_path() / ("kalven-audio-" + std::to_string(::getpid()));
    // Clears anything left by an earlier run with the same id before the folders are created.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "user");
    Json::Value d;
    AudioLightInfo info;
    info.style = 2;
    info.names = {"a", "b", "c", "d"};
    info.colours[2] = {9, 0, 4};
    AudioLightInfoToJson(info, d);
    Json::Value doc;
    doc["Device"] = d;
    // WriteJsonDocument reports success as 0, and the test stops if the default file could not be
    // written.
    ASSERT_EQ(WriteJsonDocument(dir_ / "default.json", doc), 0);
    defaults_ = info;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  AudioLightInfo defaults_;
};

TEST_F(AudioSettingsTest, MissingOrCorruptUserFileIsReplacedByTheDefaults) {
  // Three failing user files: absent (the empty string writes no file), unparsable text, and a
  // null Device member.
  for (const char* content : {"", "{ not json", "{\"Device\": null}"}) {
    const auto user = dir_ / "user" / "AudioFile.json";
    std::filesystem::remove(user);
    if (*content) std::ofstream(user) << content;
    const Json::Value device = LoadAudioDevice(user, dir_ / "default.json");
    EXPECT_EQ(AudioLightInfoFromJson(device), defaults_) << content;
    // Reading the user file back shows the defaults were written to it, not just returned.
    EXPECT_EQ(AudioLightInfoFromJson(ReadJsonDocument(user)["Device"]), defaults_) << content;
  }
}

TEST_F(AudioSettingsTest, StoringReplacesOnlyTheDeviceMemberAndValuesAreKeptInRange) {
  const auto user = dir_ / "user" / "AudioFile.json";
  Json::Value doc;
  doc["Other"] = 5;
  // Out-of-range inputs. The test expects style 17 to come back as 3, red 300 as 9 and green -3 as
  // 0.
  doc["Device"]["AudioLightInfo"]["nAudioStyle"] = 17;
  doc["Device"]["AudioLightInfo"]["nStyleR0"] = 300;
  doc["Device"]["AudioLightInfo"]["nStyleG0"] = -3;
  ASSERT_EQ(WriteJsonDocument(user, doc), 0);
  AudioLightInfo info = AudioLightInfoFromJson(LoadAudioDevice(user, dir_ / "default.json"));
  EXPECT_EQ(info.style, 3);
  EXPECT_EQ(info.colours[0][0], 9);
  EXPECT_EQ(info.colours[0][1], 0);
  info.names[1] = "mine";
  Json::Value device;
  AudioLightInfoToJson(info, device);
  // Stores only the device part, and the "Other" member written earlier must survive in the file.
  ASSERT_EQ(StoreAudioDevice(user, device), 0);
  const Json::Value back = ReadJsonDocument(user);
  EXPECT_EQ(back["Other"].asInt(), 5);
  EXPECT_EQ(AudioLightInfoFromJson(back["Device"]), info);
}

// The block holds colours[style] as three 32-bit little-endian integers. With {9, 0, 3} the green
// 0 is sent as 1, giving bytes 9,0,0,0, 1,0,0,0, 3,0,0,0. Every byte after the first twelve must
// be zero.
TEST(AudioStyleColour, SelectedStyleAsThreeIntegersWithGreenZeroSentAsOne) {
  AudioLightInfo info;
  info.style = 1;
  info.colours[1] = {9, 0, 3};
  const auto block = AudioStyleColourBlock(info);
  const std::array<uint8_t, 12> head = {9, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), block.begin()));
  for (size_t i = 12; i < block.size(); ++i) EXPECT_EQ(block[i], 0) << i;
}

}  // namespace
}  // namespace kalven
