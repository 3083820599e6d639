/*
 * Drives the mouse page's controls from the mouse model and sends the user's changes back to it.
 * Binding gives the model the primary screen's size and installs a power-status sink whose blocks
 * go to ShowPowerBlockLater. InitPage finds the LED preview buttons and sets up the lighting,
 * recoil and key editors. ShowAll then repaints every control from the model under signal
 * blockers, so showing raises no notification that would write back. HandlePageNotify dispatches
 * by sender name to the DPI, polling, lighting, recoil, tab and pointer handlers. Most writes go
 * through ShowOutcome, which repaints the whole page from the model when a write fails.
 */
#include "devices/ui/mouse_device_page.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>

#include "keys/key_catalogue.h"
#include "keys/ui/key_set_control_ui.h"
#include "lighting/light_record.h"
#include "lighting/ui/color_select_wnd.h"
#include "lighting/ui/light_control_ui.h"
#include "macros/macro_files.h"
#include "mouse/ui/shoot_control_ui.h"
#include "profiles/json_file.h"
#include "profiles/shared_config.h"
#include "shell/controls/device_controls.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/language.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

// Returns the non-negative number after prefix, or -1 when the prefix is absent, the rest is not a
// number or it is negative; e.g. "DPI_slider_3" with "DPI_slider_" gives 3, and "DPI_slider_"
// alone gives -1.
int NumberAfter(const QString& name, QLatin1StringView prefix) {
  if (!name.startsWith(prefix)) return -1;
  bool ok = false;
  const int n = name.mid(prefix.size()).toInt(&ok);
  return ok && n >= 0 ? n : -1;
}

// Splits text into its leading part and the run of digits at its end, e.g. "light_12" gives
// "light_" and 12; false when text ends in no digit or the digits do not fit an int.
bool SplitTrailingNumber(const QString& text, QString& prefix, int& number) {
  int i = static_cast<int>(text.size());
  while (i > 0 && text.at(i - 1).isDigit()) --i;
  // With no trailing digit, prefix and number are left as the caller had them.
  if (i == text.size()) return false;
  bool ok = false;
  number = text.mid(i).toInt(&ok);
  prefix = text.left(i);
  return ok;
}

// Only the low 24 bits count, e.g. 0x12FF8000 becomes "#ff8000"; the text is kept as the "bkcolor"
// property for SwatchColour to read back and also drawn as the background.
void SetSwatchColour(QWidget* swatch, uint32_t rgb) {
  const QString colour = QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
  swatch->setProperty("bkcolor", colour);
  swatch->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour));
}

// Drops the '#' and reads the rest as hex; a swatch with no or unparsable "bkcolor" counts as
// white.
uint32_t SwatchColour(const QWidget* swatch) {
  bool ok = false;
  const uint32_t rgb = swatch->property("bkcolor").toString().mid(1).toUInt(&ok, 16);
  return ok ? rgb : 0xFFFFFF;
}

// The function page type of the recoil editor (the panel's voice changer tab on a headset).
constexpr int kRecoilPageType = 7;


}  // namespace

CKestrovaMouseDevice::CKestrovaMouseDevice(QWidget* parent) : CKestrovaUSBDevice(parent) {}

CKestrovaMouseDevice::~CKestrovaMouseDevice() {
  // No thread of the model may call back into the page once its destruction has begun.
  Unbind();
}

// Any model that is, or derives from, the mouse model is accepted.
bool CKestrovaMouseDevice::Accepts(const CKestrovaDeviceModel& model) const {
  return dynamic_cast<const CKestrovaMouseModel*>(&model) != nullptr;
}

void CKestrovaMouseDevice::OnBind() {
  CKestrovaMouseModel& m = Mouse();
  // With no primary screen, the model is given no screen size.
  if (QScreen* s = QGuiApplication::primaryScreen()) m.SetScreenSize(s->geometry().width(), s->geometry().height());
  // The model's threads report here; each report becomes work on the UI thread.
  m.SetPowerStatusSink([this](const std::array<uint8_t, kMousePowerBlockSize>& block, int /*wParam*/) {
    // The report's wParam plays no part; only the block's bytes and size are passed on.
    ShowPowerBlockLater(block.data(), block.size());
  });
}

// An empty sink keeps the model's threads from reaching this page after it is unbound.
void CKestrovaMouseDevice::OnUnbind() { Mouse().SetPowerStatusSink({}); }

void CKestrovaMouseDevice::ShowModel() {
  // An unbound page has no model to show, so nothing is repainted.
  if (IsBound()) ShowAll();
}

