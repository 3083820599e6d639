/*
 * Custom-painted widgets for a device control panel: a circular progress ring, keyboard key
 * buttons with a packed LED light state, a drag-select panel for those keys, pannable picture
 * buttons, a placeholder that positions another widget, a level meter, a bar/pie chart and an HSV
 * colour picker. Key buttons keep light state in one atomic word, so it can be set from any thread
 * and read when painting. Costly pictures are cached at several levels: a shared size-keyed mask
 * cache, per-key tinted copies, per-key well and outline pixmaps, and the panel's backdrop. The
 * panel's drag ends by setting each key's selection from the band rectangle, then notifies with
 * "click_select_end".
 */
#include "shell/controls/basic_controls.h"

#include <QApplication>
#include <QCache>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QThread>

#include <vector>

#include "shell/notify.h"
#include "shell/skin_image.h"

namespace kalven {

// ---- circle progress -------------------------------------------------------------------

CCircleProgressUI::CCircleProgressUI(QWidget* parent) : QProgressBar(parent) {
  // The ring starts empty on a 0–100 scale with no text, since paintEvent draws only pies.
  setTextVisible(false);
  setRange(0, 100);
  setValue(0);
}

int CCircleProgressUI::SweepDegrees() const {
  // Maps the value onto 0–360 degrees: 25 of 0..100 gives 25*360/100 = 90. An empty or inverted
  // range gives 0, and the product is widened so large ranges cannot overflow int.
  const int span = maximum() - minimum();
  if (span <= 0) return 0;
  return static_cast<int>(static_cast<long long>(value() - minimum()) * 360 / span);
}

void CCircleProgressUI::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRect r = rect();
  // Painting order is full background disc, then the progress wedge, then an inner disc inset 10
  // px that hides the wedge's centre, leaving a ring 10 px thick.
  p.setBrush(bkColor_);
  p.drawPie(r, 0, 360 * 16);
  const int sweep = SweepDegrees();
  // A value at or below minimum gives a zero or negative sweep and no wedge is drawn.
  if (sweep > 0) {
    p.setBrush(foreColor_);
    // Qt counts angles anticlockwise from 3 o'clock; the ring starts at the bottom and
    // grows clockwise.
    p.drawPie(r, -90 * 16, -sweep * 16);
  }
  p.setBrush(innerColor_);
  p.drawPie(r.adjusted(10, 10, -10, -10), 0, 360 * 16);
}

// ---- key button ------------------------------------------------------------------------

namespace {
constexpr uint64_t PackLight(uint32_t colour, int level, bool shown) {
  // Bits 0–31 hold the colour, bits 32–47 the level truncated to 16 bits, and bit 48 the shown
  // flag; level 200 becomes 0xC8 << 32. LightLevel sign-extends those 16 bits back, so negative
  // levels survive the round trip.
  return uint64_t{colour} | (uint64_t(static_cast<uint16_t>(level)) << 32) | (uint64_t(shown ? 1 : 0) << 48);
}

QColor PropertyColour(const QWidget* w, const char* name, QColor fallback) {
  const QVariant v = w->property(name);
  // A missing property gives the fallback; when the value does not convert to a valid QColor, its
  // string form is parsed as a colour name such as "#00E5FF".
  if (!v.isValid()) return fallback;
  const QColor c = v.value<QColor>();
  return c.isValid() ? c : QColor(v.toString());
}

// Mask shape ids; each gets a separate ShapeMask cache entry and is packed into the low 4 bits of
// ShapeKey.
enum LightShape : int { kShapeCapGlow = 1, kShapeLedHalo = 2, kShapeLedLamp = 3 };
constexpr qreal kCapRadius = 4;

// The key's outline, inset one pixel on every side so antialiased strokes are not clipped at the
// widget edge.
QRectF KeyRect(QSize size) { return QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1); }

QRectF CapRect(QSize size, bool down) {
  // The cap sits inside the well with 3 px more at the bottom, which shows as the key's lower lip;
  // a pressed cap moves 1.5 px down into it.
  QRectF cap = KeyRect(size).adjusted(1.5, 1, -1.5, -3);
  if (down) cap.translate(0, 1.5);
  return cap;
}

QRectF LampRect(QSize size) {
  const QRectF r = KeyRect(size);
  // The lamp keeps the middle 60% of the key in each direction: a 50×30 key rect gives a 30×18
  // lamp.
  return r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
}

quint64 ShapeKey(int shape, bool down, QSize size, qreal dpr) {
  // Bits: shape 0–3, down 4, width 8–23, height 24–39, and the device pixel ratio times 100 in
  // 40–55, so dpr 1.5 stores 150. Sizes are masked to 16 bits, so sizes differing by a multiple of
  // 65536 share a key.
  return quint64(shape) | (quint64(down ? 1 : 0) << 4) | (quint64(size.width() & 0xFFFF) << 8) |
         (quint64(size.height() & 0xFFFF) << 24) | (quint64(qRound(dpr * 100) & 0xFFFF) << 40);
}

