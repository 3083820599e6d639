#pragma once
// The general-purpose custom controls the skins use besides Qt's own widgets.
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kalven {

// Ring-shaped progress: a full disc in the background colour, the value's sector in the
// foreground colour from the bottom clockwise, and an inner disc 10 px in from the edge.
class CCircleProgressUI : public QProgressBar {
  Q_OBJECT
  Q_PROPERTY(QColor bkcolor MEMBER bkColor_)
  Q_PROPERTY(QColor forecolor MEMBER foreColor_)
  Q_PROPERTY(QColor innercolor MEMBER innerColor_)
 public:
  explicit CCircleProgressUI(QWidget* parent = nullptr);
  // Degrees of the coloured sector for the current value (truncated, as drawn).
  int SweepDegrees() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor bkColor_{0xFF, 0xFF, 0xFF, 0x30};
  QColor foreColor_{0x00, 0x99, 0xFF};
  QColor innerColor_{0xFF, 0xFF, 0xFF};
};

// One key or one LED on a device picture. The light colour and level are written by the
// lighting threads while the UI thread paints, so they are kept in one atomic word.
class CDeviceKeyButtonUI : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(QString lightimage READ LightImage WRITE SetLightImage)
  Q_PROPERTY(QString keysetimage READ KeySetImage WRITE SetKeySetImage)
  Q_PROPERTY(QString keystyle MEMBER keyStyle_)
 public:
  explicit CDeviceKeyButtonUI(QWidget* parent = nullptr);

  QString LightImage() const { return lightImage_; }
  void SetLightImage(const QString& image) { lightImage_ = image; update(); }
  QString KeySetImage() const { return keySetImage_; }
  void SetKeySetImage(const QString& image) { keySetImage_ = image; update(); }

  // Any thread may call SetLight; the repaint is queued to the UI thread.
  void SetLight(uint32_t colour, int level, bool shown);
  bool IsLightShown() const;
  uint32_t LightColour() const;
  int LightLevel() const;
  void SetKeySetImageHidden(bool hidden);
  bool IsKeySetImageHidden() const { return keySetHidden_; }
  void SetSelected(bool selected) { selected_ = selected; }
  bool IsSelected() const { return selected_; }
  // The legend as it is drawn: the text, at a smaller size where it is long, and cut short with
  // an ellipsis where even that does not fit, so that it never runs onto its neighbour; the
  // font it is drawn in and the area it must stay inside.
  QString LegendShown() const;
  QFont LegendFont() const;
  QRectF LegendArea() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QString lightImage_, keySetImage_, keyStyle_;
  // The legend laid out once for its text, font and cap size: an animated keyboard repaints
  // every key many times a second, and measuring and shaping the text each time dominated.
  struct LegendCache {
    QString text;
    QFont baseFont;
    QSizeF area;
    QString style;
    QFont font;
    QString shown;
    QStaticText layout;
  };
  mutable LegendCache legend_;
  // Lays the legend out for the text, font, style and area it has now (once per change).
  const LegendCache& Legend(const QRectF& area) const;
  QRectF LegendRect() const;
  struct CapCache {
    QSize size;
    int state = -1;
    qreal dpr = 0;
    QColor accent;
    QPixmap pixmap;
  };
  CapCache capCache_;
  // A light's shapes are drawn once per size as white coverage and tinted once per colour;
  // a frame that only changes the level blends the tinted picture at that opacity.
  struct TintCache {
    quint64 shapeKey = 0;
    QRgb rgb = 0;
    QImage tinted;
  };
  const QImage& Tinted(TintCache& cache, int shape, bool down, QRgb rgb);
  TintCache glowTint_, haloTint_, lampTint_;
  // The "led" lamp's outline: it changes with the state, never with the light.
  CapCache outlineCache_;
  // The skin's colour properties, read again only when a property changes.
  struct Colours {
    bool valid = false;
    QColor accent, text;
  };
  Colours colours_;
  bool event(QEvent* event) override;
  // colour in bits 0-31, level in 32-47, shown in bit 48
  std::atomic<uint64_t> light_;
  bool keySetHidden_ = true;
  bool selected_ = false;
};

// Container of key buttons; a drag over it selects the key buttons its rectangle touches.
// The drag may start on a key as well as between keys, and its rectangle is drawn over the
// keys while the button is held.
class CSelectPanelUI : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString bkimage MEMBER bkImage_)
 public:
  explicit CSelectPanelUI(QWidget* parent = nullptr);
  QRect SelectionRect() const { return selection_; }
  bool IsDragging() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The three steps of a drag, at points of the panel; Move and End answer whether a drag
  // (rather than a click) is under way.
  void BeginDrag(QPoint at);
  bool MoveDrag(QPoint at, QWidget* pressedKey);
  bool EndDrag();

  QString bkImage_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint start_, current_;
  QRect selection_;
  QWidget* band_ = nullptr;
  // What lies under the keys (the window's background and the panel's picture), drawn once
  // per size: a lit key's repaint then copies from it instead of repainting every ancestor.
  QPixmap backdrop_;
};