QAbstractButton* CKestrovaMouseDevice::ButtonNamed(const QString& name) const {
  return findChild<QAbstractButton*>(name);
}

void CKestrovaMouseDevice::InitPage() {
  // Showing a view raises it to the end of its siblings; the base takes the first panel as
  // the key panel, so the key view goes back first.
  if (auto* views = findChild<QStackedWidget*>(QStringLiteral("mouse_device_seting_layout")); views && views->count() > 0)
    views->widget(0)->lower();
  CKestrovaUSBDevice::InitPage();
  // Previews and logo from an earlier init are dropped, so a page set up for another model starts
  // empty.
  previews_.clear();
  logo_ = nullptr;
  // Without a bound model that has a base name, the page keeps no previews and no editor is set up
  // here.
  if (!IsBound() || Model().BaseName().empty()) return;
  // The LED buttons of every panel (the base binds the first panel's only) preview the LEDs.
  previews_.resize(static_cast<size_t>(kMouseLightCount));
  for (QWidget* panel : findChildren<QWidget*>()) {
    if (SkinClassOf(panel) != QStringLiteral("SelectPanel")) continue;
    for (CDeviceKeyButtonUI* button : panel->findChildren<CDeviceKeyButtonUI*>()) {
      // A button whose tooltip is "logo" is remembered as the logo, whether or not it is also an
      // LED button.
      if (button->toolTip() == QStringLiteral("logo")) logo_ = button;
      QString prefix;
      int n = 0;
      // An LED button is named with a prefix starting "light_" and a trailing number, or failing
      // that carries exactly "light_" plus the number as userdata; "light_3" by either route maps
      // to slot 3.
      const bool byName = SplitTrailingNumber(button->objectName(), prefix, n) && prefix.startsWith(QLatin1StringView("light_"));
      const bool byData =
          !byName && SplitTrailingNumber(button->property("userdata").toString(), prefix, n) && prefix == QStringLiteral("light_");
      // Numbers at or above the LED count are skipped, and a later button with the same number
      // replaces an earlier one; each preview starts white at level 255.
      if ((byName || byData) && n < kMouseLightCount) {
        previews_[static_cast<size_t>(n)] = button;
        button->SetLight(0xFFFFFF, 255, true);
      }
    }
  }
  CKestrovaMouseModel& m = Mouse();
  m.LoadLibraries();
  if (auto* editor = findChild<CLightControlUI*>()) {
    editor->SetDeviceType(kTypeMouse);
    // An empty mode list leaves the editor's own list in place.
    if (!m.ModeList().modes.empty()) editor->SetModeList(m.ModeList());
  }
  if (auto* shoot = findChild<CShootControlUI*>()) {
    shoot->Setup(m.UserDataFolder(), DefaultDataFolder());
    shoot->SetSaveHandler([this] {
      const int r = Mouse().DownloadRecoilPatterns();
      // A negative result from the download also shows message_text_7; the result is returned
      // either way.
      if (r < 0) ShowMessageBox(window(), QString(), QStringLiteral("message_text_7"), 96, true, 0);
      return r;
    });
  }
  if (auto* keys = findChild<CKeySetControlUI*>()) {
    // The key editor reads and writes the key list only through the model, and asks the page to
    // redraw the assignment names after a change.
    KeyListAccess access;
    access.get = [this] { return Mouse().KeyList(); };
    access.set = [this](std::vector<KeyRecord> list) { Mouse().SetKeyList(std::move(list)); };
    access.showAssignments = [this] { ShowAssignments(); };
    keys->Build(kTypeMouse, &m, std::move(access));
    keys->SetMacroNames(m.MacroNames());
  }
  // The page opens on its first settings view.
  SelectSettingsTab(0);
}

void CKestrovaMouseDevice::ShowAssignments() { ShowKeyAssignmentNames(Mouse().KeyList(), false); }

void CKestrovaMouseDevice::ShowPreviewFrame() {
  // The LED preview is drawn on top of whatever frame the base shows.
  CKestrovaUSBDevice::ShowPreviewFrame();
  ShowLedPreview();
}

void CKestrovaMouseDevice::ShowLedPreview() {
  const std::vector<LedState> leds = Model().LedSnapshot();
  // Only as many LEDs as both the snapshot and the slots hold are drawn; a slot whose button is
  // gone or hidden is skipped.
  for (size_t n = 0; n < leds.size() && n < previews_.size(); ++n) {
    auto* b = qobject_cast<CDeviceKeyButtonUI*>(previews_[n].data());
    if (!b || !b->isVisible()) continue;
    const LedState& led = leds[n];
    // Packed as 0xRRGGBB, e.g. red 255, green 128, blue 0 give 0xFF8000.
    b->SetLight((uint32_t{led.red} << 16) | (uint32_t{led.green} << 8) | led.blue, led.level, true);
  }
}

