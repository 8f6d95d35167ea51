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

// The top and left edges of the box from (x1, y1) to (x2, y2).
void UpperLeftEdges(QImage& image, int x1, int y1, int x2, int y2, const QColor& color) {
  HLine(image, x1, x2, y1, color);
  VLine(image, x1, y1, y2, color);
}

// The right and bottom edges of the box from (x1, y1) to (x2, y2).
void LowerRightEdges(QImage& image, int x1, int y1, int x2, int y2, const QColor& color) {
  VLine(image, x2, y1, y2, color);
  HLine(image, x1, x2, y2, color);
}

// A folder's tab, two rows high from `top`, its rounded ends at `left` and
// `right` on the lower row.
void FolderTab(QImage& image, int left, int right, int top) {
  HLine(image, left + 1, right - 1, top, kBlack);
  Pixel(image, left, top + 1, kBlack);
  Pixel(image, right, top + 1, kBlack);
  HLine(image, left + 1, right - 1, top + 1, kPaleYellow);
}

QImage DocumentPage() {
  QImage image = Blank();
  // The sheet; its top-right corner is folded over along the diagonal
  // from (9, 0) to (12, 3).
  Fill(image, 3, 1, 11, 13, kWhite);
  UpperLeftEdges(image, 2, 0, 9, 14, kBlack);
  LowerRightEdges(image, 2, 3, 12, 14, kBlack);
  for (int i = 0; i <= 3; ++i) Pixel(image, 9 + i, i, kBlack);
  Pixel(image, 11, 1, Qt::transparent);
  VLine(image, 9, 0, 3, kBlack);
  HLine(image, 9, 12, 3, kBlack);
  Pixel(image, 10, 2, kLightGrey);
  // Lines of text, every other row from row 3, each starting at x = 4.
  const int line_ends[] = {7, 10, 9, 10, 8};
  for (int i = 0; i < 5; ++i) HLine(image, 4, line_ends[i], 3 + 2 * i, kGrey);
  LowerRightEdges(image, 3, 2, 13, 15, kGrey);  // the shadow
  return image;
}

QImage ClosedFolder() {
  QImage image = Blank();
  FolderTab(image, 1, 7, 2);
  // The body: outline, yellow face, light top-left and dark bottom-right.
  UpperLeftEdges(image, 0, 4, 14, 13, kBlack);
  LowerRightEdges(image, 0, 4, 14, 13, kBlack);
  Fill(image, 1, 5, 13, 12, kYellow);
  UpperLeftEdges(image, 1, 5, 13, 12, kPaleYellow);
  LowerRightEdges(image, 2, 6, 13, 12, kDarkYellow);
  LowerRightEdges(image, 1, 5, 15, 14, kGrey);  // the shadow
  return image;
}

QImage OpenFolder() {
  QImage image = Blank();
  // The back of the folder with its tab.
  FolderTab(image, 1, 6, 1);
  HLine(image, 7, 12, 3, kBlack);
  VLine(image, 0, 3, 14, kBlack);
  VLine(image, 12, 3, 6, kBlack);
  Fill(image, 1, 3, 6, 3, kDarkYellow);  // under the tab
  Fill(image, 1, 4, 11, 6, kDarkYellow);  // below the back's top edge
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
  UpperLeftEdges(image, 2, 2, 14, 14, kGrey);
  UpperLeftEdges(image, 3, 3, 13, 13, kBlack);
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
