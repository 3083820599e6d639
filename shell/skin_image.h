#pragma once
// Image strings as skins write them: either a file name, or "file='name' source='l,t,r,b'".
// Relative names are in the skin folder; a name ending in ".png" that is missing falls back
// to the ".svg" of the same base name, the form the skin ships its drawings in.
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace kalven {

struct SkinImageRef {
  QString file;   // as written in the string
  QRect source;   // empty: the whole picture
};

SkinImageRef ParseImageString(const QString& imageString);
// Absolute path of an existing file for the string's file name, or empty.
QString ResolveImageFile(const QString& file);
// The picture at its natural size (SVG at its own size), cached; null when missing.
QImage LoadSkinImage(const QString& file, const QSize& svgSize = {});
// Draws the string's picture (or its source window) into dest; false when nothing drawn.
bool DrawSkinImage(QPainter& painter, const QRect& dest, const QString& imageString);

// Gives a label a picture, a button an icon, and remembers the string in the "bkimage"
// property (the control's background image as the code set it).
void SetControlImage(QWidget* control, const QString& imageString);

}  // namespace kalven