// Button that draws a picture from any file over its status look.
class CHandImgButtonUI : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(QString handimage READ HandImage WRITE SetHandImage)
 public:
  explicit CHandImgButtonUI(QWidget* parent = nullptr);
  QString HandImage() const { return handImage_; }
  void SetHandImage(const QString& image) { handImage_ = image; update(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString handImage_;
};

// A picture larger than the control that the user pans by dragging.
class CHandImgSelectButtonUI : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(QString handimage READ HandImage WRITE SetHandImage)
  Q_PROPERTY(QString cursor READ CursorName WRITE SetCursorName)
 public:
  explicit CHandImgSelectButtonUI(QWidget* parent = nullptr);
  QString HandImage() const { return file_; }
  void SetHandImage(const QString& file);
  QString CursorName() const { return cursorName_; }
  void SetCursorName(const QString& name);
  QRect SourceWindow() const { return QRect(QPoint(left_, top_), QPoint(right_ - 1, bottom_ - 1)); }
  QString DrawString() const { return drawString_; }
  QSize PictureSize() const { return {picWidth_, picHeight_}; }
  // Moves the window by a pointer movement of (dx, dy) as a drag does.
  void PanBy(int dx, int dy);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ResetWindow();
  void BuildDrawString();
  QString file_, cursorName_, drawString_;
  int picWidth_ = 0, picHeight_ = 0;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  QPoint last_;
  bool dragging_ = false;
};

class CRedioMacroButtonUI : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(QString redioimage MEMBER redioImage_)
 public:
  explicit CRedioMacroButtonUI(QWidget* parent = nullptr) : QPushButton(parent) {}

 private:
  QString redioImage_;
};

// Keeps a window of another component on the control's rectangle and visibility.
class CWndUI : public QWidget {
  Q_OBJECT
 public:
  explicit CWndUI(QWidget* parent = nullptr);
  void AttachWindow(QWidget* window);
  QWidget* AttachedWindow() const { return window_; }

 protected:
  void moveEvent(QMoveEvent*) override { Place(); }
  void resizeEvent(QResizeEvent*) override { Place(); }
  void showEvent(QShowEvent*) override { Place(); }
  void hideEvent(QHideEvent*) override { Place(); }

 private:
  void Place();
  QPointer<QWidget> window_;
};

// Bar graph of 500 levels (full scale 8192).
class CAudioRecordUI : public QLabel {
  Q_OBJECT
 public:
  static constexpr int kLevelCount = 500;
  explicit CAudioRecordUI(QWidget* parent = nullptr);
  const std::array<int32_t, kLevelCount>& Levels() const { return levels_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::array<int32_t, kLevelCount> levels_{};
};

// Pie or bar chart of (text, value) items.
class CChartViewUI : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString view READ View WRITE SetView)
  Q_PROPERTY(QString shadowimage MEMBER shadowImage_)
  Q_PROPERTY(int shadowimageheight MEMBER shadowHeight_)
  Q_PROPERTY(QString pillarimage MEMBER pillarImage_)
  Q_PROPERTY(int pillarimagewidth MEMBER pillarWidth_)
  Q_PROPERTY(QString showhtml READ ShowHtml WRITE SetShowHtml)
  Q_PROPERTY(QString showtext READ ShowText WRITE SetShowText)
  Q_PROPERTY(int fontindex MEMBER fontIndex_)
 public:
  enum class Kind { Pie, Bars };
  explicit CChartViewUI(QWidget* parent = nullptr);
  QString View() const { return kind_ == Kind::Pie ? QStringLiteral("pie") : QStringLiteral("histpgram"); }
  void SetView(const QString& v) { kind_ = v == QStringLiteral("histpgram") ? Kind::Bars : Kind::Pie; }
  Kind ChartKind() const { return kind_; }
  QString ShowHtml() const { return showHtml_ ? QStringLiteral("true") : QStringLiteral("false"); }
  void SetShowHtml(const QString& v) { showHtml_ = v == QStringLiteral("true"); }
  QString ShowText() const { return showText_ ? QStringLiteral("true") : QStringLiteral("false"); }
  void SetShowText(const QString& v) { showText_ = v == QStringLiteral("true"); }
  QString ShadowImage() const { return shadowImage_; }
  void AddItem(const QString& text, int value);
  int ItemCount() const { return static_cast<int>(items_.size()); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Kind kind_ = Kind::Pie;
  QString shadowImage_, pillarImage_;
  int shadowHeight_ = 0, pillarWidth_ = 0, fontIndex_ = -1;
  bool showHtml_ = false, showText_ = true;
  std::vector<std::pair<QString, int>> items_;
};

// Hue and saturation field with a brightness strip; picking a colour raises "colorchanged".
class CColorPaletteUI : public QWidget {
  Q_OBJECT
 public:
  explicit CColorPaletteUI(QWidget* parent = nullptr);
  // Showing a colour raises nothing.
  void SetSelectColor(QRgb colour);
  QRgb GetSelectColor() const { return colour_.rgb(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QRect FieldRect() const;
  QRect StripRect() const;
  void Pick(QPoint p);
  QColor colour_{0x00, 0xE5, 0xFF};
  int hue_ = 186, sat_ = 255, val_ = 255;
};

}  // namespace kalven