// A light shape at full strength as white coverage. Antialiased paths are costly to fill (large
// ones are even spread over Qt's thread pool), so each is drawn once per size, shared by keys.
QImage ShapeMask(int shape, bool down, QSize size, qreal dpr) {
  // Cost is counted in bytes, so the cache keeps about 8 MiB of masks and evicts the least
  // recently used ones beyond that.
  static QCache<quint64, QImage> masks(8 * 1024 * 1024);
  const quint64 key = ShapeKey(shape, down, size, dpr);
  if (const QImage* hit = masks.object(key)) return *hit;
  // The mask is allocated at physical pixel size and tagged with the ratio, so painters draw it in
  // logical coordinates at full resolution.
  QImage mask((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  mask.setDevicePixelRatio(dpr);
  mask.fill(Qt::transparent);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    if (shape == kShapeCapGlow) {
      // Under-glow along the cap's edge and a faint wash over its face.
      const QRectF cap = CapRect(size, down);
      p.setPen(QPen(Qt::white, 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), kCapRadius - 1, kCapRadius - 1);
      QLinearGradient wash(cap.topLeft(), cap.bottomLeft());
      // The wash fades from 10% coverage at the top of the cap to 35% at the bottom; as alpha
      // values, 25 and 89.
      wash.setColorAt(0, QColor(255, 255, 255, 255 * 10 / 100));
      wash.setColorAt(1, QColor(255, 255, 255, 255 * 35 / 100));
      p.setPen(Qt::NoPen);
      p.setBrush(wash);
      p.drawRoundedRect(cap, kCapRadius - 1, kCapRadius - 1);
    } else if (shape == kShapeLedHalo) {
      const QRectF r = KeyRect(size);
      // The halo is brightest at the centre and fully transparent at the radius, which is half the
      // key's shorter side.
      QRadialGradient halo(r.center(), qMin(r.width(), r.height()) / 2.0);
      halo.setColorAt(0, Qt::white);
      halo.setColorAt(1, QColor(255, 255, 255, 0));
      p.setPen(Qt::NoPen);
      p.setBrush(halo);
      p.drawEllipse(r);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRoundedRect(LampRect(size), 3, 3);
    }
  }
  // The cache takes ownership of a heap copy; the cost is at least 1 so an empty image is still
  // counted.
  masks.insert(key, new QImage(mask), qMax<qsizetype>(1, mask.sizeInBytes()));
  return mask;
}
}  // namespace

// A new key starts with light colour 255, level 200 and the light hidden.
CDeviceKeyButtonUI::CDeviceKeyButtonUI(QWidget* parent) : QPushButton(parent), light_(PackLight(255, 200, false)) {
  // Keys never take keyboard focus, so no focus frame is painted, and hover tracking lets
  // paintEvent draw the hot state.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void CDeviceKeyButtonUI::SetLight(uint32_t colour, int level, bool shown) {
  const uint64_t packed = PackLight(colour, level, shown);
  // The exchange stores the new state atomically and returns the old one; an unchanged state skips
  // the repaint.
  if (light_.exchange(packed) == packed) return;
  if (QThread::currentThread() == thread()) {
    update();
  } else {
    // Off the widget's thread the repaint is queued to the widget's own thread, since widgets may
    // only be updated from the GUI thread.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
  }
}

const QImage& CDeviceKeyButtonUI::Tinted(TintCache& cache, int shape, bool down, QRgb rgb) {
  const qreal dpr = devicePixelRatioF();
  const quint64 key = ShapeKey(shape, down, size(), dpr);
  // The alpha byte is forced to opaque before comparing, so colours that differ only in alpha
  // reuse one tinted image.
  rgb |= 0xFF000000u;
  // Each TintCache holds one tinted image for the last shape key and colour; a hit returns it with
  // no work.
  if (cache.shapeKey == key && cache.rgb == rgb && !cache.tinted.isNull()) return cache.tinted;
  const QImage mask = ShapeMask(shape, down, size(), dpr);
  // The buffer is reused when the size matches, so a colour change only rewrites pixels.
  if (cache.tinted.size() != mask.size()) cache.tinted = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
  cache.tinted.setDevicePixelRatio(dpr);
  for (int y = 0; y < mask.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    QRgb* out = reinterpret_cast<QRgb*>(cache.tinted.scanLine(y));
    // Every output pixel is the light colour with the mask's coverage as alpha, premultiplied: red
    // at coverage 128 becomes (128, 0, 0, 128).
    for (int x = 0; x < mask.width(); ++x) out[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), qAlpha(in[x])));
  }
  cache.shapeKey = key;
  cache.rgb = rgb;
  return cache.tinted;
}

bool CDeviceKeyButtonUI::event(QEvent* event) {
  // Changing a dynamic property such as "selectcolor" or "textcolor" drops the cached colours, so
  // the next paint reads them again.
  if (event->type() == QEvent::DynamicPropertyChange) colours_.valid = false;
  return QPushButton::event(event);
}

bool CDeviceKeyButtonUI::IsLightShown() const { return (light_.load() >> 48) & 1; }
uint32_t CDeviceKeyButtonUI::LightColour() const { return static_cast<uint32_t>(light_.load()); }
// The cast to int16_t restores the sign of the stored level.
int CDeviceKeyButtonUI::LightLevel() const { return static_cast<int16_t>(light_.load() >> 32); }

// Hides or shows the key-set overlay picture; a repaint happens only on a real change.
void CDeviceKeyButtonUI::SetKeySetImageHidden(bool hidden) {
  if (keySetHidden_ == hidden) return;
  keySetHidden_ = hidden;
  update();
}

