#pragma once
#include <QAbstractItemModel>
#include <QIcon>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "compressor/drive_tree.h"
#include "engine/exclude_rules.h"

namespace compressor::ui {

// Shows a DriveTree. A folder whose entries are unread has no rows but children (its placeholder,
// which is never a row); the view reads them when it first opens the folder (fetchMore).
class DriveTreeModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit DriveTreeModel(DriveTree& tree, QObject* parent = nullptr);

  DriveTree& Tree() const { return tree_; }
  TreeNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TreeNode& node) const;
  // Refresh: the tree is cleared and filled again from the drives.
  void Rebuild();
  // Announces the new check states of the node, its read descendants and its ancestors.
  void ChecksChanged(const TreeNode& node);
  // The image of each kind (drive without compression, compressing drive, folder, file).
  const QIcon& KindIcon(int kind) const;
  // Folders the rules exclude are drawn grey and struck through; the rules outlive the model.
  void SetExcludeRules(const engine::ExcludeRules* rules);
  // The rule that keeps the walk out of the node's folder, if any.
  std::optional<std::string> ExcludingRule(const TreeNode& node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  void AnnounceSubtree(const TreeNode& node);

  DriveTree& tree_;
  std::array<QIcon, 4> icons_;
  const engine::ExcludeRules* exclude_rules_ = nullptr;
};

// Where the parts of a row (box, image, text) are, as the delegate paints them.
class BoxDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QRect ElementRect(QStyle::SubElement element, const QStyleOptionViewItem& option, const QModelIndex& index,
                    const QWidget* widget) const;
};

// The drive and folder tree of the main window: read-only, a silver background, a hand cursor,
// check boxes in three states. A click on a node's box toggles it and keeps the ancestors in
// step; a click on its text or image only selects it.
class TreeView1 final : public QTreeView {
  Q_OBJECT

 public:
  TreeView1(DriveTree& tree, QWidget* parent = nullptr);

  DriveTreeModel& Model() { return *model_; }
  // The node's box in viewport coordinates; empty for a node without one.
  QRect BoxRect(const QModelIndex& index) const;
  // A part of the node's row (SE_ItemViewItemCheckIndicator, ...Decoration, ...Text), in viewport
  // coordinates.
  QRect ElementRect(const QModelIndex& index, QStyle::SubElement element) const;
  // The tree is anchored to the window's left, top and bottom edges.
  void FollowClientHeight(int client_height);
  // The rules the folder menu edits; they outlive the view. Without them there is no menu.
  void SetExcludeRules(engine::ExcludeRules* rules);
  // The context menu of a folder or drive node: "Never touch this folder", or "Touch this folder
  // again" where its own rule excludes it (disabled where another rule does). Null elsewhere.
  std::unique_ptr<QMenu> FolderMenu(const QModelIndex& index);

 signals:
  // A box was hit, before its state changes: the click's sound.
  void boxClicked();
  // After the states changed: the disk sizes are recomputed.
  void checksChanged();
  // A folder was excluded or taken in again from the menu; the rules hold the change.
  void excludeRulesChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ExcludeRulesEdited();

  bool HitsBox(const QPoint& position, QModelIndex& index) const;

  DriveTreeModel* model_;   // children of the view, so they outlive it
  BoxDelegate* delegate_;
  QPersistentModelIndex pressed_box_;
  engine::ExcludeRules* exclude_rules_ = nullptr;
};

}  // namespace compressor::ui