void CKestrovaMouseDevice::SelectSettingsTab(int index) {
  if (auto* tabs = findChild<QStackedWidget*>(QStringLiteral("mouse_device_seting_layout")))
    tabs->setCurrentIndex(index >= 0 && index < tabs->count() ? index : 0);
  if (QWidget* options = findChild<QWidget*>(QStringLiteral("mouse_option_layout"))) {
    for (QAbstractButton* b : options->findChildren<QAbstractButton*>()) {
      const int n = NumberAfter(b->objectName(), QLatin1StringView("mouse_device_seting_option_"));
      if (n < 0) continue;
      // Blocked signals keep this from raising a selectchanged that would come back into
      // SelectSettingsTab.
      const QSignalBlocker quiet(b);
      b->setChecked(n == index);
    }
  }
}

void CKestrovaMouseDevice::ShowRecoilEditor() {
  for (QAbstractButton* tab : findChildren<QAbstractButton*>()) {
    if (!tab->objectName().endsWith(QLatin1StringView("_Op_tab")) || !tab->isChecked()) continue;
    // An exclusive group keeps its checked button; the marked tab must go so that clicking it
    // again shows its page.
    QButtonGroup* group = tab->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive) group->setExclusive(false);
    {
      const QSignalBlocker quiet(tab);
      tab->setChecked(false);
    }
    if (exclusive) group->setExclusive(true);
  }
  // With no option tab left checked, the recoil editor's page is selected by its page type.
  SelectFunctionPage(kRecoilPageType);
}

void CKestrovaMouseDevice::ShowDpiRanges() {
  const DpiScale& s = Mouse().Scale();
  // With an unknown scale the sliders keep the ranges they had.
  if (!s.Known()) return;
  for (int n = 0; n < kMouseStageCount; ++n) {
    if (auto* slider = findChild<QAbstractSlider*>(QStringLiteral("DPI_slider_%1").arg(n))) {
      const QSignalBlocker quiet(slider);
      // Each slider runs over the scale's steps, 0 to s.steps.
      slider->setRange(0, s.steps);
    }
  }
}

// Draws stage n at a slider position without writing to the model: the active stage gets the first
// thumb image and a disabled enable check, and the edit shows the DPI for the position.
void CKestrovaMouseDevice::ShowStage(int n, int position) {
  CKestrovaMouseModel& m = Mouse();
  const bool active = n == m.ActiveStage();
  if (auto* slider = findChild<QAbstractSlider*>(QStringLiteral("DPI_slider_%1").arg(n))) {
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
    slider->setProperty("thumbimage", active ? QStringLiteral("Control/SliderBar1_Thumb.png")
                                             : QStringLiteral("Control/SliderBar2_Thumb.png"));
    slider->setProperty("foreimage", QStringLiteral("Control/SliderBar_BK1.png"));
  }
  if (QAbstractButton* enable = ButtonNamed(QStringLiteral("DPI_enable_check_%1").arg(n))) enable->setEnabled(!active);
  if (QAbstractButton* select = ButtonNamed(QStringLiteral("DPI_select_check_%1").arg(n))) {
    const QSignalBlocker quiet(select);
    select->setChecked(active);
  }
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("DPI_edit_%1").arg(n))) {
    const QSignalBlocker quiet(edit);
    edit->setText(QString::number(DpiOfPosition(m.Scale(), position)));
  }
}

