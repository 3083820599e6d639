/*
 * Stands in for a system-wide keyboard and mouse hook inside a Qt application. A single
 * application-wide event filter takes key and mouse button events sent to window objects. It turns
 * them into hook records (virtual key, set-1 scan code, extended and up flags, message code) and
 * hands them to the installed sink. A key is identified by its evdev code, taken from the native
 * scan code on X11 and Wayland or mapped from the Qt key otherwise, and then looked up in
 * kHookKeys. InstallHook sets the filter's mode, window and sink and grabs input on the window;
 * UnInstallHook releases the grabs and removes the filter.
 */
#include "macros/ui/input_hook.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include "keys/key_catalogue.h"

namespace kalven {
namespace {

// Names for kHookKeys' extended-flag column.
constexpr bool E0 = true;
constexpr bool Plain = false;

// evdev code, set-1 make code, E0 prefix, virtual key, keyboard usage. Every keyboard key of
// the catalogue that a Linux keyboard reports has its row, plus the media and system keys.
// The non-US hash key (usage 0x32) reaches evdev as the backslash key and has no row of its
// own; the yen key carries the virtual key the desktop gives it, so only its usage finds it.
constexpr HookKey kHookKeys[] = {
    {1, 0x01, Plain, 0x1B, 0x29},   // Esc
    {2, 0x02, Plain, '1', 0x1E},    {3, 0x03, Plain, '2', 0x1F},  {4, 0x04, Plain, '3', 0x20},
    {5, 0x05, Plain, '4', 0x21},    {6, 0x06, Plain, '5', 0x22},  {7, 0x07, Plain, '6', 0x23},
    {8, 0x08, Plain, '7', 0x24},    {9, 0x09, Plain, '8', 0x25},  {10, 0x0A, Plain, '9', 0x26},
    {11, 0x0B, Plain, '0', 0x27},
    {12, 0x0C, Plain, 0xBD, 0x2D},  // minus
    {13, 0x0D, Plain, 0xBB, 0x2E},  // equals
    {14, 0x0E, Plain, 0x08, 0x2A},  // BackSpace
    {15, 0x0F, Plain, 0x09, 0x2B},  // Tab
    {16, 0x10, Plain, 'Q', 0x14},   {17, 0x11, Plain, 'W', 0x1A}, {18, 0x12, Plain, 'E', 0x08},
    {19, 0x13, Plain, 'R', 0x15},   {20, 0x14, Plain, 'T', 0x17}, {21, 0x15, Plain, 'Y', 0x1C},
    {22, 0x16, Plain, 'U', 0x18},   {23, 0x17, Plain, 'I', 0x0C}, {24, 0x18, Plain, 'O', 0x12},
    {25, 0x19, Plain, 'P', 0x13},
    {26, 0x1A, Plain, 0xDB, 0x2F},  // [
    {27, 0x1B, Plain, 0xDD, 0x30},  // ]
    {28, 0x1C, Plain, 0x0D, 0x28},  // Enter
    {29, 0x1D, Plain, 0xA2, 0xE0},  // left Ctrl
    {30, 0x1E, Plain, 'A', 0x04},   {31, 0x1F, Plain, 'S', 0x16}, {32, 0x20, Plain, 'D', 0x07},
    {33, 0x21, Plain, 'F', 0x09},   {34, 0x22, Plain, 'G', 0x0A}, {35, 0x23, Plain, 'H', 0x0B},
    {36, 0x24, Plain, 'J', 0x0D},   {37, 0x25, Plain, 'K', 0x0E}, {38, 0x26, Plain, 'L', 0x0F},
    {39, 0x27, Plain, 0xBA, 0x33},  // ;
    {40, 0x28, Plain, 0xDE, 0x34},  // '
    {41, 0x29, Plain, 0xC0, 0x35},  // `
    {42, 0x2A, Plain, 0xA0, 0xE1},  // left Shift
    {43, 0x2B, Plain, 0xDC, 0x31},  // backslash
    {44, 0x2C, Plain, 'Z', 0x1D},   {45, 0x2D, Plain, 'X', 0x1B}, {46, 0x2E, Plain, 'C', 0x06},
    {47, 0x2F, Plain, 'V', 0x19},   {48, 0x30, Plain, 'B', 0x05}, {49, 0x31, Plain, 'N', 0x11},
    {50, 0x32, Plain, 'M', 0x10},
    {51, 0x33, Plain, 0xBC, 0x36},  // ,
    {52, 0x34, Plain, 0xBE, 0x37},  // .
    {53, 0x35, Plain, 0xBF, 0x38},  // /
    {54, 0x36, Plain, 0xA1, 0xE5},  // right Shift
    {55, 0x37, Plain, 0x6A, 0x55},  // keypad *
    {56, 0x38, Plain, 0xA4, 0xE2},  // left Alt
    {57, 0x39, Plain, 0x20, 0x2C},  // Space
    {58, 0x3A, Plain, 0x14, 0x39},  // Caps Lock
    {59, 0x3B, Plain, 0x70, 0x3A},  {60, 0x3C, Plain, 0x71, 0x3B}, {61, 0x3D, Plain, 0x72, 0x3C},
    {62, 0x3E, Plain, 0x73, 0x3D},  {63, 0x3F, Plain, 0x74, 0x3E}, {64, 0x40, Plain, 0x75, 0x3F},
    {65, 0x41, Plain, 0x76, 0x40},  {66, 0x42, Plain, 0x77, 0x41}, {67, 0x43, Plain, 0x78, 0x42},
    {68, 0x44, Plain, 0x79, 0x43},  // F1-F10
    {69, 0x45, E0, 0x90, 0x53},     // Num Lock: reported with the extended flag
    {70, 0x46, Plain, 0x91, 0x47},  // Scroll Lock
    {71, 0x47, Plain, 0x67, 0x5F},  {72, 0x48, Plain, 0x68, 0x60}, {73, 0x49, Plain, 0x69, 0x61},  // keypad 7-9
    {74, 0x4A, Plain, 0x6D, 0x56},  // keypad -
    {75, 0x4B, Plain, 0x64, 0x5C},  {76, 0x4C, Plain, 0x65, 0x5D}, {77, 0x4D, Plain, 0x66, 0x5E},  // keypad 4-6
    {78, 0x4E, Plain, 0x6B, 0x57},  // keypad +
    {79, 0x4F, Plain, 0x61, 0x59},  {80, 0x50, Plain, 0x62, 0x5A}, {81, 0x51, Plain, 0x63, 0x5B},  // keypad 1-3
    {82, 0x52, Plain, 0x60, 0x62},  // keypad 0
    {83, 0x53, Plain, 0x6E, 0x63},  // keypad decimal
    {86, 0x56, Plain, 0xE2, 0x64},  // K45, the key beside left Shift
    {87, 0x57, Plain, 0x7A, 0x44},  // F11
    {88, 0x58, Plain, 0x7B, 0x45},  // F12
    {89, 0x73, Plain, 0xC1, 0x87},  // K56 (Ro)
    {92, 0x79, Plain, 0x1C, 0x8A},  // K132 (Henkan)
    {93, 0x70, Plain, 0xF2, 0x88},  // K133 (Katakana/Hiragana)
    {94, 0x7B, Plain, 0x1D, 0x8B},  // K131 (Muhenkan)
    {96, 0x1C, E0, 0x0D, 0x58},     // keypad Enter
    {97, 0x1D, E0, 0xA3, 0xE4},     // right Ctrl
    {98, 0x35, E0, 0x6F, 0x54},     // keypad /
    {99, 0x37, E0, 0x2C, 0x46},     // Print Screen
    {100, 0x38, E0, 0xA5, 0xE6},    // right Alt
    {102, 0x47, E0, 0x24, 0x4A},    // Home
    {103, 0x48, E0, 0x26, 0x52},    // Up
    {104, 0x49, E0, 0x21, 0x4B},    // Page Up
    {105, 0x4B, E0, 0x25, 0x50},    // Left
    {106, 0x4D, E0, 0x27, 0x4F},    // Right
    {107, 0x4F, E0, 0x23, 0x4D},    // End
    {108, 0x50, E0, 0x28, 0x51},    // Down
    {109, 0x51, E0, 0x22, 0x4E},    // Page Down
    {110, 0x52, E0, 0x2D, 0x49},    // Insert
    {111, 0x53, E0, 0x2E, 0x4C},    // Delete
    {113, 0x20, E0, 0xAD, 0},       // mute
    {114, 0x2E, E0, 0xAE, 0},       // volume down
    {115, 0x30, E0, 0xAF, 0},       // volume up
    {116, 0x5E, E0, 0x103, 0},      // power
    {119, 0x45, Plain, 0x13, 0x48}, // Pause
    {121, 0x7E, Plain, 0xC2, 0x85}, // K107 (keypad comma)
    {122, 0xF2, Plain, 0x15, 0x90}, // K151 (Hangul)
    {123, 0xF1, Plain, 0x19, 0x91}, // K150 (Hanja)
    {124, 0x7D, Plain, 0xDC, 0x89}, // K14 (Yen)
    {125, 0x5B, E0, 0x5B, 0xE3},    // left Win
    {126, 0x5C, E0, 0x5C, 0xE7},    // right Win
    {127, 0x5D, E0, 0x5D, 0x65},    // Application
    {128, 0x68, E0, 0xA9, 0},       // browser stop
    {140, 0x21, E0, 0xB7, 0},       // calculator
    {142, 0x5F, E0, 0x104, 0},      // sleep
    {143, 0x63, E0, 0x105, 0},      // wake up
    {155, 0x6C, E0, 0xB4, 0},       // mail
    {156, 0x66, E0, 0xAB, 0},       // favourites
    {157, 0x6B, E0, 0xB6, 0},       // my computer
    {158, 0x6A, E0, 0xA6, 0},       // browser back
    {159, 0x69, E0, 0xA7, 0},       // browser forward
    {163, 0x19, E0, 0xB0, 0},       // next track
    {164, 0x22, E0, 0xB3, 0},       // play/pause
    {165, 0x10, E0, 0xB1, 0},       // previous track
    {166, 0x24, E0, 0xB2, 0},       // stop
    {171, 0x6D, E0, 0xB5, 0},       // media select
    {172, 0x32, E0, 0xAC, 0},       // browser home
    {173, 0x67, E0, 0xA8, 0},       // browser refresh
    {217, 0x65, E0, 0xAA, 0},       // browser search
};

// X keysyms of the right-hand modifiers, which Qt reports with the left-hand keys' codes.
constexpr quint32 kKeysymShiftR = 0xFFE2;
constexpr quint32 kKeysymControlR = 0xFFE4;
constexpr quint32 kKeysymAltR = 0xFFEA;
constexpr quint32 kKeysymSuperR = 0xFFEC;

// One Qt key and the evdev code it maps to; several Qt keys may share a code, as Tab and Backtab
// both give 15.
struct QtKeyRow {
  int key;
  uint16_t evdev;
};

// Searched only after the keypad table, letters, digits, F keys and right-hand modifiers, so keys
// Qt also reports from the keypad (Minus, Slash, Home) get these codes only without the keypad
// modifier. The first match wins: Key_Meta and Key_Super_L give left Win unless the keysym says
// right Win.
constexpr QtKeyRow kQtMainKeys[] = {
    {Qt::Key_Escape, 1},       {Qt::Key_Minus, 12},       {Qt::Key_Equal, 13},      {Qt::Key_Backspace, 14},
    {Qt::Key_Tab, 15},         {Qt::Key_Backtab, 15},     {Qt::Key_BracketLeft, 26}, {Qt::Key_BracketRight, 27},
    {Qt::Key_Return, 28},      {Qt::Key_Control, 29},     {Qt::Key_Semicolon, 39},  {Qt::Key_Apostrophe, 40},
    {Qt::Key_QuoteLeft, 41},   {Qt::Key_Shift, 42},       {Qt::Key_Backslash, 43},  {Qt::Key_Comma, 51},
    {Qt::Key_Period, 52},      {Qt::Key_Slash, 53},       {Qt::Key_Alt, 56},        {Qt::Key_Space, 57},
    {Qt::Key_CapsLock, 58},    {Qt::Key_NumLock, 69},     {Qt::Key_ScrollLock, 70}, {Qt::Key_Enter, 96},
    {Qt::Key_Print, 99},       {Qt::Key_AltGr, 100},      {Qt::Key_Home, 102},      {Qt::Key_Up, 103},
    {Qt::Key_PageUp, 104},     {Qt::Key_Left, 105},       {Qt::Key_Right, 106},     {Qt::Key_End, 107},
    {Qt::Key_Down, 108},       {Qt::Key_PageDown, 109},   {Qt::Key_Insert, 110},    {Qt::Key_Delete, 111},
    {Qt::Key_VolumeMute, 113}, {Qt::Key_VolumeDown, 114}, {Qt::Key_VolumeUp, 115},  {Qt::Key_PowerOff, 116},
    {Qt::Key_Pause, 119},      {Qt::Key_Meta, 125},       {Qt::Key_Super_L, 125},   {Qt::Key_Super_R, 126},
    {Qt::Key_Menu, 127},       {Qt::Key_Stop, 128},       {Qt::Key_Calculator, 140}, {Qt::Key_Sleep, 142},
    {Qt::Key_WakeUp, 143},     {Qt::Key_LaunchMail, 155}, {Qt::Key_Favorites, 156}, {Qt::Key_Launch0, 157},
    {Qt::Key_Back, 158},       {Qt::Key_Forward, 159},    {Qt::Key_MediaNext, 163}, {Qt::Key_MediaPlay, 164},
    {Qt::Key_MediaTogglePlayPause, 164}, {Qt::Key_MediaPrevious, 165}, {Qt::Key_MediaStop, 166},
    {Qt::Key_LaunchMedia, 171}, {Qt::Key_HomePage, 172},  {Qt::Key_Refresh, 173},   {Qt::Key_Search, 217},
    {Qt::Key_Henkan, 92},      {Qt::Key_Hiragana_Katakana, 93}, {Qt::Key_Muhenkan, 94}, {Qt::Key_Hangul, 122},
    {Qt::Key_Hangul_Hanja, 123}, {Qt::Key_yen, 124},
};

// Both keys Qt may report for one keypad key map to its code, as Key_7 and Key_Home both give 71;
// Period, Comma and Delete all give the keypad decimal key.
constexpr QtKeyRow kQtKeypadKeys[] = {
    {Qt::Key_Asterisk, 55}, {Qt::Key_Minus, 74}, {Qt::Key_Plus, 78}, {Qt::Key_Slash, 98},
    {Qt::Key_Period, 83},   {Qt::Key_Comma, 83}, {Qt::Key_Delete, 83}, {Qt::Key_Enter, 96},
    {Qt::Key_Return, 96},   {Qt::Key_0, 82},     {Qt::Key_Insert, 82}, {Qt::Key_1, 79},
    {Qt::Key_End, 79},      {Qt::Key_2, 80},     {Qt::Key_Down, 80},  {Qt::Key_3, 81},
    {Qt::Key_PageDown, 81}, {Qt::Key_4, 75},     {Qt::Key_Left, 75},  {Qt::Key_5, 76},
    {Qt::Key_Clear, 76},    {Qt::Key_6, 77},     {Qt::Key_Right, 77}, {Qt::Key_7, 71},
    {Qt::Key_Home, 71},     {Qt::Key_8, 72},     {Qt::Key_Up, 72},    {Qt::Key_9, 73},
    {Qt::Key_PageUp, 73},
};

// Letters and digits by their place on the key rows.
constexpr uint16_t kLetterEvdev[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// Indexed by the offset from Key_0, so 0 gives 11 and 1 gives 2; kLetterEvdev likewise goes by the
// offset from Key_A, so 'Q' (index 16) gives 16.
constexpr uint16_t kDigitEvdev[10] = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Only these four modes pass mouse buttons to the sink and grab the mouse; any other mode that is
// not off handles keys only.
bool IsMacroMode(uint32_t mode) {
  return mode == kHookMacroAppend || mode == kHookMacroInsertBefore || mode == kHookMacroInsertAfter ||
         mode == kHookMacroSingle;
}

// Platforms whose native scan code is the X key code (evdev + 8).
bool NativeScanCodesAreXKeyCodes() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1StringView("xcb") || platform.startsWith(QLatin1StringView("wayland"));
}

// The one hook object. Its mode, window and sink are set by InstallHook and cleared by
// UnInstallHook, and while the mode is kHookOff every event passes through untouched. `window` is
// a QPointer, so a window destroyed meanwhile reads as null when the grabs are released.
class CHookFilter : public QObject {
 public:
  using QObject::QObject;

