/*
 * Holds the rows of the macro being edited, one JSON event (Action, Type, Button, Delay) per row,
 * and records hook input as new rows. CMacroEventList owns the rows and the selected index. It
 * keeps the selection on the same event through inserts, removals and moves, and reports each
 * change to its one observer. SavedEvents returns the rows for saving with their delays
 * normalised. CMacroRecorder is started with a timing mode and the current tick, then fed keyboard
 * and mouse records. Each accepted record becomes a row through AddRow, which also writes the time
 * since the previous recorded event onto that earlier row.
 */
#include "macros/macro_recorder.h"

#include <algorithm>

#include "keys/key_catalogue.h"
#include "macros/macro_event.h"
#include "profiles/json_file.h"

namespace kalven {
namespace {

// The catalogue's type for keyboard keys: RecordKey rejects catalogue keys of any other type, and
// MacroEventTextId builds its lookup codes with it.
constexpr uint8_t kKeyboardKeyType = 0x20;

// A shared null lets Event return a reference even for a row that does not exist.
const Json::Value& NullValue() {
  static const Json::Value null;
  return null;
}

}  // namespace

// Key and modifier key rows share one kind; a Type not listed here is Unknown.
MacroRowKind MacroRowKindOf(const Json::Value& event) {
  switch (JsonInt(JsonMember(event, "Type"))) {
    case kMacroKey:
    case kMacroModifierKey: return MacroRowKind::Key;
    case kMacroMouseButton: return MacroRowKind::MouseButton;
    case kMacroMoveHorizontal:
    case kMacroMoveVertical: return MacroRowKind::Move;
    default: return MacroRowKind::Unknown;
  }
}

bool MacroEventIsDown(const Json::Value& event) {
  const Json::Value& action = JsonMember(event, "Action");
  return action.isString() && action.asString() == "down";
}

// A modifier's Button is looked up in the code's second byte and an ordinary key's in the third,
// the same bytes RecordKey reads (code.a and code.b). A move's direction comes from Action,
// matching InsertMouseMove: "down" is left or up, "up" is right or down.
std::string MacroEventTextId(const Json::Value& event) {
  const int64_t button = JsonInt(JsonMember(event, "Button"));
  const bool down = MacroEventIsDown(event);
  if (button < 0 || button > 255) return {};
  const auto b = static_cast<uint8_t>(button);
  switch (JsonInt(JsonMember(event, "Type"))) {
    case kMacroKey:
    case kMacroModifierKey: {
      const bool modifier = JsonInt(JsonMember(event, "Type")) == kMacroModifierKey;
      const KeyFunction* f = FindByCode(modifier ? KeyCode{kKeyboardKeyType, b, 0} : KeyCode{kKeyboardKeyType, 0, b});
      return f ? std::string(f->textKey) : std::string();
    }
    case kMacroMouseButton:
      switch (b) {
        case kMacroButtonLeft: return "mouse_key_left";
        case kMacroButtonRight: return "mouse_key_right";
        case kMacroButtonMiddle: return "mouse_key_middle";
        case kMacroButtonBack: return "mouse_key_back";
        case kMacroButtonForward: return "mouse_key_forward";
        default: return {};
      }
    case kMacroMoveHorizontal: return down ? "mouse_move_to_left_text" : "mouse_move_to_right_text";
    case kMacroMoveVertical: return down ? "mouse_move_to_up_text" : "mouse_move_to_down_text";
    default: return {};
  }
}

// Out-of-range values are clamped, not rejected: the integer 70000 gives "65535", the integer -5
// gives "0", and a value that is neither string nor integer gives "0".
std::string NormalisedDelayText(const Json::Value& delay) {
  long value = 0;
  if (delay.isString()) value = ParseDecimalPrefix(delay.asString());
  else if (delay.isIntegral()) value = static_cast<long>(JsonInt(delay));
  return std::to_string(std::clamp<long>(value, 0, kMaxMacroDelay));
}

// ---- the rows

const Json::Value& CMacroEventList::Event(int row) const {
  // A row outside 0..Count()-1 gets the null value instead of an error.
  if (row < 0 || row >= Count()) return NullValue();
  return rows_[static_cast<size_t>(row)];
}

// Clears the selection and tells the observer one Reset after all rows are in, not one Inserted
// per row. Rows beyond kMaxMacroRows are dropped without notice.
void CMacroEventList::Load(const Json::Value& events) {
  rows_.clear();
  selected_ = -1;
  if (events.isArray()) {
    for (const Json::Value& e : events) {
      if (rows_.size() >= static_cast<size_t>(kMaxMacroRows)) break;
      // A stored file is read as it is; what is not an event object cannot become a row.
      if (e.isObject()) rows_.push_back(e);
    }
  }
  Tell({MacroListChange::Reset});
}

// Loading null leaves no rows and still sends a Reset.
void CMacroEventList::Clear() { Load(Json::Value()); }

// `at == Count()` appends. A selection at or after `at` moves down one so it stays on the same
// event: with row 3 selected, an insert at 3 makes the selection 4.
bool CMacroEventList::Insert(int at, Json::Value event) {
  if (Full() || at < 0 || at > Count()) return false;
  rows_.insert(rows_.begin() + at, std::move(event));
  if (selected_ >= at) ++selected_;
  Tell({MacroListChange::Inserted, at});
  return true;
}

// Removing the selected row clears the selection; a selection after the removed row moves up one.
bool CMacroEventList::Remove(int row) {
  if (row < 0 || row >= Count()) return false;
  rows_.erase(rows_.begin() + row);
  if (selected_ == row) selected_ = -1;
  else if (selected_ > row) --selected_;
  Tell({MacroListChange::Removed, row});
  return true;
}

// The selection follows the rows that shift. With rows 0-4 and row 2 selected, Move(0, 3) shifts
// the selected event to index 1, and Move(4, 1) shifts it to index 3.
bool CMacroEventList::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return false;
  Json::Value event = std::move(rows_[static_cast<size_t>(from)]);
  rows_.erase(rows_.begin() + from);
  rows_.insert(rows_.begin() + to, std::move(event));
  if (selected_ == from) {
    selected_ = to;
  } else if (from < selected_ && selected_ <= to) {
    --selected_;
  } else if (to <= selected_ && selected_ < from) {
    ++selected_;
  }
  Tell({MacroListChange::Moved, from, to});
  return true;
}