void CKestrovaMouseDevice::ShowStageEnabled(int n, bool enabled) {
  QAbstractButton* own = ButtonNamed(QStringLiteral("DPI_enable_check_%1").arg(n));
  // The row holds the stage's own enable check: disabling the row would leave no way back on.
  if (QWidget* row = findChild<QWidget*>(QStringLiteral("DPI_layout_%1").arg(n))) {
    for (QWidget* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child != own) child->setEnabled(enabled);
  }
  if (own) {
    const QSignalBlocker quiet(own);
    own->setChecked(enabled);
  }
  // The enable checks of all stages are then settled together.
  std::vector<QAbstractButton*> checks;
  for (int i = 0; i < kMouseStageCount; ++i)
    if (QAbstractButton* c = ButtonNamed(QStringLiteral("DPI_enable_check_%1").arg(i))) checks.push_back(c);
  if (enabled) {
    // Enabling frees every check; the last line takes the active stage's back.
    for (QAbstractButton* c : checks) c->setEnabled(true);
  } else {
    // The last enabled stage cannot be switched off.
    std::vector<QAbstractButton*> on;
    // Stage n's own check was set above, so a stage just turned off no longer counts among the
    // checked ones.
    for (QAbstractButton* c : checks)
      if (c->isChecked()) on.push_back(c);
    if (on.size() == 1) on.front()->setEnabled(false);
  }
  // The active stage's check is never usable.
  if (QAbstractButton* c = ButtonNamed(QStringLiteral("DPI_enable_check_%1").arg(Mouse().ActiveStage()))) c->setEnabled(false);
}

void CKestrovaMouseDevice::ShowPollingRate(int index) {
  // An out-of-range index is shown as the first rate.
  if (index < 0 || index >= kMousePollingRates) index = 0;
  for (int i = 0; i < kMousePollingRates; ++i) {
    if (QAbstractButton* b = ButtonNamed(QStringLiteral("polling_rate_option_%1").arg(i))) {
      const QSignalBlocker quiet(b);
      b->setChecked(i == index);
    }
  }
}

void CKestrovaMouseDevice::ShowPointerSettings() {
  const MousePointerSettings& s = Mouse().PointerSettings();
  const std::pair<const char*, int> sliders[] = {
      {"pointer_speed_slider", s.pointerSpeed}, {"scroll_speed_slider", s.wheelLines}, {"double_click_slider", s.doubleClick}};
  for (const auto& [name, value] : sliders) {
    if (auto* slider = findChild<QAbstractSlider*>(QString::fromLatin1(name))) {
      // Values are written under signal blockers, so showing them sends nothing back through
      // HandlePointer.
      const QSignalBlocker quiet(slider);
      slider->setValue(value);
    }
  }
  const std::pair<const char*, bool> checks[] = {{"pointer_precision_check", s.precision != 0},
                                                 {"scrolls_page_check", s.scrollPage != 0}};
  for (const auto& [name, on] : checks) {
    if (QAbstractButton* b = ButtonNamed(QString::fromLatin1(name))) {
      const QSignalBlocker quiet(b);
      b->setChecked(on);
    }
  }
}

void CKestrovaMouseDevice::ShowAll() {
  CKestrovaMouseModel& m = Mouse();
  // Ranges are set before positions, since a slider clamps a value to its current range.
  ShowDpiRanges();
  const std::vector<DpiStage>& stages = m.Stages();
  // Only stages the model holds, up to the stage count, are drawn.
  for (size_t n = 0; n < stages.size() && n < kMouseStageCount; ++n) {
    const DpiStage& s = stages[n];
    ShowStageEnabled(static_cast<int>(n), s.enable != 0);
    ShowStage(static_cast<int>(n), s.X());
    if (QWidget* swatch = findChild<QWidget*>(QStringLiteral("DPI_color_option_%1").arg(n)))
      SetSwatchColour(swatch, (uint32_t{s.red} << 16) | (uint32_t{s.green} << 8) | s.blue);
  }
  ShowPollingRate(m.PointerSettings().pollingRate);
  ShowPointerSettings();
  if (auto* editor = findChild<CLightControlUI*>()) {
    if (!m.ModeList().modes.empty()) editor->SetModeList(m.ModeList());
    editor->SetLightInfo(PackLightInfo(m.CurrentLighting()));
  }
  ShowAssignments();
  // The key editor follows a profile applied or a table read, never showing a stale button.
  if (auto* keys = findChild<CKeySetControlUI*>()) keys->Refresh();
  ShowLedPreview();
}

bool CKestrovaMouseDevice::PickStageColour(int n) {
  QWidget* swatch = findChild<QWidget*>(QStringLiteral("DPI_color_option_%1").arg(n));
  // No dialog when the swatch is missing or a palette is already open; the flag keeps a click
  // during the dialog from opening a second one.
  if (!swatch || paletteOpen_) return false;
  // The dialog starts from the swatch's colour with full alpha.
  uint32_t argb = 0xFF000000 | SwatchColour(swatch);
  paletteOpen_ = true;
  const int result = ShowColourSelect(window(), 96, &argb);
  paletteOpen_ = false;
  if (result != kColourChosen) return false;
  // The swatch takes the pick before the write; if the write fails, ShowOutcome repaints it from
  // the model's stage colour.
  SetSwatchColour(swatch, argb);
  // Red, green and blue come from bits 16-23, 8-15 and 0-7 of the picked value.
  ShowOutcome(
      Mouse().SetStageColour(n, static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb)));
  // True means a colour was chosen, even when the mouse refused it.
  return true;
}

