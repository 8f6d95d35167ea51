#include "ui/icons.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstddef>

#include "app/tree_icons.h"

namespace quillgate {
namespace {

constexpr int kSize = kIconSize;

const QColor kBlack(0, 0, 0);

QImage Blank(int size = kSize) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A picture of the tree, from the pixels that every window draws.
QPixmap FromPixels(const IconPixels& pixels) {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) image.setPixel(x, y, pixels[static_cast<std::size_t>(y * kSize + x)]);
  }
  return QPixmap::fromImage(image);
}

}  // namespace

QList<QPixmap> MakeClassIml() {
  QList<QPixmap> icons;
  for (const IconPixels& pixels : ClassImlPixels()) icons.append(FromPixels(pixels));
  return icons;
}

QList<QPixmap> MakeStateIml() {
  QList<QPixmap> icons;
  for (const IconPixels& pixels : StateImlPixels()) icons.append(FromPixels(pixels));
  return icons;
}

QImage MakeApplicationImage(int size) {
  QImage image = Blank(size);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Drawn on a 32 x 32 grid; other sizes scale the lettering itself rather
  // than the pixels, so a large icon stays sharp.
  painter.scale(size / 32.0, size / 32.0);
  QFont upper(QStringLiteral("Liberation Sans"));
  upper.setPixelSize(13);
  upper.setBold(true);
  painter.setFont(upper);
  painter.setPen(kBlack);
  painter.drawText(QRect(0, 1, 32, 15), Qt::AlignCenter, QStringLiteral("DFM"));
  QFont lower(QStringLiteral("Liberation Serif"));
  lower.setPixelSize(14);
  lower.setBold(true);
  lower.setItalic(true);
  painter.setFont(lower);
  painter.setPen(QColor(255, 0, 0));
  painter.drawText(QRect(0, 16, 32, 15), Qt::AlignCenter, QStringLiteral("Text"));
  return image;
}

QIcon MakeApplicationIcon() { return QIcon(QPixmap::fromImage(MakeApplicationImage(32))); }

}  // namespace quillgate