void CDeviceKeyButtonUI::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = KeyRect(size());
  // One atomic load gives a consistent colour, level and shown flag even while another thread
  // calls SetLight.
  const uint64_t light = light_.load();
  const bool shown = (light >> 48) & 1;
  const QRgb rgb = static_cast<QRgb>(light) & 0xFFFFFF;
  // Only the 24-bit RGB is used, and the level is clamped to 0–255 for opacity: level 300 paints
  // as 255, level -5 as 0.
  const int level = qBound(0, static_cast<int>(static_cast<int16_t>(light >> 32)), 255);
  const bool hot = underMouse() && isEnabled();
  const bool down = isDown();
  if (!colours_.valid) {
    colours_.accent = PropertyColour(this, "selectcolor", QColor(0x00, 0xE5, 0xFF));
    colours_.text = PropertyColour(this, "textcolor", QColor(0xD8, 0xDE, 0xE9));
    colours_.valid = true;
  }
  const QColor accent = colours_.accent;
  const QColor textColour = colours_.text;
  const qreal dpr = devicePixelRatioF();

  if (keyStyle_ == QStringLiteral("led")) {
    // A lamp: dark glass when off, the light colour with a soft halo when lit.
    if (shown && level > 0) {
      // The halo uses half the level as opacity, so level 200 draws it at 100/255.
      p.setOpacity((level / 2) / 255.0);
      p.drawImage(QPointF(0, 0), Tinted(haloTint_, kShapeLedHalo, false, rgb));
    }
    // A lit lamp never falls below 60/255 opacity, so even faint levels stay visible; an unlit
    // lamp is painted in the dark glass colour at full opacity.
    p.setOpacity(shown ? qMax(60, level) / 255.0 : 1.0);
    p.drawImage(QPointF(0, 0), Tinted(lampTint_, kShapeLedLamp, false, shown ? rgb : qRgb(0x2A, 0x2F, 0x3A)));
    p.setOpacity(1.0);
    // The outline depends only on selection, hover, size, ratio and accent, so those form the
    // cache key and light changes reuse the pixmap.
    const int state = (selected_ ? 1 : 0) | (hot ? 2 : 0);
    if (outlineCache_.size != size() || outlineCache_.state != state || outlineCache_.dpr != dpr ||
        outlineCache_.accent != accent) {
      QPixmap pixmap(size() * dpr);
      pixmap.setDevicePixelRatio(dpr);
      pixmap.fill(Qt::transparent);
      QPainter op(&pixmap);
      op.setRenderHint(QPainter::Antialiasing);
      // A selected lamp gets a 2 px accent outline; otherwise hover gives a translucent white line
      // and the idle state a translucent black one.
      op.setPen(QPen(selected_ ? accent : (hot ? QColor(0xFF, 0xFF, 0xFF, 0xA0) : QColor(0, 0, 0, 0x90)), selected_ ? 2 : 1));
      op.setBrush(Qt::NoBrush);
      op.drawRoundedRect(LampRect(size()), 3, 3);
      op.end();
      outlineCache_ = {size(), state, dpr, accent, pixmap};
    }
    p.drawPixmap(0, 0, outlineCache_.pixmap);
    return;
  }

  if (keyStyle_ == QStringLiteral("hotspot")) {
    // A transparent target over a product picture: outlined when hot or selected.
    if (hot || selected_ || down) {
      // Selection uses the accent for the dashed line; hover or press alone uses translucent
      // white, and a pressed target fills more strongly (0x50 against 0x28).
      p.setPen(QPen(selected_ ? accent : QColor(0xFF, 0xFF, 0xFF, 0xB0), 1.5, Qt::DashLine));
      p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), down ? 0x50 : 0x28));
      p.drawRoundedRect(r, 6, 6);
    }
    if (!text().isEmpty()) {
      // The hotspot legend is drawn with drawText in the whole key rect, using the cached elided
      // string and font.
      const LegendCache& legend = Legend(LegendRect());
      p.setFont(legend.font);
      p.setPen(textColour);
      p.drawText(r, Qt::AlignCenter, legend.shown);
    }
    return;
  }

  // Keycap: a sunken well, the cap with a lighter top face, the legend, then the light.
  const qreal radius = kCapRadius;
  const QRectF cap = CapRect(size(), down);
  // The well and the cap change only with size and state, not with the light: draw them once.
  const int state = (hot ? 1 : 0) | (down ? 2 : 0);
  if (capCache_.size != size() || capCache_.state != state || capCache_.dpr != dpr) {
    QPixmap pixmap(size() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter cp(&pixmap);
    cp.setRenderHint(QPainter::Antialiasing);
    cp.setPen(Qt::NoPen);
    cp.setBrush(QColor(0x07, 0x08, 0x0B));
    cp.drawRoundedRect(r, radius, radius);
    QLinearGradient face(cap.topLeft(), cap.bottomLeft());
    face.setColorAt(0, hot ? QColor(0x34, 0x3A, 0x47) : QColor(0x29, 0x2E, 0x38));
    face.setColorAt(1, hot ? QColor(0x25, 0x2A, 0x34) : QColor(0x1B, 0x1F, 0x27));
    cp.setBrush(face);
    cp.drawRoundedRect(cap, radius - 1, radius - 1);
    cp.end();
    // The cap cache keeps an invalid accent, since its pixmap does not depend on it.
    capCache_ = {size(), state, dpr, QColor(), pixmap};
  }
  p.drawPixmap(0, 0, capCache_.pixmap);

  // The light is drawn over the cap but under the legend, so the lit legend colour stays readable.
  if (shown && level > 0) {
    if (!lightImage_.isEmpty()) {
      // Tint the skin's light picture with the LED colour at its level.
      QImage tinted(size(), QImage::Format_ARGB32_Premultiplied);
      tinted.fill(Qt::transparent);
      {
        QPainter tp(&tinted);
        DrawSkinImage(tp, rect(), lightImage_);
        // SourceIn keeps the skin picture's coverage and replaces its colours with the LED colour.
        tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tp.fillRect(tinted.rect(), QColor(rgb));
      }
      p.setOpacity(level / 255.0);
      p.drawImage(0, 0, tinted);
      p.setOpacity(1.0);
    } else {
      p.setOpacity(level / 255.0);
      p.drawImage(QPointF(0, 0), Tinted(glowTint_, kShapeCapGlow, down, rgb));
      p.setOpacity(1.0);
    }
  }

  if (!text().isEmpty()) {
    QColor legendColour = textColour;
    // A lit key's legend takes a lighter form of the LED colour instead of the skin's text colour;
    // a disabled key's legend drops to alpha 90 in either case.
    if (shown && level > 0) legendColour = QColor(rgb).lighter(170);
    if (!isEnabled()) legendColour.setAlpha(90);
    p.setPen(legendColour);
    const QRectF area = LegendRect();
    const LegendCache& legend = Legend(area);
    p.setFont(legend.font);
    const QSizeF size = legend.layout.size();
    // The prepared static text is centred on the legend area from its measured layout size.
    p.drawStaticText(QPointF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), legend.layout);
  }
  // The key-set picture is drawn above the legend, and the accent ring for a selected or checked
  // key is drawn last, on top of everything.
  if (!keySetHidden_ && !keySetImage_.isEmpty()) DrawSkinImage(p, rect(), keySetImage_);
  if (selected_ || (isCheckable() && isChecked())) {
    p.setPen(QPen(accent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
}

QRectF CDeviceKeyButtonUI::LegendRect() const {
  // A hotspot's legend spans the target; a keycap's stays on the cap's face.
  if (keyStyle_ == QStringLiteral("hotspot")) return KeyRect(size()).adjusted(2, 0, -2, 0);
  // Uses the current pressed state, so the legend area moves down with a pressed cap.
  return CapRect(size(), isDown()).adjusted(3, 1, -3, -1);
}

const CDeviceKeyButtonUI::LegendCache& CDeviceKeyButtonUI::Legend(const QRectF& area) const {
  // The cache is valid while the text, base font, area size and style all match; only then is the
  // stored layout reused.
  if (legend_.text == text() && legend_.baseFont == font() && legend_.area == area.size() && legend_.style == keyStyle_)
    return legend_;
  QFont f = font();
  if (keyStyle_ != QStringLiteral("hotspot")) {
    // Long legends first shrink on their cap; legends are a little smaller than the window's
    // text, at any DPI.
    int px = f.pixelSize() > 0 ? qMax(7, f.pixelSize() * 11 / 12) : 11;
    f.setPixelSize(px);
    while (px > 7 && QFontMetrics(f).horizontalAdvance(text()) > area.width()) f.setPixelSize(--px);
  }
  // What still does not fit is cut short rather than drawn over the next key.
  const int width = static_cast<int>(area.width());
  // Elision uses the shrunk font at the area's truncated integer width, so a legend wider than the
  // area at 7 px ends in an ellipsis.
  legend_.shown = QFontMetrics(f).elidedText(text(), Qt::ElideRight, width);
  legend_.text = text();
  legend_.baseFont = font();
  legend_.area = area.size();
  legend_.style = keyStyle_;
  legend_.font = f;
  legend_.layout = QStaticText(legend_.shown);
  legend_.layout.setTextFormat(Qt::PlainText);
  // Preparing the layout with an identity transform and the final font lets drawStaticText reuse
  // it without laying out again.
  legend_.layout.prepare(QTransform(), f);
  return legend_;
}

QString CDeviceKeyButtonUI::LegendShown() const { return text().isEmpty() ? QString() : Legend(LegendRect()).shown; }
QFont CDeviceKeyButtonUI::LegendFont() const { return Legend(LegendRect()).font; }
QRectF CDeviceKeyButtonUI::LegendArea() const { return LegendRect(); }

void CDeviceKeyButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
  // An enabled double click inside the key marks it pressed and sends "dbclick" instead of passing
  // the event to the base class.
  if (isEnabled() && rect().contains(event->position().toPoint())) {
    setDown(true);
    SendNotify(this, QStringLiteral("dbclick"));
    update();
    return;
  }
  QPushButton::mouseDoubleClickEvent(event);
}

// ---- select panel ----------------------------------------------------------------------

namespace {

// The selection rectangle of a drag, drawn over the keys in the skin's accent colour. It
// takes no input: the drag goes on to the panel or the key it started on.
class CSelectionBand : public QWidget {
 public:
  explicit CSelectionBand(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("device_key_select_band"));
    // Mouse events pass through the band, so moves keep reaching the panel or the watched key
    // under the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The colour is read from the parent panel's "selectcolor" property on each paint, with the
    // same fallback as the keys.
    const QColor accent = PropertyColour(parentWidget(), "selectcolor", QColor(0x00, 0xE5, 0xFF));
    p.setPen(QPen(accent, 1, Qt::DashLine));
    p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 0x30));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
};

}  // namespace

