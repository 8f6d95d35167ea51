#include "ui/application.h"

#include <QFontDatabase>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <vector>

#include "app/app_settings.h"
#include "ui/icons.h"

namespace quillgate {
namespace {

QWidget* ErrorBoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

// The frame that the window manager put around a window already shown; none
// without a window manager.
QMargins ShownFrameMargins() {
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    if (frame != client) {
      return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                      frame.right() - client.right(), frame.bottom() - client.bottom());
    }
  }
  return {};
}

}  // namespace

int ExecModal(QDialog& dialog) {
  QPointer<QWidget> owner = QApplication::activeWindow();
  if (owner == nullptr && dialog.parentWidget() != nullptr) owner = dialog.parentWidget()->window();
  const int result = dialog.exec();
  if (owner != nullptr && owner != &dialog && owner->isVisible()) owner->activateWindow();
  return result;
}

void MoveToScreenCentre(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 800, 600);
  const QMargins frame = ShownFrameMargins();
  const QSize outer = window->size().grownBy(frame);
  const QPoint frame_top_left = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
  if (!window->testAttribute(Qt::WA_WState_Created)) {
    // Not yet created: move() places the outer frame.
    window->move(frame_top_left);
    return;
  }
  // Created: move() places the client area, less the frame Qt knows of.
  const QPoint client_top_left = frame_top_left + QPoint(frame.left(), frame.top());
  const QPoint known_frame = window->geometry().topLeft() - window->frameGeometry().topLeft();
  window->move(client_top_left - known_frame);
}

void CloseOnAltF4(QWidget* window) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), window);
  QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

void UseButtonFace(QWidget* window) {
  window->setAutoFillBackground(true);
  QPalette face = window->palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  window->setPalette(face);
}

LetterCase QtLetterCase() {
  auto map = [](std::string_view text, QString (QString::*change)() const&) {
    const QString letters = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return (letters.*change)().toUtf8().toStdString();
  };
  return {[map](std::string_view text) { return map(text, &QString::toUpper); },
          [map](std::string_view text) { return map(text, &QString::toLower); }};
}

void ReportError(const std::string& message) {
  // Each carriage return ends a line on screen, as in the other boxes.
  QString text = QString::fromLocal8Bit(ErrorBoxText(message));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(ApplicationTitle()), text,
                  QMessageBox::Ok, ErrorBoxOwner());
  box.setObjectName(QStringLiteral("ReportErrorBox"));
  box.setTextFormat(Qt::PlainText);
  ExecModal(box);
}

void ReportError(const std::exception& error) { ReportError(std::string(error.what())); }

void ReportCurrentException() noexcept {
  // Showing the box may itself fail (out of memory); then there is nothing
  // left to show it with, and the event is dropped.
  try {
    ReportError(MessageOfCurrentException());
  } catch (...) {
  }
}

void TScreenCentredBox::showEvent(QShowEvent* event) {
  // Wide enough for the caption too, as a platform message box is: the box
  // sizes itself to its layout, so the width goes in as a spacer.
  if (auto* grid = qobject_cast<QGridLayout*>(layout()); grid != nullptr && !widened_) {
    widened_ = true;
    const int caption_width = fontMetrics().horizontalAdvance(windowTitle()) + 120;
    grid->addItem(new QSpacerItem(caption_width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  QMessageBox::showEvent(event);  // sizes the box to its contents
  MoveToScreenCentre(this);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}

void SetUpApplication(QApplication& app, const QString& executable_path) {
  SetApplicationTitle(ApplicationTitleFromPath(executable_path.toStdString(), QtLetterCase()));
  // The application name names the window class, which the task bar shows.
  QCoreApplication::setApplicationName(QString::fromStdString(ApplicationTitle()));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kFileVersion));
  QCoreApplication::setOrganizationName(QString::fromUtf8(kMakerName));
  QCoreApplication::setOrganizationDomain(QString::fromUtf8(kMakerDomain));
  QGuiApplication::setDesktopFileName(QStringLiteral("quillgate"));
  QApplication::setWindowIcon(MakeApplicationIcon());

  // The classic look: grey button faces, sunken edges, dotted tree lines.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
    app.setStyle(style);
    app.setPalette(style->standardPalette());
  }
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  app.setFont(WindowFont());
}

namespace {

QFont FontOf(const FontSetting& setting) {
  QFont font(QString::fromLatin1(setting.family));
  font.setPixelSize(setting.pixel_height);
  font.setBold(setting.bold);
  font.setItalic(setting.italic);
  return font;
}

}  // namespace

QFont WindowFont() { return FontOf(kWindowFont); }

QFont UrlFont() { return FontOf(kUrlFont); }

QFont HelpFont() {
  if (QFontDatabase::families().contains(QString::fromLatin1(kHelpFont.family))) {
    return FontOf(kHelpFont);
  }
  // Vrinda's Latin letters are narrow and small for their height; a narrow
  // sans two pixels smaller keeps every line of the help text on one row.
  QFont font(QStringLiteral("Liberation Sans Narrow"));
  font.setPixelSize(kHelpFont.pixel_height - 2);
  return font;
}

void ApplyWindowLayout(QWidget* window, const WindowLayout& layout) {
  window->setObjectName(QString::fromLatin1(layout.name));
  window->setWindowTitle(QString::fromUtf8(layout.caption));
  window->setFixedSize(layout.client_width, layout.client_height);
  // Before the window is shown, move() places its outer frame.
  if (!layout.centred) window->move(layout.left, layout.top);
}

void PlaceControl(QWidget* control, const ControlLayout& layout) {
  control->setObjectName(QString::fromLatin1(layout.name));
  if (layout.kind == ControlKind::kLabel) {
    control->adjustSize();
    control->move(layout.left, layout.top);
  } else {
    control->setGeometry(layout.left, layout.top, layout.width, layout.height);
  }
}

QString CaptionOf(const ControlLayout& layout) { return QString::fromUtf8(layout.caption); }

void ApplyTabOrder(QWidget* window, const WindowLayout& layout) {
  std::vector<const ControlLayout*> order;
  for (const ControlLayout& control : layout.controls) {
    if (control.tab_order != kNoTabStop) order.push_back(&control);
  }
  std::sort(order.begin(), order.end(),
            [](const ControlLayout* a, const ControlLayout* b) { return a->tab_order < b->tab_order; });
  QWidget* previous = nullptr;
  for (const ControlLayout* control : order) {
    auto* widget = window->findChild<QWidget*>(QString::fromLatin1(control->name));
    if (widget == nullptr) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

QColor ColourOf(const RgbColour& colour) { return QColor(colour.red, colour.green, colour.blue); }

}  // namespace quillgate