  uint32_t mode = kHookOff;
  QPointer<QWindow> window;
  HookSink sink;

  // Returning true here stops Qt from delivering the event any further.
  bool eventFilter(QObject* receiver, QEvent* event) override { return Handle(receiver, event); }

  bool Handle(QObject* receiver, QEvent* event) {
    // The filter sees the events of every object in the application; only those addressed to a
    // window object are taken.
    if (mode == kHookOff || !receiver || !receiver->isWindowType()) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return HandleKey(*static_cast<QKeyEvent*>(event));
      case QEvent::MouseButtonPress:
      // A double-click arrives as another press.
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        HandleMouse(*static_cast<QMouseEvent*>(event));
        // Mouse events are reported but never consumed, so the application still receives them.
        return false;
      default:
        return false;
    }
  }

 private:
  // Keys reach the sink in every mode that is not off, unlike mouse buttons. A key without a table
  // row gives the sink nothing but is still consumed.
  bool HandleKey(const QKeyEvent& event) {
    KeyboardHookRecord record;
    int message = 0;
    const bool known = KeyRecordOfEvent(event, record, message);
    // Copies: a sink may uninstall the hook while it runs.
    const uint32_t m = mode;
    auto key = sink.key;
    if (known && key) key(m, message, record);
    // The lock keys keep working; every other key stays with the hook.
    const int k = event.key();
    return !(k == Qt::Key_CapsLock || k == Qt::Key_NumLock || k == Qt::Key_ScrollLock);
  }