// An out-of-range row means no selection; the observer is told only when the selection changes.
void CMacroEventList::Select(int row) {
  const int next = row >= 0 && row < Count() ? row : -1;
  if (next == selected_) return;
  selected_ = next;
  Tell({MacroListChange::Selected, selected_});
}

// Stores the value as given; an out-of-range row is ignored.
void CMacroEventList::SetDelayQuietly(int row, const Json::Value& delay) {
  if (row < 0 || row >= Count()) return;
  rows_[static_cast<size_t>(row)]["Delay"] = delay;
}

void CMacroEventList::SetDelay(int row, const Json::Value& delay) {
  if (row < 0 || row >= Count()) return;
  SetDelayQuietly(row, delay);
  Tell({MacroListChange::DelayChanged, row});
}

// The rows themselves keep the text as typed; only the copies get normalised delays, so "" is
// saved as "0".
Json::Value CMacroEventList::SavedEvents() const {
  Json::Value events(Json::arrayValue);
  for (const Json::Value& row : rows_) {
    Json::Value e = row;
    e["Delay"] = NormalisedDelayText(JsonMember(row, "Delay"));
    events.append(e);
  }
  return events;
}

// Moving past either end fails through Move's range check. Up on row 0 asks for row -1 and returns
// false, and Top on row 0 fails because from equals to.
bool CMacroEventList::MoveSelected(MoveKind kind) {
  if (selected_ < 0) return false;
  switch (kind) {
    case MoveKind::Up: return Move(selected_, selected_ - 1);
    case MoveKind::Down: return Move(selected_, selected_ + 1);
    case MoveKind::Top: return Move(selected_, 0);
    case MoveKind::Bottom: return Move(selected_, Count() - 1);
  }
  return false;
}

// With nothing selected, Remove(-1) fails. Removing the last of 5 rows (row 4) selects the new
// last row 3; removing row 2 selects the row that moved up into 2.
bool CMacroEventList::RemoveSelected() {
  const int row = selected_;
  if (!Remove(row)) return false;
  if (Count() > 0) Select(std::min(row, Count() - 1));
  return true;
}

