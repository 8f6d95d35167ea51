#include "ui/icons.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygon>

namespace quillgate {
namespace {

constexpr int kSize = 16;

const QColor kBlack(0, 0, 0);
const QColor kGrey(128, 128, 128);
const QColor kLightGrey(192, 192, 192);
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 0);
const QColor kDarkYellow(128, 128, 0);
const QColor kPaleYellow(255, 255, 160);

QImage Blank(int size = kSize) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void Pixel(QImage& image, int x, int y, const QColor& color) { image.setPixelColor(x, y, color); }

void HLine(QImage& image, int x1, int x2, int y, const QColor& color) {
  for (int x = x1; x <= x2; ++x) Pixel(image, x, y, color);
}

void VLine(QImage& image, int x, int y1, int y2, const QColor& color) {
  for (int y = y1; y <= y2; ++y) Pixel(image, x, y, color);
}

void Fill(QImage& image, int x1, int y1, int x2, int y2, const QColor& color) {
  for (int y = y1; y <= y2; ++y) HLine(image, x1, x2, y, color);
}

QImage DocumentPage() {
  QImage image = Blank();
  // The sheet; its top-right corner is folded over along the diagonal
  // from (9, 0) to (12, 3).
  Fill(image, 3, 1, 11, 13, kWhite);
  HLine(image, 2, 9, 0, kBlack);
  VLine(image, 2, 0, 14, kBlack);
  HLine(image, 2, 12, 14, kBlack);
  VLine(image, 12, 3, 14, kBlack);
  for (int i = 0; i <= 3; ++i) Pixel(image, 9 + i, i, kBlack);
  Pixel(image, 11, 1, Qt::transparent);
  VLine(image, 9, 0, 3, kBlack);
  HLine(image, 9, 12, 3, kBlack);
  Pixel(image, 10, 2, kLightGrey);
  // Lines of text.
  HLine(image, 4, 7, 3, kGrey);
  HLine(image, 4, 10, 5, kGrey);
  HLine(image, 4, 9, 7, kGrey);
  HLine(image, 4, 10, 9, kGrey);
  HLine(image, 4, 8, 11, kGrey);
  // The shadow.
  VLine(image, 13, 2, 15, kGrey);
  HLine(image, 3, 13, 15, kGrey);
  return image;
}

QImage ClosedFolder() {
  QImage image = Blank();
  // The tab.
  HLine(image, 2, 6, 2, kBlack);
  Pixel(image, 1, 3, kBlack);
  Pixel(image, 7, 3, kBlack);
  HLine(image, 2, 6, 3, kPaleYellow);
  // The body.
  HLine(image, 1, 14, 4, kBlack);
  VLine(image, 0, 4, 13, kBlack);
  VLine(image, 14, 4, 13, kBlack);
  HLine(image, 0, 14, 13, kBlack);
  Fill(image, 1, 5, 13, 12, kYellow);
  HLine(image, 1, 13, 5, kPaleYellow);
  VLine(image, 1, 5, 12, kPaleYellow);
  HLine(image, 2, 13, 12, kDarkYellow);
  VLine(image, 13, 6, 12, kDarkYellow);
  // The shadow.
  VLine(image, 15, 5, 14, kGrey);
  HLine(image, 1, 15, 14, kGrey);
  return image;
}

QImage OpenFolder() {
  QImage image = Blank();
  // The back of the folder with its tab.
  HLine(image, 2, 5, 1, kBlack);
  Pixel(image, 1, 2, kBlack);
  Pixel(image, 6, 2, kBlack);
  HLine(image, 7, 12, 3, kBlack);
  VLine(image, 0, 3, 14, kBlack);
  VLine(image, 12, 3, 6, kBlack);
  Fill(image, 1, 3, 11, 6, kDarkYellow);
  HLine(image, 2, 5, 2, kPaleYellow);
  Fill(image, 1, 3, 6, 3, kDarkYellow);
  // The front flap, tilted open.
  HLine(image, 4, 15, 7, kBlack);
  for (int y = 8; y <= 14; ++y) {
    const int left = 4 - (y - 7) / 2;
    const int right = 15 - (y - 7) / 2;
    Pixel(image, left, y, kBlack);
    Pixel(image, right, y, kBlack);
    HLine(image, left + 1, right - 1, y, y == 8 ? kPaleYellow : kYellow);
  }
  HLine(image, 0, 12, 14, kBlack);
  return image;
}

// The sunken edge of a tick box, top and left only.
QImage TickBox() {
  QImage image = Blank();
  HLine(image, 2, 14, 2, kGrey);
  VLine(image, 2, 2, 14, kGrey);
  HLine(image, 3, 13, 3, kBlack);
  VLine(image, 3, 3, 13, kBlack);
  return image;
}

void Tick(QImage& image, const QColor& color) {
  // Three pixels thick: down from the left, then up to the right.
  const int tops[] = {8, 9, 10, 9, 8, 7, 6};
  for (int i = 0; i < 7; ++i) VLine(image, 5 + i, tops[i], tops[i] + 2, color);
}

}  // namespace

QList<QPixmap> MakeClassIml() {
  return {QPixmap::fromImage(DocumentPage()), QPixmap::fromImage(ClosedFolder()),
          QPixmap::fromImage(OpenFolder())};
}

QList<QPixmap> MakeStateIml() {
  const QImage empty = TickBox();
  QImage checked = TickBox();
  Tick(checked, kBlack);
  QImage partly = TickBox();
  for (int y = 4; y <= 14; ++y) {
    for (int x = 4; x <= 14; ++x) {
      if ((x + y) % 2 == 0) Pixel(partly, x, y, kLightGrey);
    }
  }
  Tick(partly, kGrey);
  return {QPixmap::fromImage(empty), QPixmap::fromImage(empty), QPixmap::fromImage(checked),
          QPixmap::fromImage(partly)};
}

QImage MakeApplicationImage() {
  QImage image = Blank(32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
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

QIcon MakeApplicationIcon() { return QIcon(QPixmap::fromImage(MakeApplicationImage())); }

}  // namespace quillgate