  // Coordinates are global and truncated to integers. The extra button's number goes in the high
  // 16 bits of mouseData. Other buttons return without calling the sink.
  void HandleMouse(const QMouseEvent& event) {
    if (!IsMacroMode(mode) || !sink.mouse) return;
    const bool down = event.type() != QEvent::MouseButtonRelease;
    MouseHookRecord record;
    const QPointF global = event.globalPosition();
    record.x = static_cast<int32_t>(global.x());
    record.y = static_cast<int32_t>(global.y());
    record.time = static_cast<uint32_t>(event.timestamp());
    int message = 0;
    switch (event.button()) {
      case Qt::LeftButton: message = down ? kMsgLeftDown : kMsgLeftUp; break;
      case Qt::RightButton: message = down ? kMsgRightDown : kMsgRightUp; break;
      case Qt::MiddleButton: message = down ? kMsgMiddleDown : kMsgMiddleUp; break;
      case Qt::BackButton:
        message = down ? kMsgExtraDown : kMsgExtraUp;
        record.mouseData = uint32_t{kExtraButtonBack} << 16;
        break;
      case Qt::ForwardButton:
        message = down ? kMsgExtraDown : kMsgExtraUp;
        record.mouseData = uint32_t{kExtraButtonForward} << 16;
        break;
      default: return;
    }
    const uint32_t m = mode;
    auto mouse = sink.mouse;
    mouse(m, message, record);
  }
};

// Null until the first InstallHook, and null again once the application destroys the filter.
CHookFilter* g_hook = nullptr;

// Created on first use; returns null when no QCoreApplication exists yet.
CHookFilter* Hook() {
  if (g_hook) return g_hook;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  // Child of the application: it goes with it, and the pointer with it.
  g_hook = new CHookFilter(app);
  // Clearing the pointer on destruction lets Hook create a new filter and makes InputHookMode
  // report off.
  QObject::connect(g_hook, &QObject::destroyed, [] { g_hook = nullptr; });
  return g_hook;
}

// Releases both grabs even when only the keyboard was grabbed.
void ReleaseGrabs(CHookFilter& hook) {
  if (hook.window) {
    hook.window->setKeyboardGrabEnabled(false);
    hook.window->setMouseGrabEnabled(false);
  }
}

}  // namespace