CSelectPanelUI::CSelectPanelUI(QWidget* parent) : QWidget(parent) {
  // The panel paints all of its area itself, so the ancestors are not repainted under the keys.
  setAttribute(Qt::WA_OpaquePaintEvent);
  band_ = new CSelectionBand(this);
}

void CSelectPanelUI::paintEvent(QPaintEvent* event) {
  const qreal dpr = devicePixelRatioF();
  // A repaint of the whole panel (shown, resized, the window's background changed) draws the
  // backdrop again; the keys' own repaints never cover all of it.
  const bool whole = QRegion(rect()).subtracted(event->region()).isEmpty();
  // The backdrop is also rebuilt when missing or when its pixel size or ratio no longer matches
  // the widget.
  if (whole || backdrop_.isNull() || backdrop_.size() != size() * dpr || backdrop_.devicePixelRatio() != dpr) {
    QPixmap fresh(size() * dpr);
    fresh.setDevicePixelRatio(dpr);
    // Opaque, as the panel is: the keys' repaints then copy it rather than blend it.
    fresh.fill(window()->palette().color(QPalette::Window));
    {
      QPainter bp(&fresh);
      // Each ancestor's own painting, without its children, as it lies under the panel.
      std::vector<QWidget*> chain;
      // Collects the parent, then each ancestor up to and including the top-level window.
      for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) chain.push_back(w);
      // Walked from the window down, so each inner ancestor paints over the outer ones, as on
      // screen.
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        QWidget* w = *it;
        // The panel's own origin in the ancestor's coordinates picks the part of that ancestor
        // lying under the panel; render places it at the pixmap's origin.
        const QPoint at = mapTo(w, QPoint(0, 0));
        // Only the window fills with its palette; the others draw what they paint themselves.
        w->render(&bp, QPoint(), QRegion(QRect(at, size())),
                  w->isWindow() ? QWidget::RenderFlags(QWidget::DrawWindowBackground) : QWidget::RenderFlags());
      }
      // The skin's background picture, when set, is drawn over the ancestors' painting.
      if (!bkImage_.isEmpty()) {
        bp.setRenderHint(QPainter::SmoothPixmapTransform);
        DrawSkinImage(bp, rect(), bkImage_);
      }
    }
    backdrop_ = fresh;
  }
  QPainter p(this);
  // A frame's repaint is the union of many lit keys. Drawn through that clip in one go, Qt
  // cuts the picture into spans per key per line and hands them to its thread pool; one
  // rectangle at a time each draw is a plain copy.
  for (const QRect& part : event->region()) {
    p.setClipRect(part);
    // The source rect is scaled by the ratio because the backdrop is stored in physical pixels: a
    // part at (10, 20) at dpr 2 reads from (20, 40).
    p.drawPixmap(part.topLeft(), backdrop_, QRectF(QPointF(part.topLeft()) * dpr, QSizeF(part.size()) * dpr));
  }
}

