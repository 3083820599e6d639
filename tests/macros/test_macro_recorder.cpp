// Recording rules (repeat suppression, time modes, delays, insert places, limits) and the
// editing operations of the event rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "macros/macro_event.h"
#include "macros/macro_recorder.h"

namespace kalven {
namespace {

// Keys as the hook reports them: virtual key, set-1 scan code, extended flag.
constexpr HookKeyRecord kA{'A', 0x1E, 0};
constexpr HookKeyRecord kB{'B', 0x30, 0};
constexpr HookKeyRecord kLeftShift{0xA0, 0x2A, 0};
constexpr HookKeyRecord kKeypadEnter{0x0D, 0x1C, kHookKeyExtended};
constexpr HookKeyRecord kVolumeUp{0xAF, 0x30, kHookKeyExtended};

// Flattened view of one event row for comparison; Delay stays as text so a string "0" and an
// integer 0 compare differently.
struct Row {
  std::string action;
  int button;
  int type;
  std::string delay;  // "int:0" for the integer 0
  friend bool operator==(const Row&, const Row&) = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.action << " " << r.button << " " << r.type << " " << r.delay << "}";
}

// Builds rows in list order; Button and Type are read as integers and Delay according to its JSON
// type.
std::vector<Row> Rows(const CMacroEventList& list) {
  std::vector<Row> rows;
  for (int i = 0; i < list.Count(); ++i) {
    const Json::Value& e = list.Event(i);
    rows.push_back({e["Action"].asString(), e["Button"].asInt(), e["Type"].asInt(),
                    e["Delay"].isString() ? e["Delay"].asString() : "int:" + std::to_string(e["Delay"].asInt())});
  }
  return rows;
}

// Key and Mouse forward one hook message with its tick to the shared recorder and list. Mouse also
// passes stop_, the stop button area, which the clicks at (510, 410) hit.
class RecorderTest : public ::testing::Test {
 protected:
  bool Key(uint32_t t, uint32_t wParam, const HookKeyRecord& r, HookMessage m = HookMessage::KeyMacro) {
    return recorder_.RecordKey(m, wParam, r, t, list_);
  }
  bool Mouse(uint32_t t, uint32_t wParam, HookMouseRecord r = {}, HookMessage m = HookMessage::MouseMacro) {
    return recorder_.RecordMouse(m, wParam, r, t, list_, stop_);
  }
  CMacroRecorder recorder_;
  CMacroEventList list_;
  ScreenRect stop_{500, 400, 120, 26};
};

TEST_F(RecorderTest, RecordModeTakesTheTimeUntilTheNextEvent) {
  // Start takes the mode, the fixed delay and the start tick.
  recorder_.Start(MacroTimeMode::Record, 0, 1000);
  EXPECT_TRUE(Key(1000, kWmKeyDown, kA));
  EXPECT_TRUE(Key(1120, kWmKeyUp, kA));
  EXPECT_TRUE(Key(1300, kWmSysKeyDown, kB));
  // A row's delay is filled in when the next event arrives: 1120 − 1000 = 120 and 1300 − 1120 =
  // 180. The newest row holds "0", and a system key down records like a key down.
  EXPECT_EQ(Rows(list_), (std::vector<Row>{{"down", 4, 10, "120"}, {"up", 4, 10, "180"}, {"down", 5, 10, "0"}}));
  // The selection follows the newest row.
  EXPECT_EQ(list_.Selected(), 2);
}

TEST_F(RecorderTest, FirstRowOfAnEmptyListIsTheIntegerZero) {
  recorder_.Start(MacroTimeMode::Constant, 50, 0);
  Key(10, kWmKeyDown, kA);
  // A lone row in an empty list holds the integer 0. In the next test the first row reads "50"
  // once later rows follow, so its delay is rewritten then.
  EXPECT_EQ(Rows(list_), (std::vector<Row>{{"down", 4, 10, "int:0"}}));
}

TEST_F(RecorderTest, ConstantModeGivesEveryRowTheFixedDelay) {
  // The gaps of 890 and 4100 ms between messages do not matter: each row, mouse rows included,
  // gets the fixed 50.
  recorder_.Start(MacroTimeMode::Constant, 50, 0);
  Key(10, kWmKeyDown, kA);
  Key(900, kWmKeyUp, kA);
  Mouse(5000, kWmRButtonDown);
  EXPECT_EQ(Rows(list_), (std::vector<Row>{{"down", 4, 10, "50"}, {"up", 4, 10, "50"}, {"down", 2, 1, "50"}}));
}

TEST_F(RecorderTest, IgnoreModeRecordsNoTime) {
  // The fixed 50 passed to Start has no effect in this mode.
  recorder_.Start(MacroTimeMode::Ignore, 50, 0);
  Key(10, kWmKeyDown, kA);
  Key(900, kWmKeyUp, kA);
  EXPECT_EQ(Rows(list_), (std::vector<Row>{{"down", 4, 10, "0"}, {"up", 4, 10, "0"}}));
}

TEST_F(RecorderTest, DelaysAreLimitedAndSurviveTheTickWrap) {
  // Ticks are 32-bit and subtracted modulo 2^32: 0x40 − 0xFFFFFF00 gives 0x140, that is 320 ms.
  // The 100000 ms gap is clamped to 65535.
  recorder_.Start(MacroTimeMode::Record, 0, 0xFFFFFF00u);
  Key(0xFFFFFF00u, kWmKeyDown, kA);
  Key(0x40u, kWmKeyUp, kA);  // 0x140 ms later, across the wrap
  Key(0x40u + 100000, kWmKeyDown, kB);
  EXPECT_EQ(list_.Event(0)["Delay"].asString(), "320");
  EXPECT_EQ(list_.Event(1)["Delay"].asString(), "65535");
}

TEST_F(RecorderTest, HoldingAKeyRecordsOnePressAndOneRelease) {
  recorder_.Start(MacroTimeMode::Ignore, 0, 0);
  // Of the repeated downs at 0, 30 … 120 only the first adds a row; the release and the fresh
  // press add one each, three rows in all.
  for (int i = 0; i < 5; ++i) Key(i * 30, kWmKeyDown, kA);
  Key(200, kWmKeyUp, kA);
  Key(300, kWmKeyDown, kA);  // a new press after the release counts again
  EXPECT_EQ(list_.Count(), 3);
}

TEST_F(RecorderTest, KeysBecomeUsagesModifiersOrNothing) {
  recorder_.Start(MacroTimeMode::Ignore, 0, 0);
  // Left Shift becomes a row of type 9 with button 0x02, and the extended Enter becomes usage 0x58
  // of type 10; keys without such a mapping return false and add no row.
  EXPECT_TRUE(Key(0, kWmKeyDown, kLeftShift));
  EXPECT_TRUE(Key(0, kWmKeyDown, kKeypadEnter));
  // A media key and a virtual key no catalogue entry has are not keyboard report keys.
  EXPECT_FALSE(Key(0, kWmKeyDown, kVolumeUp));
  EXPECT_FALSE(Key(0, kWmKeyDown, HookKeyRecord{0x07, 0x70, 0}));
  EXPECT_EQ(Rows(list_), (std::vector<Row>{{"down", 0x02, 9, "0"}, {"down", 0x58, 10, "0"}}));
  EXPECT_EQ(MacroEventTextId(list_.Event(0)), "keyboard_key_LShift");
  EXPECT_EQ(MacroEventTextId(list_.Event(1)), "keyboard_key_Num Enter");
}

TEST_F(RecorderTest, MouseButtonsRepeatsAndTheStopClick) {
  recorder_.Start(MacroTimeMode::Ignore, 0, 0);
  // Mouse rows have type 1; left is button 1 and middle 4. For X buttons, the high word of the
  // record's third field chooses 16 for 2 and 8 for 1.
  EXPECT_TRUE(Mouse(0, kWmLButtonDown, {10, 10, 0}));
  // A repeat of the identical down is suppressed, just as for a held key.
  EXPECT_FALSE(Mouse(0, kWmLButtonDown, {10, 10, 0}));  // the same message again
  EXPECT_TRUE(Mouse(0, kWmLButtonUp, {10, 10, 0}));
  EXPECT_TRUE(Mouse(0, kWmXButtonDown, {0, 0, 2u << 16}));
  EXPECT_TRUE(Mouse(0, kWmXButtonUp, {0, 0, 1u << 16}));
  EXPECT_TRUE(Mouse(0, kWmMButtonDown));
  EXPECT_FALSE(Mouse(0, 512));  // a move is not recorded
  // The click on the stop button ends the recording and adds nothing.
  EXPECT_FALSE(Mouse(0, kWmLButtonDown, {510, 410, 0}));
  EXPECT_FALSE(Mouse(0, kWmLButtonUp, {510, 410, 0}));
  EXPECT_EQ(Rows(list_), (std::vector<Row>{{"down", 1, 1, "0"},
                                           {"up", 1, 1, "0"},
                                           {"down", 16, 1, "0"},
                                           {"up", 8, 1, "0"},
                                           {"down", 4, 1, "0"}}));
}

TEST_F(RecorderTest, InsertBeforeAndAfterKeepTheRecordedOrder) {
  // Each case restarts with rows 7 and 8; the recorded press and release of button 4 go in as a
  // block next to the selection. With no selection, KeyMacroLater places them at the top.
  for (const auto& [message, selected, expected] :
       std::vector<std::tuple<HookMessage, int, std::vector<int>>>{
           {HookMessage::KeyMacroPrevious, 1, {7, 4, 4, 8}},  // before row 1
           {HookMessage::KeyMacroLater, 0, {7, 4, 4, 8}},     // after row 0
           {HookMessage::KeyMacroLater, -1, {4, 4, 7, 8}},    // at the top when none is selected
       }) {
    list_.Clear();
    list_.Insert(0, MakeMacroEvent(true, 7, kMacroKey, 5));
    list_.Insert(1, MakeMacroEvent(true, 8, kMacroKey, 6));
    list_.Select(selected);
    recorder_.Start(MacroTimeMode::Record, 0, 0);
    Key(0, kWmKeyDown, kA, message);
    Key(40, kWmKeyUp, kA, message);
    std::vector<int> buttons;
    for (const Row& r : Rows(list_)) buttons.push_back(r.button);
    EXPECT_EQ(buttons, expected);
    // first is the recorded press; its delay is the 40 ms until the release, and the selection
    // ends on the release.
    const int first = std::find(buttons.begin(), buttons.end(), 4) - buttons.begin();
    // The delay after the recorded press is the time until the release; the rows around keep theirs.
    EXPECT_EQ(list_.Event(first)["Delay"].asString(), "40");
    EXPECT_EQ(list_.Event(first + 1)["Action"].asString(), "up");
    EXPECT_EQ(list_.Selected(), first + 1);
  }
}

TEST_F(RecorderTest, NothingIsRecordedWhenFullOrStopped) {
  Json::Value events(Json::arrayValue);
  for (int i = 0; i < kMaxMacroRows + 5; ++i) events.append(MakeMacroEvent(i % 2 == 0, 4, kMacroKey, 1));
  // Load keeps only the first kMaxMacroRows of the longer array, so the list starts full.
  list_.Load(events);
  ASSERT_EQ(list_.Count(), kMaxMacroRows);
  recorder_.Start(MacroTimeMode::Record, 0, 0);
  // A full list refuses recorded keys and inserted mouse clicks alike, returning false.
  EXPECT_FALSE(Key(10, kWmKeyDown, kB));
  EXPECT_FALSE(list_.InsertMouseButton(kMacroButtonLeft, CMacroEventList::ButtonAction::Click, 0));
  list_.Clear();
  // Even with room again after Clear, a stopped recorder adds nothing for either message.
  recorder_.Stop();
  EXPECT_FALSE(Key(20, kWmKeyDown, kB));
  EXPECT_FALSE(recorder_.RecordKey(HookMessage::KeySingleKey, kWmKeyDown, kB, 30, list_));
  EXPECT_EQ(list_.Count(), 0);
}

// ---- editing the rows

TEST(MacroEventList, MovesKeepTheSelectionOnTheMovedRow) {
  CMacroEventList list;
  for (int b = 0; b < 4; ++b) list.Insert(b, MakeMacroEvent(true, b + 4, kMacroKey, 0));
  auto order = [&list] {
    std::vector<int> v;
    for (int i = 0; i < list.Count(); ++i) v.push_back(list.Event(i)["Button"].asInt());
    return v;
  };
  // Down and Up swap with the neighbour, Top and Bottom move to the ends, the selection moves with
  // the row, and a move past an end returns false.
  list.Select(1);
  EXPECT_TRUE(list.MoveSelected(CMacroEventList::MoveKind::Down));
  EXPECT_EQ(order(), (std::vector<int>{4, 6, 5, 7}));
  EXPECT_TRUE(list.MoveSelected(CMacroEventList::MoveKind::Bottom));
  EXPECT_EQ(order(), (std::vector<int>{4, 6, 7, 5}));
  EXPECT_FALSE(list.MoveSelected(CMacroEventList::MoveKind::Down));
  EXPECT_TRUE(list.MoveSelected(CMacroEventList::MoveKind::Top));
  EXPECT_EQ(order(), (std::vector<int>{5, 4, 6, 7}));
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_FALSE(list.MoveSelected(CMacroEventList::MoveKind::Up));
  list.Select(3);
  // Removing the selected last row selects the new last row, index 2.
  EXPECT_TRUE(list.RemoveSelected());
  EXPECT_EQ(order(), (std::vector<int>{5, 4, 6}));
  EXPECT_EQ(list.Selected(), 2);
}

TEST(MacroEventList, InsertedMouseActionsFollowTheSelectedRow) {
  CMacroEventList list;
  list.Insert(0, MakeMacroEvent(true, 4, kMacroKey, 0));
  list.Insert(1, MakeMacroEvent(false, 4, kMacroKey, 0));
  // With row 0 selected, the click adds a press and release of button 8 after it, and the move
  // follows the click; all of them come before the original release.
  list.Select(0);
  ASSERT_TRUE(list.InsertMouseButton(kMacroButtonBack, CMacroEventList::ButtonAction::Click, 70));
  // The move amount 300 is stored as button 255 and the delay 70000 as 65535; the selection ends
  // on the move row, 3.
  ASSERT_TRUE(list.InsertMouseMove(CMacroEventList::MoveDirection::Up, 300, 70000));
  const std::vector<Row> expected = {{"down", 4, 10, "0"},  {"down", 8, 1, "70"},     {"up", 8, 1, "70"},
                                     {"down", 255, 5, "65535"}, {"up", 4, 10, "0"}};
  EXPECT_EQ(Rows(list), expected);
  EXPECT_EQ(list.Selected(), 3);
  EXPECT_EQ(MacroEventTextId(list.Event(1)), "mouse_key_back");
  EXPECT_EQ(MacroEventTextId(list.Event(3)), "mouse_move_to_up_text");
}

TEST(MacroEventList, SavedDelaysAreNormalised) {
  // SavedEvents writes each delay as a decimal string, reading digits from the front (12ab gives
  // 12, abc gives 0), dropping leading zeros and clamping to 65535. Empty, null and integer 0 all
  // become "0".
  const std::vector<std::pair<Json::Value, std::string>> cases = {
      {Json::Value(""), "0"},          {Json::Value("007"), "7"}, {Json::Value("70000"), "65535"},
      {Json::Value(0), "0"},           {Json::Value("12ab"), "12"}, {Json::Value("abc"), "0"},
      {Json::Value(Json::nullValue), "0"},
  };
  CMacroEventList list;
  for (size_t i = 0; i < cases.size(); ++i) {
    list.Insert(static_cast<int>(i), MakeMacroEvent(true, 4, kMacroKey, 0));
    list.SetDelay(static_cast<int>(i), cases[i].first);
  }
  const Json::Value saved = list.SavedEvents();
  ASSERT_EQ(saved.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(saved[static_cast<int>(i)]["Delay"].asString(), cases[i].second) << i;
}

TEST(MacroEventList, LoadSkipsWhatIsNotAnEventObject) {
  // A string and an array sit between two valid events; Load drops them, leaving two rows.
  Json::Value events(Json::arrayValue);
  events.append(MakeMacroEvent(true, 4, kMacroKey, 0));
  events.append(Json::Value("junk"));
  events.append(Json::Value(Json::arrayValue));
  events.append(MakeMacroEvent(false, 4, kMacroKey, 0));
  CMacroEventList list;
  std::vector<MacroListChange::Kind> told;
  list.SetObserver([&told](const MacroListChange& c) { told.push_back(c.kind); });
  list.Load(events);
  EXPECT_EQ(list.Count(), 2);
  // A value that is not an array empties the list, and each Load tells the observer once with
  // Reset, not once per row.
  list.Load(Json::Value("not an array"));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(told, (std::vector<MacroListChange::Kind>{MacroListChange::Reset, MacroListChange::Reset}));
}

}  // namespace
}  // namespace kalven