// Linear search; the first row with that evdev code wins.
const HookKey* HookKeyOfEvdev(uint16_t evdev) {
  for (const HookKey& k : kHookKeys)
    if (k.evdev == evdev) return &k;
  return nullptr;
}

// A scan code alone is not unique: 0x45 is Pause without E0 and Num Lock with it, and 0x37 is
// keypad * or Print Screen, so the extended flag must match too.
const HookKey* HookKeyOfScanCode(uint32_t scanCode, bool extended) {
  for (const HookKey& k : kHookKeys)
    if (k.scanCode == scanCode && k.extended == extended) return &k;
  return nullptr;
}

// Returns 0 for a Qt key with no mapping. No row has evdev 0, so such a key finds no row and is
// ignored. The keypad table is tried first, then the computed ranges, e.g. F5 gives 59 + 4 = 63.
uint16_t EvdevOfQtKey(int qtKey, bool keypad, quint32 nativeVirtualKey) {
  if (keypad) {
    for (const QtKeyRow& r : kQtKeypadKeys)
      if (r.key == qtKey) return r.evdev;
  }
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return kLetterEvdev[qtKey - Qt::Key_A];
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return kDigitEvdev[qtKey - Qt::Key_0];
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F10) return static_cast<uint16_t>(59 + (qtKey - Qt::Key_F1));
  if (qtKey == Qt::Key_F11) return 87;
  if (qtKey == Qt::Key_F12) return 88;
  // Qt reports one key for both sides of a modifier, so the native keysym tells the right-hand key
  // apart.
  if (qtKey == Qt::Key_Shift && nativeVirtualKey == kKeysymShiftR) return 54;
  if (qtKey == Qt::Key_Control && nativeVirtualKey == kKeysymControlR) return 97;
  if (qtKey == Qt::Key_Alt && nativeVirtualKey == kKeysymAltR) return 100;
  if ((qtKey == Qt::Key_Meta || qtKey == Qt::Key_Super_L) && nativeVirtualKey == kKeysymSuperR) return 126;
  for (const QtKeyRow& r : kQtMainKeys)
    if (r.key == qtKey) return r.evdev;
  return 0;
}

