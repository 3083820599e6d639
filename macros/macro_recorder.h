#pragma once
// The event rows of the macro being edited and the recorder that turns the input hook's
// records into rows with their delays. The editor widget shows the rows; every change to
// them goes through CMacroEventList, which tells its observer what changed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "macros/hook_records.h"

namespace kalven {

inline constexpr int kMaxMacroRows = 4000;
inline constexpr unsigned kMaxMacroDelay = 65535;
inline constexpr int kMaxMoveDistance = 255;

// Mouse button bits of a "Type" 1 event.
inline constexpr int kMacroButtonLeft = 1;
inline constexpr int kMacroButtonRight = 2;
inline constexpr int kMacroButtonMiddle = 4;
inline constexpr int kMacroButtonBack = 8;
inline constexpr int kMacroButtonForward = 16;

enum class MacroRowKind { Key, MouseButton, Move, Unknown };
MacroRowKind MacroRowKindOf(const Json::Value& event);
// The language id of the name a row shows ("keyboard_key_A", "mouse_key_left",
// "mouse_move_to_up_text"); empty for an event no catalogue names.
std::string MacroEventTextId(const Json::Value& event);
bool MacroEventIsDown(const Json::Value& event);

// A delay as the files keep it: the decimal text of the value, limited to 0-65535; empty or
// non-numeric text is 0.
std::string NormalisedDelayText(const Json::Value& delay);

struct MacroListChange {
  enum Kind { Reset, Inserted, Removed, Moved, DelayChanged, Selected };
  Kind kind;
  int row = -1;  // Inserted, Removed, DelayChanged, Selected (-1: none); Moved: from
  int to = -1;   // Moved: to
};

class CMacroEventList {
 public:
  using Observer = std::function<void(const MacroListChange&)>;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  int Count() const { return static_cast<int>(rows_.size()); }
  bool Full() const { return Count() >= kMaxMacroRows; }
  const Json::Value& Event(int row) const;
  int Selected() const { return selected_; }

  // The "Events" of a macro file, one row per event object (at most kMaxMacroRows).
  void Load(const Json::Value& events);
  void Clear();
  // False when the list is full or `at` is outside 0..Count().
  bool Insert(int at, Json::Value event);
  bool Remove(int row);
  bool Move(int from, int to);
  void Select(int row);
  // Kept as given (the edit's text); normalised when the events are saved.
  void SetDelay(int row, const Json::Value& delay);
  // Without telling the observer: the row's edit already shows it.
  void SetDelayQuietly(int row, const Json::Value& delay);

  // The rows' events in order with their delays normalised.
  Json::Value SavedEvents() const;

  enum class MoveKind { Up, Down, Top, Bottom };
  // Moves the selected row; it stays selected. False when nothing moved.
  bool MoveSelected(MoveKind kind);
  // Removes the selected row; the row that takes its place (or the one before it) is selected.
  bool RemoveSelected();

  // Inserts after the selected row (at the top when none is) and selects what was inserted.
  // A click is a press and a release. `delay` is the fixed delay.
  enum class ButtonAction { Down, Up, Click };
  bool InsertMouseButton(int button, ButtonAction action, unsigned delay);
  enum class MoveDirection { Left, Right, Up, Down };
  bool InsertMouseMove(MoveDirection direction, int distance, unsigned delay);

 private:
  void Tell(MacroListChange change) const {
    if (observer_) observer_(change);
  }
  std::vector<Json::Value> rows_;
  int selected_ = -1;
  Observer observer_;
};

enum class MacroTimeMode { Record = 1, Constant = 2, Ignore = 3 };

// A rectangle in screen coordinates (the stop button's).
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Recorder state between the start and the end of one recording.
class CMacroRecorder {
 public:
  // `now` is the tick count in ms; `fixedDelay` is limited to 0-65535.
  void Start(MacroTimeMode mode, unsigned fixedDelay, uint32_t now);
  void Stop() { recording_ = false; }
  bool Recording() const { return recording_; }
  MacroTimeMode TimeMode() const { return mode_; }
  unsigned FixedDelay() const { return fixedDelay_; }

  // A keyboard record of a recording message; true when a row was added.
  bool RecordKey(HookMessage message, uint32_t wParam, const HookKeyRecord& record, uint32_t now,
                 CMacroEventList& list);
  // A mouse record of a recording message; a left press or release inside `stopButton` is
  // the click that ends the recording and adds nothing.
  bool RecordMouse(HookMessage message, uint32_t wParam, const HookMouseRecord& record, uint32_t now,
                   CMacroEventList& list, const ScreenRect& stopButton);

 private:
  enum class Place { Append, Before, After, NoDelays };
  static bool PlaceOf(HookMessage message, Place& place);
  bool AddRow(Json::Value event, Place place, uint32_t now, CMacroEventList& list);

  bool recording_ = false;
  MacroTimeMode mode_ = MacroTimeMode::Record;
  unsigned fixedDelay_ = 0;
  uint32_t lastTick_ = 0;
  bool lastKeyDown_ = false;
  uint32_t lastScanCode_ = 0;
  bool lastExtended_ = false;
  uint32_t lastMouseMessage_ = 0;
  bool gotFirst_ = false;
  int lastRow_ = -1;    // the row the previous event went to
  int insertAt_ = -1;   // next row of an insert-before or insert-after recording
};

}  // namespace kalven