// Each inserted row is selected and `at` advances, so a click's release lands right after its
// press. The delay is clamped to kMaxMacroDelay.
bool CMacroEventList::InsertMouseButton(int button, ButtonAction action, unsigned delay) {
  int at = selected_ + 1;
  const auto insert = [&](bool down) {
    if (!Insert(at, MakeMacroEvent(down, button, kMacroMouseButton, std::min(delay, kMaxMacroDelay)))) return false;
    Select(at++);
    return true;
  };
  switch (action) {
    case ButtonAction::Down: return insert(true);
    case ButtonAction::Up: return insert(false);
    case ButtonAction::Click:
      // Both rows or neither: a press without its release would leave the button held.
      if (Count() + 2 > kMaxMacroRows) return false;
      return insert(true) && insert(false);
  }
  return false;
}

// The distance, clamped to 0-kMaxMoveDistance, is carried in the Button member; the direction is
// carried by Type and Action.
bool CMacroEventList::InsertMouseMove(MoveDirection direction, int distance, unsigned delay) {
  const bool horizontal = direction == MoveDirection::Left || direction == MoveDirection::Right;
  const bool down = direction == MoveDirection::Left || direction == MoveDirection::Up;
  const int at = selected_ + 1;
  if (!Insert(at, MakeMacroEvent(down, std::clamp(distance, 0, kMaxMoveDistance),
                                 horizontal ? kMacroMoveHorizontal : kMacroMoveVertical,
                                 std::min(delay, kMaxMacroDelay))))
    return false;
  Select(at);
  return true;
}

// ---- recording

void CMacroRecorder::Start(MacroTimeMode mode, unsigned fixedDelay, uint32_t now) {
  recording_ = true;
  mode_ = mode;
  fixedDelay_ = std::min(fixedDelay, kMaxMacroDelay);
  lastTick_ = now;
  lastKeyDown_ = false;
  lastScanCode_ = 0;
  lastExtended_ = false;
  lastMouseMessage_ = 0;
  gotFirst_ = false;
  lastRow_ = -1;
  insertAt_ = -1;
}

// Maps a recording message to where its row goes; any other message returns false and the record
// is ignored.
bool CMacroRecorder::PlaceOf(HookMessage message, Place& place) {
  switch (message) {
    case HookMessage::KeyMacro:
    case HookMessage::MouseMacro: place = Place::Append; return true;
    case HookMessage::KeyMacroPrevious:
    case HookMessage::MouseMacroPrevious: place = Place::Before; return true;
    case HookMessage::KeyMacroLater:
    case HookMessage::MouseMacroLater: place = Place::After; return true;
    case HookMessage::KeyMacroSingle:
    case HookMessage::MouseMacroSingle: place = Place::NoDelays; return true;
    default: return false;
  }
}

// Returns false and adds nothing when not recording, for a repeated press, and for a key without a
// keyboard catalogue entry.
bool CMacroRecorder::RecordKey(HookMessage message, uint32_t wParam, const HookKeyRecord& record, uint32_t now,
                               CMacroEventList& list) {
  Place place;
  if (!recording_ || !PlaceOf(message, place)) return false;
  // Plain and system key-downs both count as presses, so keys pressed with Alt held are recorded
  // too.
  const bool down = wParam == kWmKeyDown || wParam == kWmSysKeyDown;
  // Only the last pressed key is tracked, and releases are never filtered. Pressing A, then B,
  // then A again records all three presses; releasing the tracked key clears it so its next press
  // counts.
  const bool sameKey = lastKeyDown_ && lastScanCode_ == record.scanCode && lastExtended_ == record.Extended();
  // Auto-repeat sends the held key's press again and again; only the first one counts.
  if (down) {
    if (sameKey) return false;
    lastKeyDown_ = true;
    lastScanCode_ = record.scanCode;
    lastExtended_ = record.Extended();
  } else if (sameKey) {
    lastKeyDown_ = false;
  }
  const KeyFunction* key = FindByVirtualKey(static_cast<uint16_t>(record.virtualKey), record.Extended());
  // Only the keys a keyboard report carries can be played: media and system keys cannot.
  if (!key || record.virtualKey > 0xFFFF || key->code.type != kKeyboardKeyType) return false;
  // An ordinary key's usage sits in code.b, and a modifier's bit sits in code.a. The delay 0 here
  // is only a placeholder that AddRow replaces.
  if (key->code.b != 0) return AddRow(MakeMacroEvent(down, key->code.b, kMacroKey, 0), place, now, list);
  if (key->code.a != 0) return AddRow(MakeMacroEvent(down, key->code.a, kMacroModifierKey, 0), place, now, list);
  return false;
}