// Prefers the usage column. Usages 0xE0 and above are modifiers, stored as bit (usage - 0xE0) of
// the second byte, so right Shift 0xE5 becomes 0x20; other usages go into the third byte. The
// virtual-key lookup is the fallback for rows without a usage, such as media keys, or a code
// missing from the catalogue. Looking up by usage first keeps the yen key, whose virtual key
// equals backslash's, apart from backslash.
const KeyFunction* CatalogueKeyOfRecord(const KeyboardHookRecord& record) {
  const HookKey* row = HookKeyOfScanCode(record.scanCode, (record.flags & kKeyFlagExtended) != 0);
  if (row && row->usage != 0) {
    const KeyCode code = row->usage >= 0xE0 ? KeyCode{0x20, static_cast<uint8_t>(1u << (row->usage - 0xE0)), 0}
                                            : KeyCode{0x20, 0, row->usage};
    for (const KeyFunction& entry : KeyCatalogue(KeyCategory::kKeyboard))
      if (entry.code == code) return &entry;
  }
  return FindByVirtualKey(static_cast<uint16_t>(record.vkCode), (record.flags & kKeyFlagExtended) != 0);
}

// Returns false and leaves the record untouched when no row matches. On X11 or Wayland, X key code
// 38 gives evdev 30, the 'A' row; a native code below 8 falls back to the Qt key mapping.
bool KeyRecordOfEvent(const QKeyEvent& event, KeyboardHookRecord& record, int& message) {
  uint16_t evdev = 0;
  if (NativeScanCodesAreXKeyCodes() && event.nativeScanCode() >= 8)
    evdev = static_cast<uint16_t>(event.nativeScanCode() - 8);
  else
    evdev = EvdevOfQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier), event.nativeVirtualKey());
  const HookKey* row = HookKeyOfEvdev(evdev);
  if (!row) return false;
  const bool down = event.type() == QEvent::KeyPress;
  record.vkCode = row->virtualKey;
  record.scanCode = row->scanCode;
  // The up flag marks a release; the extended flag comes from the row, not from the event.
  record.flags = (row->extended ? kKeyFlagExtended : 0) | (down ? 0 : kKeyFlagUp);
  record.time = static_cast<uint32_t>(event.timestamp());
  // Keys typed with Alt held (and Alt itself) are system keys, unless Ctrl is held too.
  const Qt::KeyboardModifiers mods = event.modifiers();
  // Left and right Alt (0xA4 and 0xA5 in the table) are system keys whatever modifiers are held;
  // Ctrl+Alt combinations are plain keys.
  const bool alt = row->virtualKey == 0xA4 || row->virtualKey == 0xA5 ||
                   (mods.testFlag(Qt::AltModifier) && !mods.testFlag(Qt::ControlModifier));
  message = down ? (alt ? kMsgSysKeyDown : kMsgKeyDown) : (alt ? kMsgSysKeyUp : kMsgKeyUp);
  return true;
}

