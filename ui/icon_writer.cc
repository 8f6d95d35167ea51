// Build step: writes the application icon as a PNG file for the desktop
// entry, from the same drawing the running application uses.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "ui/icons.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  return quillgate::MakeApplicationImage().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
