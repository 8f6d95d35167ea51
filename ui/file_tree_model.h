// Shows a FileTree in a Qt item view without copying it: every index points
// at its FileTreeNode, so a change to a node shows at the next repaint.
#pragma once

#include <QAbstractItemModel>

#include <unordered_map>

#include "app/file_tree.h"
#include "app/main_window_logic.h"

namespace quillgate {

class TFileTreeModel : public QAbstractItemModel, public TreeShapeListener {
  Q_OBJECT

 public:
  explicit TFileTreeModel(FileTree& tree, QObject* parent = nullptr);

  // Bracket a change to the tree's shape (a new scan): views drop every
  // index in between.
  void TreeReplacing() override;
  void TreeReplaced() override;

  FileTreeNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const FileTreeNode* node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const std::vector<std::unique_ptr<FileTreeNode>>& ChildrenOf(const QModelIndex& parent) const;
  void IndexRows(const std::vector<std::unique_ptr<FileTreeNode>>& nodes);

  FileTree& tree_;
  // A node's place among its siblings; the scan is the only thing that
  // changes the tree's shape, so this is built once after each scan.
  std::unordered_map<const FileTreeNode*, int> rows_;
};

}  // namespace quillgate