bool CKestrovaMouseDevice::HandleDpi(const TNotifyUI& msg, const QString& name) {
  CKestrovaMouseModel& m = Mouse();
  const QString& type = msg.sType;
  // Each DPI control with a stage number in range is consumed even when its event is not acted on;
  // a name that matches none returns false.
  if (int n = NumberAfter(name, QLatin1StringView("DPI_enable_check_")); n >= 0 && n < kMouseStageCount) {
    if (type != QStringLiteral("selectchanged")) return true;
    const bool on = msg.wParam.toInt() != 0;
    // The controls change before the write, so a failure can repaint them from the model.
    ShowStageEnabled(n, on);
    ShowOutcome(m.SetStageEnabled(n, on));
    return true;
  }
  if (int n = NumberAfter(name, QLatin1StringView("DPI_select_check_")); n >= 0 && n < kMouseStageCount) {
    // Only the check being turned on selects a stage; unchecking does nothing.
    if (type != QStringLiteral("selectchanged") || msg.wParam.toInt() == 0) return true;
    // The sliders' current positions go to the model with the choice; a missing slider counts as
    // 0.
    std::array<int, kMouseStageCount> positions{};
    for (int i = 0; i < kMouseStageCount; ++i)
      if (auto* s = findChild<QAbstractSlider*>(QStringLiteral("DPI_slider_%1").arg(i))) positions[static_cast<size_t>(i)] = s->value();
    // On a failed selection ShowOutcome has already repainted the page.
    if (!ShowOutcome(m.SelectStage(n, positions))) return true;
    // Every stage is redrawn so the old active stage loses its active thumb and the new one gains
    // it; only the new active stage's enable check stays disabled.
    for (int i = 0; i < kMouseStageCount; ++i) ShowStage(i, positions[static_cast<size_t>(i)]);
    for (int i = 0; i < kMouseStageCount; ++i)
      if (QAbstractButton* c = ButtonNamed(QStringLiteral("DPI_enable_check_%1").arg(i)))
        c->setEnabled(i != n);
    return true;
  }
  if (int n = NumberAfter(name, QLatin1StringView("DPI_slider_")); n >= 0 && n < kMouseStageCount) {
    auto* slider = qobject_cast<QAbstractSlider*>(msg.pSender.data());
    if (!slider) return true;
    // The stage is redrawn on every slider event so the edit follows a drag, but only valuechanged
    // writes to the mouse.
    ShowStage(n, slider->value());
    if (type == QStringLiteral("valuechanged")) ShowOutcome(m.SetStageX(n, slider->value()));
    return true;
  }
  if (int n = NumberAfter(name, QLatin1StringView("DPI_edit_")); n >= 0 && n < kMouseStageCount) {
    auto* edit = qobject_cast<QLineEdit*>(msg.pSender.data());
    // Enter takes the typed value as leaving the field does.
    if (!edit || (type != QStringLiteral("killfocus") && type != QStringLiteral("return"))) return true;
    // The typed text becomes a position clamped to the scale, and the edit is redrawn with that
    // position's DPI.
    const int p = ClampPosition(m.Scale(), PositionOfDpiText(m.Scale(), edit->text().toStdString()));
    ShowStage(n, p);
    // Enter and then leaving the field is one change: the second finds it made.
    const std::vector<DpiStage>& stages = m.Stages();
    if (static_cast<size_t>(n) < stages.size() && stages[static_cast<size_t>(n)].X() == p) return true;
    ShowOutcome(m.SetStageX(n, p));
    return true;
  }
  if (int n = NumberAfter(name, QLatin1StringView("DPI_color_option_")); n >= 0 && n < kMouseStageCount) {
    // Events other than a click on a swatch are consumed without action.
    if (type == QStringLiteral("click")) PickStageColour(n);
    return true;
  }
  return false;
}

