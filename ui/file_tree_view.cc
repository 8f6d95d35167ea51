#include "ui/file_tree_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "app/layout.h"
#include "ui/file_tree_model.h"

namespace quillgate {
namespace {

constexpr int kIcons = 2 * kIconSize;  // state icon, then node icon
constexpr int kLabelGap = 2;
constexpr int kLabelPadding = 2;

int RowHeight(const QFontMetrics& metrics) {
  return std::max(kIconSize, metrics.height()) + 2;
}

// Where the parts of one row lie, from the row's rectangle.
struct RowParts {
  QRect state_icon;
  QRect node_icon;
  QRect label;
};

RowParts PartsOf(const QRect& row, const QFontMetrics& metrics, const QString& text) {
  const int icon_top = row.top() + (row.height() - kIconSize) / 2;
  RowParts parts;
  parts.state_icon = QRect(row.left(), icon_top, kIconSize, kIconSize);
  parts.node_icon = parts.state_icon.translated(kIconSize, 0);
  parts.label = QRect(row.left() + kIcons + kLabelGap, row.top(),
                      metrics.horizontalAdvance(text) + 2 * kLabelPadding, row.height());
  return parts;
}

class TFileTreeDelegate : public QStyledItemDelegate {
 public:
  explicit TFileTreeDelegate(TFileTreeView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const FileTreeNode* node = view_->FileTreeModel()->NodeOf(index);
    if (node == nullptr) return;
    // The next row's expand button is drawn with the pen left behind.
    painter->save();
    const QString text = QString::fromLocal8Bit(node->Text);
    const RowParts parts = PartsOf(option.rect, option.fontMetrics, text);
    const auto& states = view_->StateImages();
    if (node->State > 0 && node->State < states.size()) {
      painter->drawPixmap(parts.state_icon.topLeft(), states[node->State]);
    }
    const auto& images = view_->Images();
    if (node->Icon >= 0 && node->Icon < images.size()) {
      painter->drawPixmap(parts.node_icon.topLeft(), images[node->Icon]);
    }
    // The highlight is hidden while the view does not have the focus.
    const bool highlighted =
        (option.state & QStyle::State_Selected) && view_->hasFocus();
    const QPalette& palette = option.palette;
    if (highlighted) painter->fillRect(parts.label, palette.brush(QPalette::Highlight));
    painter->setPen(palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(parts.label.adjusted(kLabelPadding, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (highlighted && (option.state & QStyle::State_HasFocus)) {
      QStyleOptionFocusRect focus;
      focus.initFrom(view_);
      focus.rect = parts.label;
      focus.backgroundColor = palette.color(QPalette::Highlight);
      view_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view_);
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString text = index.data(Qt::DisplayRole).toString();
    return QSize(kIcons + kLabelGap + option.fontMetrics.horizontalAdvance(text) +
                     2 * kLabelPadding + 1,
                 RowHeight(option.fontMetrics));
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    const RowParts parts =
        PartsOf(option.rect, option.fontMetrics, index.data(Qt::DisplayRole).toString());
    QRect area = parts.label;
    area.setWidth(std::max(area.width() + 16, 40));
    editor->setGeometry(area);
  }

 private:
  TFileTreeView* view_;
};

}  // namespace

TFileTreeView::TFileTreeView(QWidget* parent) : QTreeView(parent) {
  setItemDelegate(new TFileTreeDelegate(this));
  setHeaderHidden(true);
  setIndentation(kTreeIndent);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setItemsExpandable(true);
  setExpandsOnDoubleClick(false);
  setAnimated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setDragEnabled(false);
  setAcceptDrops(false);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setIconSize(QSize(kIconSize, kIconSize));
  // The one column is as wide as its widest label, so long paths scroll
  // sideways instead of being cut.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  connect(this, &QTreeView::collapsed, this, &TFileTreeView::SelectIfClosedOver);
}

void TFileTreeView::SetFileTreeModel(TFileTreeModel* model) {
  model_ = model;
  setModel(model);
}

FileTreeNode* TFileTreeView::SelectedNode() const {
  if (model_ == nullptr) return nullptr;
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? nullptr : model_->NodeOf(selected.first());
}

QRect TFileTreeView::ItemRect(const FileTreeNode* node) const {
  if (model_ == nullptr) return {};
  const QModelIndex index = model_->IndexOf(node);
  return index.isValid() ? visualRect(index) : QRect();
}

QRect TFileTreeView::StateIconRect(const FileTreeNode* node) const {
  const QRect row = ItemRect(node);
  return row.isEmpty() ? QRect() : PartsOf(row, fontMetrics(), QString()).state_icon;
}

QRect TFileTreeView::NodeIconRect(const FileTreeNode* node) const {
  const QRect row = ItemRect(node);
  return row.isEmpty() ? QRect() : PartsOf(row, fontMetrics(), QString()).node_icon;
}

QRect TFileTreeView::LabelRect(const FileTreeNode* node) const {
  const QRect row = ItemRect(node);
  if (row.isEmpty()) return {};
  return PartsOf(row, fontMetrics(), QString::fromLocal8Bit(node->Text)).label;
}

FileTreeNode* TFileTreeView::StateIconNodeAt(const QPoint& viewport_point) const {
  if (model_ == nullptr) return nullptr;
  FileTreeNode* node = model_->NodeOf(indexAt(viewport_point));
  if (node == nullptr || node->State <= 0 || node->State >= state_images_.size()) return nullptr;
  QRect row = ItemRect(node);
  // The icon's whole column within the row counts, as a tick box's margin.
  row.setWidth(kIconSize);
  return row.contains(viewport_point) ? node : nullptr;
}

void TFileTreeView::SelectNode(const FileTreeNode* node) {
  if (model_ == nullptr) return;
  const QModelIndex index = model_->IndexOf(node);
  if (!index.isValid()) return;
  selectionModel()->setCurrentIndex(index,
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool TFileTreeView::MayCollapse(const QModelIndex& index) const {
  if (!index.isValid() || !isExpanded(index)) return true;
  FileTreeNode* node = model_ != nullptr ? model_->NodeOf(index) : nullptr;
  return node == nullptr || !on_collapsing || on_collapsing(node);
}

void TFileTreeView::collapse(const QModelIndex& index) {
  if (MayCollapse(index)) QTreeView::collapse(index);
}

void TFileTreeView::collapseAll() {
  if (model_ == nullptr) return;
  // Deepest first, so a refused folder keeps its expanded children open.
  std::vector<QModelIndex> order;
  std::vector<QModelIndex> pending{QModelIndex()};
  while (!pending.empty()) {
    const QModelIndex parent = pending.back();
    pending.pop_back();
    for (int row = 0; row < model_->rowCount(parent); ++row) {
      const QModelIndex child = model_->index(row, 0, parent);
      if (model_->hasChildren(child)) {
        order.push_back(child);
        pending.push_back(child);
      }
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) collapse(*it);
}

void TFileTreeView::setExpanded(const QModelIndex& index, bool expanded) {
  if (expanded) {
    QTreeView::expand(index);
  } else {
    collapse(index);
  }
}

bool TFileTreeView::OnButton(const QPoint& viewport_point) const {
  if (model_ == nullptr) return false;
  const QModelIndex index = indexAt(viewport_point);
  if (!index.isValid() || !model_->hasChildren(index)) return false;
  const QRect row = visualRect(index);
  return viewport_point.x() < row.left() && viewport_point.x() >= row.left() - indentation();
}

bool TFileTreeView::OnNodeParts(const QPoint& viewport_point) const {
  if (model_ == nullptr) return false;
  const FileTreeNode* node = model_->NodeOf(indexAt(viewport_point));
  if (node == nullptr) return false;
  const QRect row = ItemRect(node);
  return viewport_point.x() >= row.left() && viewport_point.x() <= LabelRect(node).right();
}

bool TFileTreeView::OnRefusedButton(const QPoint& viewport_point) const {
  if (!OnButton(viewport_point)) return false;
  const QModelIndex index = indexAt(viewport_point);
  return isExpanded(index) && !MayCollapse(index);
}

bool TFileTreeView::IgnoresPress(Qt::MouseButton button, const QPoint& viewport_point,
                                 bool on_node) const {
  return button != Qt::LeftButton || OnRefusedButton(viewport_point) ||
         !(OnButton(viewport_point) || on_node);
}

void TFileTreeView::mousePressEvent(QMouseEvent* event) {
  // As in a platform tree view, the left button on a node's icons or label
  // selects it and on its expand button opens or closes it; a press anywhere
  // else (the indent, right of the label, below the last node) or with
  // another mouse button leaves the selection and the folders as they are.
  const QPoint point = event->position().toPoint();
  press_ignored_ = IgnoresPress(event->button(), point, OnNodeParts(point));
  if (press_ignored_) {
    event->accept();
    return;
  }
  QTreeView::mousePressEvent(event);
}

void TFileTreeView::mouseMoveEvent(QMouseEvent* event) {
  // Dragging with a button held selects nothing on its way.
  if (event->buttons() != Qt::NoButton) {
    event->accept();
    return;
  }
  QTreeView::mouseMoveEvent(event);
}

void TFileTreeView::mouseReleaseEvent(QMouseEvent* event) {
  const bool ignored = press_ignored_;
  press_ignored_ = false;
  if (ignored || OnRefusedButton(event->position().toPoint())) {
    event->accept();
  } else {
    QTreeView::mouseReleaseEvent(event);
  }
  const bool ends_double_click = release_ends_double_click_;
  release_ends_double_click_ = false;
  if (event->button() == Qt::LeftButton && !ends_double_click && on_click) {
    on_click(event->position().toPoint());
  }
}

void TFileTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  release_ends_double_click_ = true;
  const QPoint point = event->position().toPoint();
  const bool on_node = OnNodeParts(point);
  press_ignored_ = IgnoresPress(event->button(), point, on_node);
  if (press_ignored_) {
    event->accept();
    return;
  }
  const QModelIndex index = indexAt(point);
  QTreeView::mouseDoubleClickEvent(event);
  // A double click on a folder's icons or label opens or closes it.
  if (on_node && model_->hasChildren(index)) {
    if (isExpanded(index)) {
      collapse(index);
    } else {
      expand(index);
    }
  }
}

void TFileTreeView::focusInEvent(QFocusEvent* event) {
  QTreeView::focusInEvent(event);
  // A platform tree view that takes the focus with no node selected selects
  // the first one shown, so that the space bar acts on it at once.
  if (model_ == nullptr || selectionModel()->hasSelection()) return;
  QModelIndex index = currentIndex();
  if (!index.isValid()) index = indexAt(QPoint(0, 0));
  if (index.isValid()) {
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void TFileTreeView::SelectIfClosedOver(const QModelIndex& folder) {
  // A folder that closes over the selected node takes the selection, so that
  // the selection never hides inside a closed folder.
  for (QModelIndex above = currentIndex().parent(); above.isValid(); above = above.parent()) {
    if (above == folder) {
      selectionModel()->setCurrentIndex(
          folder, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      return;
    }
  }
}

void TFileTreeView::keyPressEvent(QKeyEvent* event) {
  if (on_key_down) on_key_down(event->key());
  const QModelIndex current = currentIndex();
  const bool collapses = (event->key() == Qt::Key_Left || event->key() == Qt::Key_Minus) &&
                         current.isValid() && isExpanded(current) &&
                         model_->hasChildren(current);
  if (collapses && !MayCollapse(current)) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TFileTreeView::drawBranches(QPainter* painter, const QRect& rect,
                                 const QModelIndex& index) const {
  painter->save();
  // The style draws the button's plus or minus with the painter's pen.
  painter->setPen(palette().color(QPalette::Text));
  // No line leads into the first top-level node from above.
  if (!index.parent().isValid() && index.row() == 0) {
    painter->setClipRect(rect.adjusted(0, rect.height() / 2 - 5, 0, 0));
  }
  QTreeView::drawBranches(painter, rect, index);
  painter->restore();
}

bool TFileTreeView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip && model_ != nullptr) {
    // A label cut off by the view's edge is shown whole in a tool tip.
    auto* help = static_cast<QHelpEvent*>(event);
    const FileTreeNode* node = model_->NodeOf(indexAt(help->pos()));
    const QRect label = node != nullptr ? LabelRect(node) : QRect();
    if (label.contains(help->pos()) && !viewport()->rect().contains(label)) {
      QToolTip::showText(help->globalPos(), QString::fromLocal8Bit(node->Text), viewport(), label);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QTreeView::viewportEvent(event);
}

bool TFileTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // The slow second click opens the editor only on the label itself.
  if (trigger == QAbstractItemView::SelectedClicked && event != nullptr &&
      event->type() == QEvent::MouseButtonRelease && model_ != nullptr) {
    const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (!LabelRect(model_->NodeOf(index)).contains(point)) return false;
  }
  return QTreeView::edit(index, trigger, event);
}

QItemSelectionModel::SelectionFlags TFileTreeView::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
  // As in a platform tree view, the node under the caret stays selected:
  // Ctrl with a click or the space bar does not take the selection away.
  const QItemSelectionModel::SelectionFlags command = QTreeView::selectionCommand(index, event);
  if (index.isValid() && (command & (QItemSelectionModel::Toggle | QItemSelectionModel::Deselect))) {
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
  }
  return command;
}

}  // namespace quillgate
