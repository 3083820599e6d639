// DPI scale, memory images, recoil pattern files and the mouse's lighting frames.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "lighting/effects/led_frames.h"
#include "mouse/dpi_scale.h"
#include "mouse/event_image.h"
#include "mouse/mouse_effects.h"
#include "mouse/recoil_pattern.h"
#include "profiles/json_file.h"

namespace kalven {
namespace {

// The expected values fit 100 + position × 50 on the ordinary scale (31 gives 1650) and 200 +
// position × 100 on the coarse one up to 48 (5000), while position 49 jumps to 5200.
TEST(DpiScale, PositionsAndEntries) {
  const DpiScale ordinary{50, 518, 100, 0x0310};
  const DpiScale coarse{100, 80, 200, kCoarseStepSensor};
  struct Case {
    DpiScale scale;
    int position;
    int dpi;
  };
  for (const Case& c : {Case{ordinary, 0, 100}, Case{ordinary, 31, 1650}, Case{coarse, 48, 5000}, Case{coarse, 49, 5200}})
    EXPECT_EQ(DpiOfPosition(c.scale, c.position), c.dpi) << c.position;
  struct Entry {
    DpiScale scale;
    const char* text;
    int position;
  };
  // 1675 lies halfway between positions 31 (1650) and 32 (1700) and is expected at 31; 50, below
  // the lowest value, and empty or non-numeric text all give 0; on the coarse scale 5400 is
  // expected at 49, the same position as 5200.
  for (const Entry& e : {Entry{ordinary, "1675", 31}, Entry{ordinary, "50", 0}, Entry{ordinary, "", 0},
                         Entry{ordinary, "abc", 0}, Entry{coarse, "5000", 48}, Entry{coarse, "5400", 49}})
    EXPECT_EQ(PositionOfDpiText(e.scale, e.text), e.position) << e.text;
  // A mouse that reported no step must not divide by it.
  EXPECT_EQ(PositionOfDpiText(DpiScale{0, 0, 100, 0}, "800"), 0);
  // Clamping keeps positions within 0 to 518 on the ordinary scale, at both ends.
  EXPECT_EQ(ClampPosition(ordinary, 9000), 518);
  EXPECT_EQ(ClampPosition(ordinary, -3), 0);
}

TEST(EventImage, LayoutOfTwoEntries) {
  const std::vector<uint8_t> three(12, 0x11), five(20, 0x22);
  // For entries of 12 and 20 bytes the expected image is 60 bytes. Byte 2 holds the total and byte
  // 4 the entry count, and 16-bit entry offsets start at 16 (20 and 36). Each entry has a 4-byte
  // head whose first byte is its length in 4-byte units (12 / 4 = 3, 20 / 4 = 5), so 20 + 4 + 12 =
  // 36 and 36 + 4 + 20 = 60.
  const std::vector<uint8_t> image = BuildEventImage({three, five});
  ASSERT_EQ(image.size(), 60u);
  EXPECT_EQ(image[0], 0xAA);
  EXPECT_EQ(image[1], 0x55);
  EXPECT_EQ(image[2], 60);
  EXPECT_EQ(image[4], 2);
  EXPECT_EQ(image[16], 20);
  EXPECT_EQ(image[18], 36);
  EXPECT_EQ(image[20], 3);
  EXPECT_EQ(image[24], 0x11);
  EXPECT_EQ(image[36], 5);
  EXPECT_EQ(image[40], 0x22);
  EXPECT_EQ(image[59], 0x22);
}

// Each test gets a folder named after the process id, cleared before use and removed after;
// Defaults points at the source tree's DefaultData, which these tests only read.
class RecoilFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kalven-recoil-" + std::to_string(::getpid()));
    // Removing first clears what an earlier run with the same process id left behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path Defaults() const { return std::filesystem::path(KALVEN_SOURCE_DIR) / "DefaultData"; }
  std::filesystem::path dir_;
};

TEST_F(RecoilFiles, StoringAShotWritesItsSixEvents) {
  Json::Value pattern = ReadRecoilPattern(RecoilPatternPath(Defaults(), 0));
  ASSERT_FALSE(pattern.isNull());
  // Shot 3 spans events 18 to 23 (3 × 6); the expectations put the shot's values into events 20
  // and 21, with delays stored as text, while 18 and 19 keep their down and up.
  ASSERT_TRUE(SetShot(pattern, 3, RecoilShot{true, 12, false, 5, 90}));
  const Json::Value& e = pattern["Events"];
  EXPECT_EQ(e[20]["Action"].asString(), "down");
  EXPECT_EQ(e[20]["Button"].asInt(), 12);
  EXPECT_EQ(e[20]["Delay"].asString(), "5");
  EXPECT_EQ(e[20]["Type"].asInt(), 4);
  EXPECT_EQ(e[21]["Action"].asString(), "up");
  EXPECT_EQ(e[21]["Button"].asInt(), 5);
  EXPECT_EQ(e[21]["Delay"].asString(), "90");
  EXPECT_EQ(e[21]["Type"].asInt(), 5);
  EXPECT_EQ(e[18]["Action"].asString(), "down");
  EXPECT_EQ(e[19]["Action"].asString(), "up");
  EXPECT_EQ(ShotOf(pattern, 3), (RecoilShot{true, 12, false, 5, 90}));
  // Shot 30 is past the last of the 30 shots (0 to 29): reading it gives nothing and writing it is
  // refused.
  EXPECT_FALSE(ShotOf(pattern, 30));
  EXPECT_FALSE(SetShot(pattern, 30, RecoilShot{}));
}

TEST_F(RecoilFiles, OnlyWholePatternsAreTaken) {
  Json::Value pattern = ReadRecoilPattern(RecoilPatternPath(Defaults(), 1));
  ASSERT_FALSE(pattern.isNull());
  Json::Value truncated = pattern;
  // Only exactly 180 events pass: 179 and 181 are refused, as are a plain string and an empty
  // object.
  truncated["Events"].resize(179);
  Json::Value longer = pattern;
  longer["Events"].append(pattern["Events"][0]);
  for (const Json::Value& bad : {truncated, longer, Json::Value("text"), Json::Value(Json::objectValue)})
    EXPECT_FALSE(IsRecoilPattern(bad));
  const std::filesystem::path garbage = dir_ / "garbage.Shoot";
  // An unparsable file reads as a null value.
  std::ofstream(garbage) << "{ not json";
  EXPECT_TRUE(ReadRecoilPattern(garbage).isNull());
}

TEST_F(RecoilFiles, ImageHasFourEntriesAlsoWithFilesMissing) {
  // Only pattern 2 exists in the folder; the other three are missing yet still get an entry of
  // zero events, so the size equals that for counts 0, 0, 180, 0.
  ASSERT_TRUE(CopyFileOver(RecoilPatternPath(Defaults(), 2), RecoilPatternPath(dir_, 2)));
  const std::vector<uint8_t> image = BuildRecoilImage(dir_);
  ASSERT_EQ(image.size(), EventImageSize({0, 0, 180, 0}));
  EXPECT_EQ(image[4], 4);
  // Entry 2's offset sits at 16 + 2 × 2 in the little-endian table, and its head reads 180 as a
  // 16-bit value; missing entry 0 has count 0.
  const size_t third = image[16 + 4] | (image[16 + 5] << 8);
  EXPECT_EQ(image[third] | (image[third + 1] << 8), 180);
  const size_t first = image[16] | (image[17] << 8);
  EXPECT_EQ(image[first], 0);
}

// Restoring, resetting and importing a pattern write a new file: a link planted at the
// pattern's name is neither written through nor followed to create its target, and a FIFO
// offered for import is refused without waiting for a writer.
TEST_F(RecoilFiles, PatternCopiesNeverGoThroughLinks) {
  namespace fs = std::filesystem;
  const fs::path source = RecoilPatternPath(Defaults(), 1);
  const fs::path victim = dir_ / "ProfileList.ini";
  std::ofstream(victim) << "[list]";
  const fs::path linked = RecoilPatternPath(dir_, 0);
  fs::create_symlink(victim, linked);
  // A link at the destination makes the copy fail and stays a link; the file it points at keeps
  // its text, as checked below.
  EXPECT_FALSE(CopyFileOver(source, linked));
  EXPECT_TRUE(fs::is_symlink(linked));
  const fs::path dangling = RecoilPatternPath(dir_, 2);
  // A dangling link must not lead the copy to create the file it names.
  fs::create_symlink(dir_ / "INJECTED.Json", dangling);
  EXPECT_FALSE(CopyFileOver(source, dangling));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "INJECTED.Json")));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[list]");

  // The pattern stored by an import is the one that was checked.
  const fs::path fifo = dir_ / "offered.Shoot";
  // The FIFO has no writer, so an import that opened it blocking would wait for ever; it is
  // expected to fail and create nothing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ImportRecoilPattern(fifo, RecoilPatternPath(dir_, 3)));
  EXPECT_FALSE(fs::exists(RecoilPatternPath(dir_, 3)));
  const fs::path mine = dir_ / "mine-link.Shoot";
  // The same link is followed when imported but read as null by ReadRecoilPattern, so the two
  // readers treat links differently.
  fs::create_symlink(source, mine);
  ASSERT_TRUE(ImportRecoilPattern(mine, RecoilPatternPath(dir_, 3))) << "a link the user names is followed";
  EXPECT_FALSE(ReadRecoilPattern(RecoilPatternPath(dir_, 3)).isNull());
  EXPECT_TRUE(ReadRecoilPattern(mine).isNull()) << "the program's own files are not read through links";
}