bool CKestrovaMouseDevice::HandlePointer(const TNotifyUI& msg, const QString& name) {
  CKestrovaMouseModel& m = Mouse();
  // The control's change is made on a copy of the profile's settings, and the whole copy is
  // written back.
  MousePointerSettings s = m.PointerSettings();
  const int value = msg.wParam.toInt();
  auto sliderValue = [this](const char* n) {
    auto* slider = findChild<QAbstractSlider*>(QString::fromLatin1(n));
    return slider ? slider->value() : 0;
  };
  if (name == QStringLiteral("pointer_speed_slider") && msg.sType == QStringLiteral("valuechanged")) {
    s.pointerSpeed = static_cast<uint16_t>(value);
  } else if (name == QStringLiteral("pointer_precision_check") && msg.sType == QStringLiteral("selectchanged")) {
    s.precision = value ? 1 : 0;
  } else if (name == QStringLiteral("scrolls_page_check") && msg.sType == QStringLiteral("selectchanged")) {
    s.scrollPage = value ? 1 : 0;
    // Turning page scrolling on or off also takes the wheel lines from the slider, so the written
    // lines match what the page shows.
    s.wheelLines = static_cast<uint16_t>(sliderValue("scroll_speed_slider"));
  } else if (name == QStringLiteral("scroll_speed_slider") && msg.sType == QStringLiteral("valuechanged")) {
    s.wheelLines = static_cast<uint16_t>(value);
    // Moving the wheel-lines slider turns page scrolling off and unchecks its box without raising
    // a notification.
    s.scrollPage = 0;
    if (QAbstractButton* page = ButtonNamed(QStringLiteral("scrolls_page_check"))) {
      const QSignalBlocker quiet(page);
      page->setChecked(false);
    }
  } else if (name == QStringLiteral("double_click_slider") && msg.sType == QStringLiteral("valuechanged")) {
    s.doubleClick = static_cast<uint16_t>(value);
  } else {
    // An event a pointer control does not act on is still consumed; any other name is left to
    // other handlers.
    return name.startsWith(QLatin1StringView("pointer_")) || name == QStringLiteral("scrolls_page_check") ||
           name == QStringLiteral("scroll_speed_slider") || name == QStringLiteral("double_click_slider");
  }
  // This write does not go through ShowOutcome, so a refused change is not repainted here.
  m.SetPointerSettings(s);
  return true;
}

bool CKestrovaMouseDevice::HandlePageNotify(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  // Every DPI_ name goes to HandleDpi, whose answer stands even when it is false.
  if (name.startsWith(QLatin1StringView("DPI_"))) return HandleDpi(msg, name);
  if (int n = NumberAfter(name, QLatin1StringView("polling_rate_option_")); n >= 0) {
    if (msg.sType != QStringLiteral("selectchanged") || msg.wParam.toInt() == 0) return true;
    ShowPollingRate(n);
    // Every option number is consumed; one beyond the rates is shown as the first option and
    // written as 0.
    ShowOutcome(Mouse().SetPollingRate(n < kMousePollingRates ? n : 0));
    return true;
  }
  if (msg.sType == QStringLiteral("click") && name.startsWith(QLatin1StringView("color_option_")) &&
      isAncestorOf(msg.pSender)) {
    // A preset swatch: the editor already shows its colour without the colour cycle (the
    // lighting route hands it the pick first); the mouse takes the editor's record as it
    // takes a colour from the square, or the page shows again what the mouse kept.
    ApplyLightingFromEditor();
    return true;
  }
  if (name == QStringLiteral("recoil_open_btn")) {
    if (msg.sType == QStringLiteral("click")) ShowRecoilEditor();
    return true;
  }
  if (int n = NumberAfter(name, QLatin1StringView("mouse_device_seting_option_")); n >= 0) {
    if (msg.sType == QStringLiteral("selectchanged") && msg.wParam.toInt() != 0) SelectSettingsTab(n);
    return true;
  }
  // Whatever remains, the pointer controls included, goes to HandlePointer.
  return HandlePointer(msg, name);
}

int CKestrovaMouseDevice::ApplyLightingFromEditor() {
  auto* editor = findChild<CLightControlUI*>();
  // No editor means nothing is written and 0 is returned.
  if (!editor) return 0;
  CKestrovaMouseModel& m = Mouse();
  // Fields the editor does not carry come from the model's current lighting.
  const LightInfo info = UnpackLightInfo(editor->GetLightInfo(), m.CurrentLighting());
  return ShowOutcome(m.WriteLighting(info)) ? 1 : 0;
}

bool CKestrovaMouseDevice::ShowOutcome(WriteOutcome outcome) {
  // TellFailedWrite returns true for a failed write, after telling the user.
  if (!TellFailedWrite(outcome)) return true;
  // The mouse kept its settings, and so did the model: the page shows them again.
  ShowAll();
  return false;
}

}  // namespace kalven
