// The tree view of folders and form files: a state icon (tick box) left of
// each node icon, the label after them, dotted lines and expand buttons.
//
// Qt has no event that can refuse a collapse, so this view routes every way
// to one (expand button, double click, the Left and minus keys, collapse(),
// collapseAll(), setExpanded()) through the consent callback first; a
// refused collapse changes nothing and repaints nothing.
#pragma once

#include <QList>
#include <QPixmap>
#include <QTreeView>

#include <functional>

#include "app/file_tree.h"

namespace quillgate {

class TFileTreeModel;

class TFileTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit TFileTreeView(QWidget* parent = nullptr);

  void SetFileTreeModel(TFileTreeModel* model);
  TFileTreeModel* FileTreeModel() const { return model_; }

  // Images: node icons by FileTreeNode::Icon; StateImages: tick boxes by
  // FileTreeNode::State (0 and values outside the list draw nothing).
  void SetImages(const QList<QPixmap>& images) { images_ = images; }
  void SetStateImages(const QList<QPixmap>& state_images) { state_images_ = state_images; }
  const QList<QPixmap>& Images() const { return images_; }
  const QList<QPixmap>& StateImages() const { return state_images_; }

  // Asked before a node collapses; false refuses the collapse.
  std::function<bool(FileTreeNode*)> on_collapsing;
  // A click of the left button (pressed and released) anywhere in the view,
  // with the point of the release in viewport coordinates.
  std::function<void(const QPoint& viewport_point)> on_click;
  // Every key going down while the view has the focus, auto-repeat
  // included, before the view's own handling of the key.
  std::function<void(int key)> on_key_down;

  FileTreeNode* SelectedNode() const;
  // The node's place on screen, in viewport coordinates; empty when the node
  // is not laid out (inside a collapsed folder, say).
  QRect StateIconRect(const FileTreeNode* node) const;
  QRect NodeIconRect(const FileTreeNode* node) const;
  QRect LabelRect(const FileTreeNode* node) const;
  // The node whose state icon lies at a point in viewport coordinates; null
  // for none.
  FileTreeNode* StateIconNodeAt(const QPoint& viewport_point) const;
  bool IsOnStateIcon(const QPoint& viewport_point) const {
    return StateIconNodeAt(viewport_point) != nullptr;
  }
  // Makes `node` the selected and current node, as a click on its label does.
  void SelectNode(const FileTreeNode* node);

  // Collapses through the consent; these hide QTreeView's own.
  void collapse(const QModelIndex& index);
  void collapseAll();
  void setExpanded(const QModelIndex& index, bool expanded);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;

 private:
  bool MayCollapse(const QModelIndex& index) const;
  // The point, in viewport coordinates, lies on a folder's expand button.
  bool OnButton(const QPoint& viewport_point) const;
  // The point lies on a node's state icon, node icon or label.
  bool OnNodeParts(const QPoint& viewport_point) const;
  // The press lies on the expand button of an expanded folder that may not
  // collapse now.
  bool OnRefusedButton(const QPoint& viewport_point) const;
  // A press (or double click) that the view leaves alone: not the left
  // button, or neither on an expand button nor on the node's parts, or on a
  // refused button.
  bool IgnoresPress(Qt::MouseButton button, const QPoint& viewport_point, bool on_node) const;
  void SelectIfClosedOver(const QModelIndex& folder);
  QRect ItemRect(const FileTreeNode* node) const;

  TFileTreeModel* model_ = nullptr;
  QList<QPixmap> images_;
  QList<QPixmap> state_images_;
  bool release_ends_double_click_ = false;
  bool press_ignored_ = false;
};

}  // namespace quillgate