void CSelectPanelUI::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // Every key added to the panel is watched, so that a drag may start on a key too.
  if (event->added() && event->child() != band_) event->child()->installEventFilter(this);
}

bool CSelectPanelUI::eventFilter(QObject* watched, QEvent* event) {
  auto* key = qobject_cast<QWidget*>(watched);
  // Non-widgets, widgets whose parent is not this panel, and events while the panel is disabled go
  // to the default handling.
  if (!key || key->parentWidget() != this || !isEnabled()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(event);
      // The key still takes its press: a press let go without moving is the key's click.
      if (m->button() == Qt::LeftButton) BeginDrag(key->mapToParent(m->position().toPoint()));
      return false;
    }
    case QEvent::MouseMove:
      // Positions are mapped into panel coordinates so a drag over keys and empty panel area uses
      // one coordinate space; a move that becomes a drag is consumed, so the key never sees it.
      return MoveDrag(key->mapToParent(static_cast<QMouseEvent*>(event)->position().toPoint()), key);
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      // A drag's release is the panel's, never a click of the key it started on.
      return EndDrag();
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void CSelectPanelUI::BeginDrag(QPoint at) {
  pressed_ = true;
  dragging_ = false;
  // A press only arms a possible drag; nothing is drawn until MoveDrag passes the threshold.
  start_ = current_ = at;
}

bool CSelectPanelUI::MoveDrag(QPoint at, QWidget* pressedKey) {
  // Moves without a left press since the last release are ignored.
  if (!pressed_) return false;
  current_ = at;
  if (!dragging_) {
    // A hand that shakes while clicking a key is not a drag.
    if ((current_ - start_).manhattanLength() < QApplication::startDragDistance()) return false;
    dragging_ = true;
    // The key the drag began on lets go of its press: the drag is the panel's now.
    if (auto* button = qobject_cast<QAbstractButton*>(pressedKey)) button->setDown(false);
  }
  // The rectangle runs from the smaller to the larger coordinate on each axis, so drags go any
  // way: start (50, 40) and pointer (10, 90) give corners (10, 40) and (50, 90).
  selection_ = QRect(QPoint(qMin(start_.x(), current_.x()), qMin(start_.y(), current_.y())),
                     QPoint(qMax(start_.x(), current_.x()), qMax(start_.y(), current_.y())));
  band_->setGeometry(selection_);
  // Raised each move so the band stays over keys added or raised since the last move.
  band_->raise();
  band_->show();
  return true;
}

bool CSelectPanelUI::EndDrag() {
  pressed_ = false;
  // A press with no drag is left to the key or panel as an ordinary click.
  if (!dragging_) return false;
  dragging_ = false;
  band_->hide();
  start_ = current_;
  for (QObject* child : children()) {
    auto* key = qobject_cast<CDeviceKeyButtonUI*>(child);
    if (!key) continue;
    // Each key's selection is replaced, not added to: keys outside the band become unselected.
    key->SetSelected(key->geometry().intersects(selection_));
    key->update();
  }
  update();
  // Listeners are notified only after every key's selection has been set.
  SendNotify(this, QStringLiteral("click_select_end"));
  return true;
}

void CSelectPanelUI::mousePressEvent(QMouseEvent* event) {
  // The panel's own handlers cover drags that start on empty panel area; drags starting on keys
  // come through the event filter.
  QWidget::mousePressEvent(event);
  if (!isEnabled() || event->button() != Qt::LeftButton) return;
  BeginDrag(event->position().toPoint());
}

void CSelectPanelUI::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  MoveDrag(event->position().toPoint(), nullptr);
}

