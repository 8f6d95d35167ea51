// Build step: writes the application icon as a PNG file of SIZE x SIZE
// pixels for the desktop entry, from the same drawing the running
// application uses.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include "ui/icons.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size <= 0) {
    std::fprintf(stderr, "usage: %s SIZE OUTPUT.png\n", argv[0]);
    return 2;
  }
  return quillgate::MakeApplicationImage(size).save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
