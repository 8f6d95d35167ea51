/*
 * Builds the Qt main window from kMainFormLayout and turns what the user does into calls on
 * MainWindowLogic. Buttons, tree hooks and the link's filtered events run their handlers through
 * Guarded; a handler asks logic_ to act on the tree and then repaints or selects to match the
 * answer. The view and its model point into nodes that logic_ owns, which fixes the order of
 * teardown. A conversion runs inside its click handler, letting the window repaint at its
 * callbacks, and its notes appear as boxes once the busy pointer is gone.
 */
#include "ui/uMainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <string>

#include "app/app_settings.h"
#include "app/layout.h"
#include "ui/application.h"
#include "ui/file_tree_model.h"
#include "ui/file_tree_view.h"
#include "ui/folder_picker.h"
#include "ui/icons.h"
#include "ui/uHelpDlg.h"

namespace quillgate {

TMainForm* MainForm = nullptr;

namespace {

// Changes the one colour role in a copy of the widget's palette and sets the copy back, so the
// other colours stay as they were.
void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

// A push button that, while it has the focus, is pressed by Enter and wears
// the dark frame of the button that Enter presses. The window itself has no
// default button, so Enter elsewhere presses nothing.
class TFormButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // The Enter key of the number pad carries KeypadModifier, so that flag is masked out before
    // the test. Ctrl+Enter or Shift+Enter still has a modifier left and goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }

  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (hasFocus()) {
      // Set on the style option for this one painting; the button's own default and auto-default
      // properties stay off.
      option.features |= QStyleOptionButton::DefaultButton | QStyleOptionButton::AutoDefaultButton;
    }
    painter.drawControl(QStyle::CE_PushButton, option);
  }
};

QPushButton* MakeButton(const char* name, QWidget* parent) {
  const ControlLayout& layout = kMainFormLayout.Control(name);
  auto* button = new TFormButton(CaptionOf(layout), parent);
  PlaceControl(button, layout);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
  // CustomizeWindowHint drops the usual set of title bar parts, leaving those named here. There is
  // no maximise button, as the layout is fixed.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  ApplyWindowLayout(this, kMainFormLayout);
  setFont(WindowFont());
  UseButtonFace(this);

  // Defaults for the two seams. They are read when a handler runs, so a replacement set after
  // construction takes effect at the next click.
  pick_folder = PickFolder;
  open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  const ControlLayout& url_label = kMainFormLayout.Control("UrlLabel");
  UrlLabel = new QLabel(CaptionOf(url_label), this);
  UrlLabel->setTextFormat(Qt::PlainText);
  UrlLabel->setFont(UrlFont());
  SetTextColour(UrlLabel, ColourOf(kLinkColour));
  // Without tracking, Qt sends MouseMove only while a button is held, and the hover colour would
  // not show on a plain pass of the pointer.
  UrlLabel->setMouseTracking(true);
  PlaceControl(UrlLabel, url_label);
  // A QLabel has no clicked signal for plain text, so eventFilter puts the click together from
  // press and release.
  UrlLabel->installEventFilter(this);

  OpenBtn = MakeButton("OpenBtn", this);
  ConvBtn = MakeButton("ConvBtn", this);
  const ControlLayout& back_ckb = kMainFormLayout.Control("BackCkb");
  BackCkb = new QCheckBox(CaptionOf(back_ckb), this);
  PlaceControl(BackCkb, back_ckb);
  HelpBtn = MakeButton("HelpBtn", this);

  ClassIml = MakeClassIml();
  StateIml = MakeStateIml();
  InputTrv = new TFileTreeView(this);
  PlaceControl(InputTrv, kMainFormLayout.Control("InputTrv"));
  InputTrv->SetImages(ClassIml);
  InputTrv->SetStateImages(StateIml);
  model_ = new TFileTreeModel(logic_.Tree(), this);
  InputTrv->SetFileTreeModel(model_);

  ApplyTabOrder(this, kMainFormLayout);

  connect(OpenBtn, &QPushButton::clicked, this, [this] { Guarded([this] { OpenBtnClick(); }); });
  connect(ConvBtn, &QPushButton::clicked, this, [this] { Guarded([this] { ConvBtnClick(); }); });
  connect(HelpBtn, &QPushButton::clicked, this, [this] { Guarded([this] { HelpBtnClick(); }); });
  InputTrv->on_click = [this](const QPoint& point) {
    Guarded([this, &point] { InputTrvClick(point); });
  };
  InputTrv->on_key_down = [this](int key) { Guarded([this, key] { InputTrvKeyDown(key); }); };
  InputTrv->on_collapsing = [this](FileTreeNode* node) {
    // Stays false if the handler does not get as far as its answer, so the folder is then not
    // allowed to collapse.
    bool allowed = false;
    Guarded([&] { allowed = InputTrvCollapsing(node); });
    return allowed;
  };
  // Unlike on_collapsing, this signal comes after the change and cannot refuse it; it just brings
  // the node into line with the view.
  connect(InputTrv, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    Guarded([&] { InputTrvCollapsed(model_->NodeOf(index)); });
  });
  connect(InputTrv, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    Guarded([&] { InputTrvExpanded(model_->NodeOf(index)); });
  });

  CloseOnAltF4(this);
  // With the focus here from the start, Enter presses Open File at once.
  OpenBtn->setFocus();
}