// Installing over a hook that is on first uninstalls it, releasing its grabs. A null window still
// gets the filter, just without grabs. The mouse is grabbed only in macro modes. Returns false
// when there is no application object.
bool InstallHook(QWindow* window, uint32_t mode, HookSink sink) {
  CHookFilter* hook = Hook();
  if (!hook) return false;
  if (hook->mode != kHookOff) UnInstallHook(hook->window);
  hook->mode = mode;
  hook->window = window;
  hook->sink = std::move(sink);
  QCoreApplication::instance()->installEventFilter(hook);
  if (window) {
    window->setKeyboardGrabEnabled(true);
    if (IsMacroMode(mode)) window->setMouseGrabEnabled(true);
  }
  return true;
}

// The argument is not used; the window stored at install time is the one released. Does nothing
// when the hook is off or was never created.
void UnInstallHook(QWindow* /*window*/) {
  CHookFilter* hook = g_hook;
  if (!hook || hook->mode == kHookOff) return;
  ReleaseGrabs(*hook);
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(hook);
  hook->mode = kHookOff;
  hook->window = nullptr;
  // A sink that is running keeps its own copy.
  hook->sink = {};
}

// Reports off when no filter has been created or it has been destroyed.
uint32_t InputHookMode() { return g_hook ? g_hook->mode : kHookOff; }

}  // namespace kalven