// A message equal to the previous accepted mouse message is dropped, for example a second
// left-down with no left-up between.
bool CMacroRecorder::RecordMouse(HookMessage message, uint32_t wParam, const HookMouseRecord& record, uint32_t now,
                                 CMacroEventList& list, const ScreenRect& stopButton) {
  Place place;
  if (!recording_ || !PlaceOf(message, place)) return false;
  int button = 0;
  bool down = false;
  switch (wParam) {
    case kWmLButtonDown: down = true; [[fallthrough]];
    case kWmLButtonUp: button = kMacroButtonLeft; break;
    case kWmRButtonDown: down = true; [[fallthrough]];
    case kWmRButtonUp: button = kMacroButtonRight; break;
    case kWmMButtonDown: down = true; [[fallthrough]];
    case kWmMButtonUp: button = kMacroButtonMiddle; break;
    case kWmXButtonDown: down = true; [[fallthrough]];
    case kWmXButtonUp:
      // Extra button 2 is forward and 1 is back; any other value leaves button 0 and the record is
      // dropped.
      if (record.ExtraButton() == 2) button = kMacroButtonForward;
      else if (record.ExtraButton() == 1) button = kMacroButtonBack;
      break;
    default: break;
  }
  if (button == 0) return false;
  if (wParam == lastMouseMessage_) return false;
  lastMouseMessage_ = wParam;
  // The stop-button click is dropped after lastMouseMessage_ has been updated.
  if (button == kMacroButtonLeft && stopButton.Contains(record.x, record.y)) return false;
  return AddRow(MakeMacroEvent(down, button, kMacroMouseButton, 0), place, now, list);
}

// The delay measured at this event belongs to the previous row, because a row's delay is the wait
// after it. The new row gets a placeholder: 0, or the fixed delay in Constant mode. In Record mode
// the next event overwrites it.
bool CMacroRecorder::AddRow(Json::Value event, Place place, uint32_t now, CMacroEventList& list) {
  unsigned delay = 0;
  if (place != Place::NoDelays) {
    switch (mode_) {
      case MacroTimeMode::Record:
        // Unsigned arithmetic keeps the difference right across the tick count's wrap.
        delay = std::min<uint32_t>(now - lastTick_, kMaxMacroDelay);
        lastTick_ = now;
        break;
      case MacroTimeMode::Constant: delay = fixedDelay_; break;
      case MacroTimeMode::Ignore: delay = 0; break;
    }
  }
  if (list.Full()) return false;

  int at = list.Count();
  if (place == Place::Before || place == Place::After) {
    // The insert point is taken from the selection only on the first Before or After event, or
    // when removals have left it past the end. Later events follow at insertAt_+1, so with row 5
    // selected, a Before recording fills rows 5, 6, 7 in order.
    if (insertAt_ < 0 || insertAt_ > list.Count()) {
      const int selected = list.Selected();
      insertAt_ = selected < 0 ? 0 : (place == Place::Before ? selected : selected + 1);
    }
    at = insertAt_;
  }
  // The first row of an empty list stores the integer 0; every other row stores text.
  if (list.Count() == 0) {
    event["Delay"] = 0;
  } else {
    event["Delay"] = mode_ == MacroTimeMode::Constant && place != Place::NoDelays ? std::to_string(fixedDelay_) : "0";
  }
  if (!list.Insert(at, std::move(event))) return false;
  if (place == Place::Before || place == Place::After) insertAt_ = at + 1;
  // The delay after an event is the time until the next one.
  if (place != Place::NoDelays && gotFirst_ && lastRow_ >= 0 && lastRow_ < at)
    list.SetDelay(lastRow_, std::to_string(delay));
  if (place != Place::NoDelays) {
    gotFirst_ = true;
    lastRow_ = at;
  }
  list.Select(at);
  return true;
}

}  // namespace kalven