void CSelectPanelUI::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) EndDrag();
}

// ---- hand image buttons ----------------------------------------------------------------

CHandImgButtonUI::CHandImgButtonUI(QWidget* parent) : QPushButton(parent) {}

void CHandImgButtonUI::paintEvent(QPaintEvent* event) {
  // The normal button is painted first and the hand picture is drawn over its whole rect.
  QPushButton::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  DrawSkinImage(p, rect(), handImage_);
}

void CHandImgButtonUI::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  if (!isEnabled()) return;
  // Notifications and repaints on entering or leaving happen only while enabled.
  SendNotify(this, QStringLiteral("msenter"));
  update();
}

void CHandImgButtonUI::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  if (!isEnabled()) return;
  SendNotify(this, QStringLiteral("msleave"));
  update();
}

CHandImgSelectButtonUI::CHandImgSelectButtonUI(QWidget* parent) : QPushButton(parent) {}

void CHandImgSelectButtonUI::SetHandImage(const QString& file) {
  file_ = file;
  // The picture is loaded only to learn its size; paintEvent loads it again by file name.
  const QImage image = LoadSkinImage(file);
  picWidth_ = image.width();
  picHeight_ = image.height();
  ResetWindow();
}

void CHandImgSelectButtonUI::ResetWindow() {
  left_ = 0;
  top_ = 0;
  right_ = width();
  bottom_ = height();
  // A widget at least as large as the picture in both directions uses the bare file name;
  // otherwise the string also names the visible source window.
  if (width() < picWidth_ || height() < picHeight_) {
    // The string has the form file='name' source='left,top,right,bottom', using the current window
    // edges.
    BuildDrawString();
  } else {
    drawString_ = file_;
  }
  update();
}

void CHandImgSelectButtonUI::BuildDrawString() {
  drawString_ = QStringLiteral("file='%1' ").arg(file_) +
                QStringLiteral("source='%1,%2,%3,%4'").arg(left_).arg(top_).arg(right_).arg(bottom_);
}

void CHandImgSelectButtonUI::SetCursorName(const QString& name) {
  // Known names map to Qt cursors; any other name is still stored but leaves the cursor as it was.
  // "icon" maps to the arrow.
  static const std::pair<const char*, Qt::CursorShape> kCursors[] = {
      {"arrow", Qt::ArrowCursor},        {"ibeam", Qt::IBeamCursor},         {"wait", Qt::WaitCursor},
      {"cross", Qt::CrossCursor},        {"uparrow", Qt::UpArrowCursor},     {"size", Qt::SizeAllCursor},
      {"icon", Qt::ArrowCursor},         {"sizenwse", Qt::SizeFDiagCursor},  {"sizenesw", Qt::SizeBDiagCursor},
      {"sizewe", Qt::SizeHorCursor},     {"sizens", Qt::SizeVerCursor},      {"sizeall", Qt::SizeAllCursor},
      {"no", Qt::ForbiddenCursor},       {"hand", Qt::PointingHandCursor},
  };
  cursorName_ = name;
  for (const auto& [n, shape] : kCursors) {
    if (name == QLatin1String(n)) setCursor(shape);
  }
}

// dx and dy are the pointer's movement since the last move event; the window shifts opposite to
// it.
void CHandImgSelectButtonUI::PanBy(int dx, int dy) {
  // Pointer to the left pulls the picture along, so the window moves right, and so on.
  if (dx < 0 && right_ < picWidth_) {
    // Example: window 0–100 over a 300 px picture with dx = -5 becomes 5–105.
    left_ += -dx;
    right_ += -dx;
  } else if (dx > 0 && left_ > 0) {
    if (dx < left_) {
      left_ -= dx;
      right_ -= dx;
    } else {
      // A move larger than the remaining offset pins the window to the left edge and keeps its
      // width: left 3, right 103 and dx 10 give 0–100.
      right_ -= left_;
      left_ = 0;
    }
  }
  if (dy < 0 && bottom_ < picHeight_) {
    top_ += -dy;
    bottom_ += -dy;
  } else if (dy > 0 && top_ > 0) {
    if (dy < top_) {
      top_ -= dy;
      bottom_ -= dy;
    } else {
      bottom_ -= top_;
      top_ = 0;
    }
  }
  // The draw string is rebuilt after every pan, even when the window did not move.
  BuildDrawString();
  update();
}

void CHandImgSelectButtonUI::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  QPainter p(this);
  const QImage image = LoadSkinImage(file_);
  if (image.isNull()) return;
  // QPoint corners are inclusive, so subtracting 1 makes the source rect exactly right − left
  // wide; intersecting with the picture clips windows that reach past its edges.
  const QRect src = QRect(QPoint(left_, top_), QPoint(right_ - 1, bottom_ - 1)).intersected(image.rect());
  if (src.isEmpty()) return;
  // The visible part is drawn unscaled at the widget's top-left corner.
  p.drawImage(QRect(QPoint(0, 0), src.size()), image, src);
}

