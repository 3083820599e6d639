/*
 * Turns skin image strings into pictures. ParseImageString splits out the file name and source
 * window, and ResolveImageFile finds the file in the skin folder, falling back from a missing .png
 * to its .svg. LoadSkinImage reads or renders each path once per size into an unbounded cache.
 * DrawSkinImage renders a whole SVG at the destination's device pixel size into a byte-bounded
 * cache, and loads anything else through LoadSkinImage, cropped to the source window.
 * SetControlImage records the string, then gives a label a pixmap or a button an icon, and only
 * repaints other controls.
 */
#include "shell/skin_image.h"

#include <QAbstractButton>
#include <QCache>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include "shell/skin_loader.h"

#include <memory>

namespace kalven {

SkinImageRef ParseImageString(const QString& imageString) {
  SkinImageRef parsed;
  static const QRegularExpression fileRe(QStringLiteral("file='([^']*)'"));
  static const QRegularExpression sourceRe(QStringLiteral("source='(-?\\d+),(-?\\d+),(-?\\d+),(-?\\d+)'"));
  const QRegularExpressionMatch fm = fileRe.match(imageString);
  // Without a file='…' part the whole trimmed string is the file name, and no source window is
  // read.
  if (!fm.hasMatch()) {
    parsed.file = imageString.trimmed();
    return parsed;
  }
  parsed.file = fm.captured(1);
  const QRegularExpressionMatch sm = sourceRe.match(imageString);
  if (sm.hasMatch()) {
    const int l = sm.captured(1).toInt(), t = sm.captured(2).toInt();
    const int r = sm.captured(3).toInt(), b = sm.captured(4).toInt();
    // The string's right and bottom are exclusive and QRect's inclusive: source='0,0,16,16' gives
    // (0,0)-(15,15), a 16 by 16 window.
    parsed.source = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
  }
  return parsed;
}

QString ResolveImageFile(const QString& file) {
  if (file.isEmpty()) return {};
  const QString path = SkinPath(file);
  if (QFileInfo::exists(path)) return path;
  if (path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
    // "a.png" loses its last four characters and becomes "a.svg".
    const QString svg = path.left(path.size() - 4) + QStringLiteral(".svg");
    if (QFileInfo::exists(svg)) return svg;
  }
  return {};
}

QImage LoadSkinImage(const QString& file, const QSize& svgSize) {
  static QHash<QString, QImage> cache;
  const QString path = ResolveImageFile(file);
  if (path.isEmpty()) return {};
  const QString key = path + QLatin1Char('@') + QString::number(svgSize.width()) + QLatin1Char('x') +
                      QString::number(svgSize.height());
  auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it;
  QImage image;
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgRenderer svg(path);
    if (svg.isValid()) {
      // The default, invalid size renders the drawing at its own default size.
      const QSize size = svgSize.isValid() ? svgSize : svg.defaultSize();
      image = QImage(size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      svg.render(&p);
    }
  } else {
    image.load(path);
  }
  cache.insert(key, image);
  return image;
}

bool DrawSkinImage(QPainter& painter, const QRect& dest, const QString& imageString) {
  if (imageString.isEmpty() || dest.isEmpty()) return false;
  const SkinImageRef parsed = ParseImageString(imageString);
  const QString path = ResolveImageFile(parsed.file);
  if (path.isEmpty()) return false;
  // Vector drawings are rendered at the size they are shown, so they stay sharp at any DPI.
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive) && parsed.source.isEmpty()) {
    // Parsing and rendering the drawing again on every repaint is costly (a lit keyboard
    // repaints its picture many times a second): keep the rendering at each shown size.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A 100 by 50 destination on a device with ratio 1.5 renders 150 by 75 pixels.
    const QSize pixels = (QSizeF(dest.size()) * dpr).toSize();
    const QString key = path + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x') +
                        QString::number(pixels.height());
    // Costs are counted in bytes, so at most 64 MiB of renderings stay, the least recently used
    // dropped first.
    static QCache<QString, QImage> rendered(64 * 1024 * 1024);
    QImage* image = rendered.object(key);
    if (!image) {
      QSvgRenderer svg(path);
      if (!svg.isValid()) return false;
      auto fresh = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
      fresh->fill(Qt::transparent);
      {
        QPainter p(fresh.get());
        svg.render(&p);
      }
      fresh->setDevicePixelRatio(dpr);
      const qsizetype cost = qMax<qsizetype>(1, fresh->sizeInBytes());
      if (!rendered.insert(key, fresh.release(), cost)) return false;
      // insert takes ownership, may evict other entries, and deletes the image and returns false
      // when it costs more than the whole cache, so the pointer is fetched again from the cache.
      image = rendered.object(key);
      if (!image) return false;
    }
    painter.drawImage(dest, *image);
    return true;
  }
  const QImage image = LoadSkinImage(parsed.file);
  if (image.isNull()) return false;
  // A source window lying wholly outside the picture intersects to empty and nothing is drawn.
  const QRect src = parsed.source.isEmpty() ? image.rect() : parsed.source.intersected(image.rect());
  if (src.isEmpty()) return false;
  painter.drawImage(dest, image, src);
  return true;
}

void SetControlImage(QWidget* control, const QString& imageString) {
  if (!control) return;
  control->setProperty("bkimage", imageString);
  const SkinImageRef parsed = ParseImageString(imageString);
  if (auto* label = qobject_cast<QLabel*>(control)) {
    // An SVG renders at the label's current size; the label then stretches the pixmap to its area.
    const QImage image = LoadSkinImage(parsed.file, control->size());
    label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    label->setScaledContents(true);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    const QImage image = LoadSkinImage(parsed.file, button->iconSize());
    button->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  } else {
    control->update();
  }
}

}  // namespace kalven