TMainForm::~TMainForm() {
  // The view and its model point into the logic's tree, which goes before
  // the widget's children would.
  delete InputTrv;
  // The view goes first, so it never outlives the model it shows. Both are children of this
  // window; a deleted child leaves its parent's list, so the base destructor does not delete it a
  // second time.
  delete model_;
}

// Watches the link without swallowing its events: the base class's answer is returned, so the
// label still gets them.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == UrlLabel) {
    switch (event->type()) {
      case QEvent::MouseMove:
        Guarded([this] { UrlLabelMouseMove(); });
        break;
      case QEvent::Leave:
        Guarded([this] { UrlLabelMouseLeave(); });
        break;
      case QEvent::MouseButtonPress:
        // Each press overwrites the flag, so a right press while the left button is held cancels
        // the click. The second press of a double click arrives as another event type and does not
        // set it, so a double click opens the link once.
        url_pressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        break;
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press that is dragged off the label and released outside it is no click.
        const bool click = url_pressed_ && mouse->button() == Qt::LeftButton &&
                           UrlLabel->rect().contains(mouse->position().toPoint());
        // Cleared before the handler runs, so the next release needs a new press however the
        // handler ends.
        url_pressed_ = false;
        if (click) Guarded([this] { UrlLabelClick(); });
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::UrlLabelClick() {
  // Whether a browser opens is not looked at.
  open_url(QUrl(QString::fromUtf8(kMakerUrl)));
}

void TMainForm::UrlLabelMouseMove() { SetTextColour(UrlLabel, ColourOf(kLinkHoverColour)); }

void TMainForm::UrlLabelMouseLeave() { SetTextColour(UrlLabel, ColourOf(kLinkColour)); }

void TMainForm::HelpBtnClick() {
  if (HelpDlg != nullptr) ExecModal(*HelpDlg);
}

void TMainForm::OpenBtnClick() {
  // A false answer leaves the view's expansion alone.
  if (logic_.OpenFolder(pick_folder, *model_)) InputTrv->expandAll();
}

// The items are painted on the viewport, not on the view's own surface, so the update goes there.
// Handlers change nodes in place and then call this.
void TMainForm::Repaint() { InputTrv->viewport()->update(); }

void TMainForm::InputTrvClick(const QPoint& point) {
  // A point off the state icons is passed on as well; a null answer from the logic means nothing
  // was toggled, and then neither selection nor picture changes.
  FileTreeNode* clicked = logic_.ClickStateIcon(InputTrv->StateIconNodeAt(point));
  if (clicked == nullptr) return;
  InputTrv->SelectNode(clicked);
  Repaint();
}

void TMainForm::InputTrvKeyDown(int key) {
  // Qt's code of the space bar is the virtual key code the logic knows.
  static_assert(Qt::Key_Space == MainWindowLogic::kSpaceKey);
  if (logic_.KeyDown(key, InputTrv->SelectedNode())) Repaint();
}

bool TMainForm::InputTrvCollapsing(FileTreeNode* node) {
  // The node is dereferenced unchecked, so on_collapsing must be called with a real one.
  return MainWindowLogic::MayCollapse(*node);
}

void TMainForm::InputTrvCollapsed(FileTreeNode* node) { ShowExpanded(node, false); }

void TMainForm::InputTrvExpanded(FileTreeNode* node) { ShowExpanded(node, true); }

void TMainForm::ShowExpanded(FileTreeNode* node, bool expanded) {
  // Guards against an index for which the model gives no node.
  if (node == nullptr) return;
  MainWindowLogic::ShowExpanded(*node, expanded);
  Repaint();
}

namespace {

// The busy pointer over every window of the application for the life of
// the object, an error's way out included.
class BusyPointer {
 public:
  // Qt keeps override cursors on a stack, so each one set needs exactly one restore. That is why
  // the object cannot be copied.
  BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyPointer() { QApplication::restoreOverrideCursor(); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

}  // namespace

void TMainForm::ConvBtnClick() {
  // Declared outside the block so that the result outlives the busy pointer, which must be gone
  // before the boxes below wait for the user.
  ConversionSummary shown;
  {
    BusyPointer busy;
    RunWaitView wait_view;
    // The title names the form waited for; the window repaints meanwhile,
    // and what the user types waits for the run's end.
    wait_view.waiting = [this](const std::string& path, bool waiting) {
      const std::string caption = kMainFormLayout.caption;
      setWindowTitle(QString::fromStdString(waiting ? WaitingTitle(caption, path) : caption));
      // With user input let in here, a second click on Convert could start another run inside this
      // one.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    wait_view.keep_alive = [] {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    wait_view.lock_wait = lock_wait;
    shown = logic_.Convert(BackCkb->isChecked(), wait_view);
  }
  // The summary is shown for every finished run; each later box appears only if its note has text.
  ShowSummary(shown.summary);
  if (!shown.loss_note.empty()) ShowLossReport(shown.loss_note);
  if (!shown.converted_but_note.empty()) {
    ShowMessage(QMessageBox::Information, QStringLiteral("ConvertedButBox"), shown.converted_but_note);
  }
  if (!shown.failure_note.empty()) ShowFailureReport(shown.failure_note);
  if (!shown.unlisted_note.empty()) {
    ShowMessage(QMessageBox::Information, QStringLiteral("UnlistedBox"), shown.unlisted_note);
  }
}

void TMainForm::ShowLossReport(const std::string& text) {
  ShowMessage(QMessageBox::Information, QStringLiteral("LossBox"), text);
}

void TMainForm::ShowFailureReport(const std::string& text) {
  ShowMessage(QMessageBox::Information, QStringLiteral("FailureBox"), text);
}

void TMainForm::ShowSummary(const std::string& text) {
  ShowMessage(QMessageBox::NoIcon, QStringLiteral("SummaryBox"), text);
}

void TMainForm::ShowMessage(QMessageBox::Icon icon, const QString& name, const std::string& text) {
  // Each carriage return ends a line on screen.
  QString shown = QString::fromLocal8Bit(text);
  // Replaced one for one: "a\rb" is shown as two lines.
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  TScreenCentredBox box(icon, QString::fromStdString(ApplicationTitle()), shown, QMessageBox::Ok,
                        this);
  // The boxes share one caption, so the object name is what tells them apart in code.
  box.setObjectName(name);
  // Left to itself, Qt guesses the format, and a text with angle brackets in it could be taken for
  // markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  ExecModal(box);
}

}  // namespace quillgate