void CHandImgSelectButtonUI::mousePressEvent(QMouseEvent* event) {
  QPushButton::mousePressEvent(event);
  if (!isEnabled() || !rect().contains(event->position().toPoint())) return;
  last_ = event->position().toPoint();
  dragging_ = true;
}

// The second press of a double click starts a pan just like a single press.
void CHandImgSelectButtonUI::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CHandImgSelectButtonUI::mouseMoveEvent(QMouseEvent* event) {
  QPushButton::mouseMoveEvent(event);
  if (!dragging_) return;
  const QPoint pos = event->position().toPoint();
  PanBy(pos.x() - last_.x(), pos.y() - last_.y());
  last_ = pos;
}

void CHandImgSelectButtonUI::mouseReleaseEvent(QMouseEvent* event) {
  QPushButton::mouseReleaseEvent(event);
  // Any release ends panning, whichever button it was.
  dragging_ = false;
}

void CHandImgSelectButtonUI::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  if (isEnabled()) SendNotify(this, QStringLiteral("msenter"));
}

void CHandImgSelectButtonUI::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  if (isEnabled()) SendNotify(this, QStringLiteral("msleave"));
}

void CHandImgSelectButtonUI::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // A resize resets the window to the top-left of the picture at the new size.
  if (!file_.isEmpty()) ResetWindow();
}

// ---- native window placeholder ---------------------------------------------------------

CWndUI::CWndUI(QWidget* parent) : QWidget(parent) {}

void CWndUI::AttachWindow(QWidget* window) {
  // The attached widget is not owned here; Place follows this placeholder's geometry and
  // visibility.
  window_ = window;
  Place();
}

void CWndUI::Place() {
  if (!window_) return;
  QRect r = geometry();
  // When the two widgets have different parents, the top-left is converted through global
  // coordinates into the attached widget's parent space; a null parent on either side uses
  // coordinates unchanged.
  if (window_->parentWidget() != parentWidget()) {
    const QPoint origin = parentWidget() ? parentWidget()->mapToGlobal(r.topLeft()) : r.topLeft();
    r.moveTopLeft(window_->parentWidget() ? window_->parentWidget()->mapFromGlobal(origin) : origin);
  }
  window_->setGeometry(r);
  // The attached widget shows or hides with the placeholder each time Place is called.
  window_->setVisible(isVisible());
}

// ---- audio record ----------------------------------------------------------------------

CAudioRecordUI::CAudioRecordUI(QWidget* parent) : QLabel(parent) {
  // Initial levels 0–255 give a rising ramp until real levels are stored.
  for (int i = 0; i < 256; ++i) levels_[i] = i;
}

void CAudioRecordUI::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, Qt::white);
  p.setPen(QColor(0xFF000000u));
  const int h = r.height();
  // Each level is a 1 px line every 2 px, stopping at kLevelCount or at the widget's right edge,
  // whichever comes first.
  for (int i = 0; i < kLevelCount && 2 * i < r.width(); ++i) {
    // Level 8192 fills the full height: at height 100, level 4096 gives a 50 px line and level 0
    // none.
    const int top = r.top() + (h - static_cast<int>(static_cast<long long>(levels_[i]) * h / 8192));
    p.drawLine(r.left() + 2 * i, top, r.left() + 2 * i, r.bottom() - 1);
  }
}

// ---- chart -----------------------------------------------------------------------------

CChartViewUI::CChartViewUI(QWidget* parent) : QWidget(parent) {}

void CChartViewUI::AddItem(const QString& text, int value) {
  // Each item is a label and value; items keep insertion order and colours cycle through five
  // entries by index.
  items_.emplace_back(text, value);
  update();
}

void CChartViewUI::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  static const QColor kColours[] = {QColor(0x00, 0xE5, 0xFF), QColor(0xFF, 0x3D, 0x7F), QColor(0x7C, 0x4D, 0xFF),
                                    QColor(0x00, 0xE6, 0x76), QColor(0xFF, 0xC4, 0x00)};
  long long total = 0;
  // Negative values count as zero in the total and are drawn as zero.
  for (const auto& item : items_) total += qMax(0, item.second);
  if (kind_ == Kind::Bars) {
    const int textBand = showText_ ? 25 : 0;
    if (!shadowImage_.isEmpty()) {
      const QRect band(0, height() - textBand - shadowHeight_, width(), shadowHeight_);
      // A shadow image that cannot be drawn is dropped instead of being retried every paint.
      if (!DrawSkinImage(p, band, shadowImage_)) shadowImage_.clear();
    }
    if (items_.empty()) return;
    // Starting at 1 keeps the divisor above zero when every value is zero or negative.
    int maxValue = 1;
    for (const auto& item : items_) maxValue = qMax(maxValue, item.second);
    const int n = static_cast<int>(items_.size());
    // Each item gets an equal slot: 300 px with 3 items gives 100 px slots and, with no pillar
    // width set, 50 px bars centred in them.
    const int slot = width() / n;
    const int barWidth = pillarWidth_ > 0 ? pillarWidth_ : qMax(4, slot / 2);
    const int chartHeight = height() - textBand - 4;
    for (int i = 0; i < n; ++i) {
      // The height is scaled to the largest value: value 5 of max 10 with a 96 px chart area gives
      // 48 px.
      const int h = chartHeight * qMax(0, items_[i].second) / maxValue;
      const QRect bar(i * slot + (slot - barWidth) / 2, height() - textBand - h, barWidth, h);
      // The flat palette colour is used when there is no pillar image or it fails to draw.
      if (pillarImage_.isEmpty() || !DrawSkinImage(p, bar, pillarImage_)) p.fillRect(bar, kColours[i % 5]);
      if (showText_) {
        p.setPen(QColor(0xB0, 0xB8, 0xC8));
        p.drawText(QRect(i * slot, height() - textBand, slot, textBand), Qt::AlignCenter, items_[i].first);
      }
    }
    return;
  }
  // A pie with no positive total has nothing to divide, so nothing is drawn.
  if (items_.empty() || total <= 0) return;
  const int side = qMin(width(), height()) - 2;
  const QRect pie((width() - side) / 2, (height() - side) / 2, side, side);
  // The pie starts at 12 o'clock and negative spans run clockwise, in sixteenths of a degree.
  int angle = 90 * 16;
  for (size_t i = 0; i < items_.size(); ++i) {
    // Values 1, 1, 2 (total 4) give spans -1440, -1440 and -2880; integer division can leave a
    // small gap before 12 o'clock.
    const int span = static_cast<int>(-360LL * 16 * qMax(0, items_[i].second) / total);
    p.setPen(Qt::NoPen);
    p.setBrush(kColours[i % 5]);
    p.drawPie(pie, angle, span);
    angle += span;
  }
}

