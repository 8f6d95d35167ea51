#include "app/tree_icons.h"

namespace quillgate {
namespace {

constexpr int kSize = kIconSize;

constexpr std::uint32_t kTransparent = 0x00000000;
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kGrey = 0xFF808080;
constexpr std::uint32_t kLightGrey = 0xFFC0C0C0;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kYellow = 0xFFFFFF00;
constexpr std::uint32_t kDarkYellow = 0xFF808000;
constexpr std::uint32_t kPaleYellow = 0xFFFFFFA0;

IconPixels Blank() {
  IconPixels image;
  image.fill(kTransparent);
  return image;
}

void Pixel(IconPixels& image, int x, int y, std::uint32_t colour) {
  if (x >= 0 && x < kSize && y >= 0 && y < kSize) image[y * kSize + x] = colour;
}

void HLine(IconPixels& image, int x1, int x2, int y, std::uint32_t colour) {
  for (int x = x1; x <= x2; ++x) Pixel(image, x, y, colour);
}

void VLine(IconPixels& image, int x, int y1, int y2, std::uint32_t colour) {
  for (int y = y1; y <= y2; ++y) Pixel(image, x, y, colour);
}

void Fill(IconPixels& image, int x1, int y1, int x2, int y2, std::uint32_t colour) {
  for (int y = y1; y <= y2; ++y) HLine(image, x1, x2, y, colour);
}

// The top and left edges of the box from (x1, y1) to (x2, y2).
void UpperLeftEdges(IconPixels& image, int x1, int y1, int x2, int y2, std::uint32_t colour) {
  HLine(image, x1, x2, y1, colour);
  VLine(image, x1, y1, y2, colour);
}

// The right and bottom edges of the box from (x1, y1) to (x2, y2).
void LowerRightEdges(IconPixels& image, int x1, int y1, int x2, int y2, std::uint32_t colour) {
  VLine(image, x2, y1, y2, colour);
  HLine(image, x1, x2, y2, colour);
}

// A folder's tab, two rows high from `top`, its rounded ends at `left` and
// `right` on the lower row.
void FolderTab(IconPixels& image, int left, int right, int top) {
  HLine(image, left + 1, right - 1, top, kBlack);
  Pixel(image, left, top + 1, kBlack);
  Pixel(image, right, top + 1, kBlack);
  HLine(image, left + 1, right - 1, top + 1, kPaleYellow);
}

IconPixels DocumentPage() {
  IconPixels image = Blank();
  // The sheet; its top-right corner is folded over along the diagonal
  // from (9, 0) to (12, 3).
  Fill(image, 3, 1, 11, 13, kWhite);
  UpperLeftEdges(image, 2, 0, 9, 14, kBlack);
  LowerRightEdges(image, 2, 3, 12, 14, kBlack);
  for (int i = 0; i <= 3; ++i) Pixel(image, 9 + i, i, kBlack);
  Pixel(image, 11, 1, kTransparent);
  VLine(image, 9, 0, 3, kBlack);
  HLine(image, 9, 12, 3, kBlack);
  Pixel(image, 10, 2, kLightGrey);
  // Lines of text, every other row from row 3, each starting at x = 4.
  const int line_ends[] = {7, 10, 9, 10, 8};
  for (int i = 0; i < 5; ++i) HLine(image, 4, line_ends[i], 3 + 2 * i, kGrey);
  LowerRightEdges(image, 3, 2, 13, 15, kGrey);  // the shadow
  return image;
}

IconPixels ClosedFolder() {
  IconPixels image = Blank();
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

IconPixels OpenFolder() {
  IconPixels image = Blank();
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
IconPixels TickBox() {
  IconPixels image = Blank();
  UpperLeftEdges(image, 2, 2, 14, 14, kGrey);
  UpperLeftEdges(image, 3, 3, 13, 13, kBlack);
  return image;
}

void Tick(IconPixels& image, std::uint32_t colour) {
  // Three pixels thick: down from the left, then up to the right.
  const int tops[] = {8, 9, 10, 9, 8, 7, 6};
  for (int i = 0; i < 7; ++i) VLine(image, 5 + i, tops[i], tops[i] + 2, colour);
}

}  // namespace

std::array<IconPixels, 3> ClassImlPixels() { return {DocumentPage(), ClosedFolder(), OpenFolder()}; }

std::array<IconPixels, 4> StateImlPixels() {
  const IconPixels empty = TickBox();
  IconPixels checked = TickBox();
  Tick(checked, kBlack);
  IconPixels partly = TickBox();
  for (int y = 4; y <= 14; ++y) {
    for (int x = 4; x <= 14; ++x) {
      if ((x + y) % 2 == 0) Pixel(partly, x, y, kLightGrey);
    }
  }
  Tick(partly, kGrey);
  return {empty, empty, checked, partly};
}

}  // namespace quillgate
