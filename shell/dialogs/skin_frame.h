#pragma once
// The background skin: the change a picker broadcasts, the process-wide observer that hands
// it to its receivers (the main window), the picker popup itself, and the painter that puts
// the chosen picture or colour behind a window's controls.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

#include "shell/skin_window.h"

namespace kalven {

struct SkinChangedParam {
  bool colour = false;  // true: bkcolor; false: image
  QRgb bkcolor = 0;     // ARGB
  QString image;        // a skin-relative name or an absolute path
};

class ISkinReceiver {
 public:
  virtual ~ISkinReceiver() = default;
  virtual void OnSkinChanged(const SkinChangedParam& param) = 0;
};

class CSkinObserver {
 public:
  static CSkinObserver& Instance();
  void AddReceiver(ISkinReceiver* receiver);
  void RemoveReceiver(ISkinReceiver* receiver);
  void Broadcast(const SkinChangedParam& param) const;
  size_t ReceiverCount() const { return receivers_.size(); }

 private:
  std::vector<ISkinReceiver*> receivers_;
};

inline constexpr const char* kDefaultSkinImage = "common/background.png";

// UserDataRoot()/main.ini: the user's background, kept across starts.
QString SkinChoicePath();
// Section SKINIMAGE: FLAGS "1" for a chosen picture, "0" after a reset; IMAGE the picture.
bool WriteSkinChoice(bool chosen, const QString& image);
// The same section for a chosen colour: FLAGS "1" and COLOR "#AARRGGBB" (no IMAGE).
bool WriteSkinColour(QRgb colour);
// The background the user chose last, when there is one that can still be shown: a colour, a
// picture of the skin, or a picture file of the user's that is still a readable regular file.
std::optional<SkinChangedParam> ReadSkinChoice();

// The picker: a popup anchored below a button, built from "XML/skin.ui".
class CSkinFrame : public CSkinWindow {
  Q_OBJECT
 public:
  explicit CSkinFrame(QWidget* anchor);
  // Places the popup's top-right corner at the anchor's bottom-right corner.
  void PlaceAtAnchor();

 protected:
  void InitWindow() override;
  void Notify(const TNotifyUI& msg) override;

 private:
  QPointer<QWidget> anchor_;
};

// Creates the picker next to anchor and shows it; it deletes itself when it closes.
CSkinFrame* ShowSkinPicker(QWidget* anchor);

// Paints a skin change behind root's controls in place of the style sheet's background.
void ApplySkinBackground(QWidget* root, const SkinChangedParam& param);
// What ApplySkinBackground last gave root (an image-less, colour-less param when nothing).
SkinChangedParam SkinBackgroundOf(const QWidget* root);

}  // namespace kalven