// ---- colour palette --------------------------------------------------------------------

CColorPaletteUI::CColorPaletteUI(QWidget* parent) : QWidget(parent) {
  setProperty("_kalven_own_notify", true);
  setCursor(Qt::CrossCursor);
}

// The saturation/hue field fills all but the bottom 14 px, at least 1 px high; the value strip is
// the bottom 10 px, leaving a 4 px gap.
QRect CColorPaletteUI::FieldRect() const { return QRect(0, 0, width(), qMax(1, height() - 14)); }
QRect CColorPaletteUI::StripRect() const { return QRect(0, height() - 10, width(), 10); }

void CColorPaletteUI::SetSelectColor(QRgb colour) {
  colour_ = QColor::fromRgb(colour);
  colour_.getHsv(&hue_, &sat_, &val_);
  // getHsv reports hue -1 for greys; it is stored as 0 so marker and picking maths stay in range.
  if (hue_ < 0) hue_ = 0;
  update();
}

void CColorPaletteUI::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect field = FieldRect();
  QPainterPath clip;
  clip.addRoundedRect(field, 4, 4);
  p.save();
  p.setClipPath(clip);
  QLinearGradient hue(field.topLeft(), field.topRight());
  // Seven stops from hue 0 to 360 (which wraps to 0) make a full hue sweep left to right.
  for (int i = 0; i <= 6; ++i) hue.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
  p.fillRect(field, hue);
  QLinearGradient white(field.topLeft(), field.bottomLeft());
  white.setColorAt(0, QColor(255, 255, 255, 0));
  // The white overlay grows downwards, so the bottom of the field shows zero saturation.
  white.setColorAt(1, QColor(255, 255, 255, 255));
  p.fillRect(field, white);
  p.restore();
  const QRect strip = StripRect();
  QLinearGradient value(strip.topLeft(), strip.topRight());
  value.setColorAt(0, Qt::black);
  // The strip runs from black to the picked hue and saturation at full value.
  value.setColorAt(1, QColor::fromHsv(hue_, sat_, 255));
  p.setPen(Qt::NoPen);
  p.setBrush(value);
  p.drawRoundedRect(strip, 3, 3);
  // Markers for the picked hue/saturation and value.
  const QPointF mark(field.left() + hue_ * field.width() / 359.0, field.top() + (255 - sat_) * field.height() / 255.0);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::black, 3));
  p.drawEllipse(mark, 5, 5);
  p.setPen(QPen(Qt::white, 1.5));
  p.drawEllipse(mark, 5, 5);
  const qreal vx = strip.left() + val_ * strip.width() / 255.0;
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(vx, strip.top() - 1), QPointF(vx, strip.bottom() + 1));
}

void CColorPaletteUI::Pick(QPoint pt) {
  const QRect field = FieldRect();
  // Points from 2 px above the strip downward set value from x; all others set hue and saturation.
  if (pt.y() >= StripRect().top() - 2) {
    // Example: width 200 and x = 100 give 100*255/199 = 128; the divisor is kept at least 1 for
    // tiny widgets.
    val_ = qBound(0, pt.x() * 255 / qMax(1, width() - 1), 255);
  } else {
    hue_ = qBound(0, (pt.x() - field.left()) * 359 / qMax(1, field.width() - 1), 359);
    sat_ = qBound(0, 255 - (pt.y() - field.top()) * 255 / qMax(1, field.height() - 1), 255);
  }
  colour_ = QColor::fromHsv(hue_, sat_, val_);
  update();
  // The colour is sent with its rgba value as an unsigned int after every pick, including each
  // drag move.
  SendNotify(this, QStringLiteral("colorchanged"), static_cast<uint>(colour_.rgba()));
}

void CColorPaletteUI::mousePressEvent(QMouseEvent* event) {
  if (isEnabled() && event->button() == Qt::LeftButton) Pick(event->position().toPoint());
}

void CColorPaletteUI::mouseMoveEvent(QMouseEvent* event) {
  // Holding the left button while moving keeps picking, so the marker follows a drag.
  if (isEnabled() && (event->buttons() & Qt::LeftButton)) Pick(event->position().toPoint());
}

}  // namespace kalven
