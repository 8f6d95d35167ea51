/*
 * Answers an item view's questions about a FileTree straight from its nodes. Going down, index()
 * picks a child by position from its parent's list; going up, parent() needs the parent's own row,
 * which IndexRows has stored in rows_ beforehand. The constructor fills that map, and a change of
 * shape must run between TreeReplacing and TreeReplaced, which empty and refill it.
 */
#include "ui/file_tree_model.h"

namespace quillgate {

TFileTreeModel::TFileTreeModel(FileTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
  IndexRows(tree_.roots);
}

void TFileTreeModel::TreeReplacing() {
  beginResetModel();
  // From here until the refill, IndexOf finds no node of the old tree and returns an invalid
  // index.
  rows_.clear();
}

void TFileTreeModel::TreeReplaced() {
  // The rows must be in place before endResetModel, because views query the model again on that
  // signal.
  IndexRows(tree_.roots);
  endResetModel();
}

void TFileTreeModel::IndexRows(const std::vector<std::unique_ptr<FileTreeNode>>& nodes) {
  // Iterative, so that no folder depth can exhaust the stack.
  std::vector<const std::vector<std::unique_ptr<FileTreeNode>>*> pending{&nodes};
  while (!pending.empty()) {
    const auto* list = pending.back();
    pending.pop_back();
    for (std::size_t row = 0; row < list->size(); ++row) {
      const FileTreeNode* node = (*list)[row].get();
      // Rows count within one sibling list: with roots A and B, and C inside B, this stores A 0, B
      // 1, C 0.
      rows_[node] = static_cast<int>(row);
      if (!node->children.empty()) pending.push_back(&node->children);
    }
  }
}

FileTreeNode* TFileTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<FileTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TFileTreeModel::IndexOf(const FileTreeNode* node) const {
  if (node == nullptr) return {};
  const auto found = rows_.find(node);
  if (found == rows_.end()) return {};
  return createIndex(found->second, 0, const_cast<FileTreeNode*>(node));
}

const std::vector<std::unique_ptr<FileTreeNode>>& TFileTreeModel::ChildrenOf(
    const QModelIndex& parent) const {
  if (const FileTreeNode* node = NodeOf(parent)) return node->children;
  // An invalid index stands for the invisible root above the top-level nodes.
  return tree_.roots;
}

QModelIndex TFileTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const auto& children = ChildrenOf(parent);
  if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= children.size()) return {};
  return createIndex(row, 0, children[row].get());
}

QModelIndex TFileTreeModel::parent(const QModelIndex& child) const {
  const FileTreeNode* node = NodeOf(child);
  // A null parent becomes an invalid index, which Qt reads as top level.
  return node == nullptr ? QModelIndex() : IndexOf(node->parent);
}

int TFileTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(ChildrenOf(parent).size());
}

int TFileTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TFileTreeModel::hasChildren(const QModelIndex& parent) const {
  return !ChildrenOf(parent).empty();
}

QVariant TFileTreeModel::data(const QModelIndex& index, int role) const {
  const FileTreeNode* node = NodeOf(index);
  if (node == nullptr) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromLocal8Bit(node->Text);
  return {};
}

bool TFileTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  FileTreeNode* node = NodeOf(index);
  if (node == nullptr || role != Qt::EditRole) return false;
  node->Text = value.toString().toLocal8Bit().toStdString();
  // Only the text changed, so rows_ still holds.
  emit dataChanged(index, index);
  return true;
}

Qt::ItemFlags TFileTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

}  // namespace quillgate