TEST(MouseEffects, ReactiveFadeDarkensInSeventeenFrames) {
  CMouseEffects fx;
  LightInfo settings;
  settings.mode = kMouseModeReactive;
  settings.brightness = 4;
  settings.red = 255;
  std::vector<effects::LedState> leds(kMouseLedCount);
  // A click starts the fade; the first frame lights every LED above 230 with red 255 at brightness
  // 4.
  fx.Click();
  fx.ReactiveFade(settings, leds);
  for (int i = 0; i < kMouseLedCount; ++i) EXPECT_GT(leds[static_cast<size_t>(i)].level, 230) << i;
  // Frames 2 to 16 keep LED 0 lit and frame 17 is the first at level 0.
  for (int frame = 2; frame <= 17; ++frame) {
    fx.ReactiveFade(settings, leds);
    EXPECT_EQ(leds[0].level == 0, frame == 17) << frame;
  }
}

TEST(MouseEffects, RowWaveGivesEachRowItsOwnHue) {
  CMouseEffects fx;
  LightInfo settings;
  settings.brightness = 4;
  settings.colourful = 1;
  settings.direction = 1;
  std::vector<effects::LedState> leds(kMouseLedCount);
  fx.RowWave(settings, leds);
  // LEDs of one row match; neighbouring rows differ.
  EXPECT_EQ(leds[6], leds[14]);
  EXPECT_EQ(leds[6], leds[7]);
  EXPECT_NE(leds[0], leds[1]);
  // Brightness 4 with colourful hues gives LED 0 the full level 255.
  EXPECT_EQ(leds[0].level, 255);
}

}  // namespace
}  // namespace kalven
