/*
 * Shows a DriveTree to Qt as a one-column tree with drives at the top and folders read lazily.
 * Each index carries a pointer to its TreeNode. A folder not yet read holds a placeholder: it
 * reports children but no rows, until fetchMore reads its entries and inserts them. The view
 * hit-tests the check box itself on press and release, has DriveTree toggle the node, then has the
 * model announce the new check states for the subtree and its ancestors. Exclude rules shared with
 * the view grey, strike out and tip excluded folders, and the context menu adds or removes a
 * folder's own rule, after which the model refreshes every row's look.
 */
#include "compressor_ui/tree_view1.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>

#include "compressor/quobran_settings.h"

namespace compressor::ui {

namespace {

constexpr int kIconSize = 16;
const QColor kSilver(192, 192, 192);
const QColor kExcludedText(110, 110, 110);

// Data() is dereferenced as the folder path by ExcludingRule and FolderMenu, so the null check
// must stay ahead of any use of it.
bool IsFolderNode(const TreeNode& node) {
  return !node.IsPlaceholder() && node.Data() != nullptr &&
         (node.Kind() == kKindFolder || node.Kind() == kKindCompressingDrive || node.Kind() == kKindPlainDrive);
}

QString ToQString(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }

// A placeholder is never a row: it only gives its folder the expand button (hasChildren).
size_t RowsOf(const TreeNode& node) { return node.HasPlaceholder() ? 0 : node.ChildCount(); }

}  // namespace

DriveTreeModel::DriveTreeModel(DriveTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
  QStyle* style = QApplication::style();
  const QIcon drive = style->standardIcon(QStyle::SP_DriveHDIcon);
  // A drive that cannot compress shows greyed out.
  icons_[kKindPlainDrive] = QIcon(drive.pixmap(kIconSize, kIconSize, QIcon::Disabled));
  icons_[kKindCompressingDrive] = QIcon(drive.pixmap(kIconSize, kIconSize));
  icons_[kKindFolder] = QIcon(style->standardIcon(QStyle::SP_DirIcon).pixmap(kIconSize, kIconSize));
  icons_[kKindFile] = QIcon(style->standardIcon(QStyle::SP_FileIcon).pixmap(kIconSize, kIconSize));
}

void DriveTreeModel::SetExcludeRules(const engine::ExcludeRules* rules) {
  exclude_rules_ = rules;
  // With no drives there is no row whose look could change, so no layout signal is sent.
  if (tree_.DriveCount() == 0) return;
  // The look of any row may change: the view asks again for what it shows.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

// Files and placeholders are never reported as excluded, and with no rules set nothing is.
std::optional<std::string> DriveTreeModel::ExcludingRule(const TreeNode& node) const {
  if (exclude_rules_ == nullptr || !IsFolderNode(node)) return std::nullopt;
  return exclude_rules_->Match(*node.Data());
}

const QIcon& DriveTreeModel::KindIcon(int kind) const { return icons_[static_cast<size_t>(kind)]; }

// The invalid root index gives null, which every caller reads as the drive list.
TreeNode* DriveTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex DriveTreeModel::IndexOf(const TreeNode& node) const {
  return createIndex(static_cast<int>(node.Row()), 0, &node);
}

void DriveTreeModel::Rebuild() {
  beginResetModel();
  tree_.Clear();
  tree_.FillDriveTree();
  endResetModel();
}

// A folder still holding its placeholder has zero rows, so index(0, 0, folder) stays invalid until
// fetchMore has run.
QModelIndex DriveTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column != 0) return {};
  const TreeNode* parent_node = NodeOf(parent);
  const size_t count = parent_node != nullptr ? RowsOf(*parent_node) : tree_.DriveCount();
  if (static_cast<size_t>(row) >= count) return {};
  const size_t at = static_cast<size_t>(row);
  return IndexOf(parent_node != nullptr ? parent_node->Child(at) : tree_.Drive(at));
}

QModelIndex DriveTreeModel::parent(const QModelIndex& child) const {
  const TreeNode* node = NodeOf(child);
  if (node == nullptr || node->Parent() == nullptr) return {};
  return IndexOf(*node->Parent());
}

int DriveTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  const TreeNode* node = NodeOf(parent);
  return static_cast<int>(node != nullptr ? RowsOf(*node) : tree_.DriveCount());
}

int DriveTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool DriveTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return false;
  const TreeNode* node = NodeOf(parent);
  // Unlike rowCount this counts the placeholder, so an unread folder gets an expand button while
  // it has no rows; expanding it leads the view to canFetchMore and fetchMore.
  return node != nullptr ? node->ChildCount() > 0 : tree_.DriveCount() > 0;
}

QVariant DriveTreeModel::data(const QModelIndex& index, int role) const {
  const TreeNode* node = NodeOf(index);
  if (node == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return ToQString(node->Text());
    case Qt::DecorationRole:
      // Kinds outside 0..kKindFile get no icon, which keeps KindIcon's lookup inside icons_.
      if (node->IsPlaceholder() || node->Kind() < 0 || node->Kind() > kKindFile) return {};
      return KindIcon(node->Kind());
    case Qt::CheckStateRole:
      if (node->IsPlaceholder()) return {};
      // Any state other than these three gives no value, so the delegate finds no check indicator
      // and clicks never count as box hits.
      switch (node->State()) {
        case kStateUnchecked:
          return Qt::Unchecked;
        case kStateChecked:
          return Qt::Checked;
        case kStatePartlyChecked:
          return Qt::PartiallyChecked;
        default:
          return {};  // no box
      }
    case Qt::ForegroundRole:
      // Foreground, font and tooltip each run Match again, once per role the view asks for.
      if (ExcludingRule(*node)) return QBrush(kExcludedText);
      return {};
    case Qt::FontRole:
      if (ExcludingRule(*node)) {
        QFont font;
        font.setStrikeOut(true);
        return font;
      }
      return {};
    case Qt::ToolTipRole:
      if (const auto rule = ExcludingRule(*node)) return QStringLiteral("Never touched (") + ToQString(*rule) + ")";
      return {};
    default:
      return {};
  }
}

Qt::ItemFlags DriveTreeModel::flags(const QModelIndex& index) const {
  const TreeNode* node = NodeOf(index);
  if (node == nullptr) return Qt::NoItemFlags;
  // Not user-checkable: the view decides what a click on the box does.
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A file cannot have children, so the view never asks hasChildren for it or draws an expand
  // button.
  if (node->Kind() == kKindFile) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

// RemovePlaceholder in fetchMore makes this false afterwards, so each folder is read once.
bool DriveTreeModel::canFetchMore(const QModelIndex& parent) const {
  const TreeNode* node = NodeOf(parent);
  return node != nullptr && node->HasPlaceholder();
}

void DriveTreeModel::fetchMore(const QModelIndex& parent) {
  TreeNode* node = NodeOf(parent);
  if (node == nullptr || !node->HasPlaceholder()) return;
  // The view asks from inside its layout, where it can take inserted rows but not removed ones:
  // the hidden placeholder goes without a word.
  auto entries = tree_.ReadEntries(*node);
  tree_.RemovePlaceholder(*node);
  // For an empty folder hasChildren is now false, but the button drawn before stays until the
  // queued layout signal, sent after the current layout returns, makes the view ask again.
  if (entries.empty()) {
    // The expand button goes with the next layout.
    QMetaObject::invokeMethod(
        this,
        [this] {
          emit layoutAboutToBeChanged();
          emit layoutChanged();
        },
        Qt::QueuedConnection);
    return;
  }
  // Three entries give rows 0 to 2. Adopting them between begin and end lets the view see the rows
  // only once they exist.
  beginInsertRows(parent, 0, static_cast<int>(entries.size()) - 1);
  tree_.AdoptEntries(*node, std::move(entries));
  endInsertRows();
}

// One dataChanged covers all rows of a parent, then the recursion visits each loaded child; nodes
// still holding a placeholder have no rows and end it.
void DriveTreeModel::AnnounceSubtree(const TreeNode& node) {
  const size_t rows = RowsOf(node);
  if (rows == 0) return;
  const QModelIndex parent = IndexOf(node);
  emit dataChanged(index(0, 0, parent), index(static_cast<int>(rows) - 1, 0, parent), {Qt::CheckStateRole});
  for (size_t i = 0; i < rows; ++i) AnnounceSubtree(node.Child(i));
}

// After the subtree, the node itself and each ancestor up to its drive are announced, so their
// boxes are redrawn as well.
void DriveTreeModel::ChecksChanged(const TreeNode& node) {
  AnnounceSubtree(node);
  for (const TreeNode* at = &node; at != nullptr; at = at->Parent()) {
    const QModelIndex changed = IndexOf(*at);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
  }
}

// An item without a box gives an empty check-indicator rect, which contains no point, so HitsBox
// fails on it.
QRect BoxDelegate::ElementRect(QStyle::SubElement element, const QStyleOptionViewItem& option,
                               const QModelIndex& index, const QWidget* widget) const {
  QStyleOptionViewItem item(option);
  initStyleOption(&item, index);
  if (element == QStyle::SE_ItemViewItemCheckIndicator && !(item.features & QStyleOptionViewItem::HasCheckIndicator)) {
    return {};
  }
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  return style->subElementRect(element, &item, widget);
}

TreeView1::TreeView1(DriveTree& tree, QWidget* parent)
    : QTreeView(parent), model_(new DriveTreeModel(tree, this)), delegate_(new BoxDelegate(this)) {
  setObjectName("TreeView1");
  setModel(model_);
  setItemDelegate(delegate_);
  setHeaderHidden(true);
  setIndentation(19);
  setIconSize(QSize(kIconSize, kIconSize));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setSortingEnabled(false);  // the tree keeps its own order
  setMouseTracking(true);    // hot tracking
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setCursor(Qt::PointingHandCursor);
  setCursor(Qt::PointingHandCursor);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, kSilver);
  colours.setColor(QPalette::Window, kSilver);
  // The selection stays visible when the tree loses the focus.
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  }
  setPalette(colours);
  setAutoFillBackground(true);
  setGeometry(8, 7, 281, 302);
}

void TreeView1::FollowClientHeight(int client_height) {
  // The height follows the client area's growth from kDesignedClientHeight: a client 40 pixels
  // taller than designed gives a height of 342.
  setGeometry(8, 7, 281, 302 + client_height - kDesignedClientHeight);
}

QRect TreeView1::BoxRect(const QModelIndex& index) const {
  return ElementRect(index, QStyle::SE_ItemViewItemCheckIndicator);
}

// The option is the one the view paints with, placed at the item's visual rect, so the rect found
// matches where the box is drawn.
QRect TreeView1::ElementRect(const QModelIndex& index, QStyle::SubElement element) const {
  if (!index.isValid()) return {};
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  return delegate_->ElementRect(element, option, index, this);
}

bool TreeView1::HitsBox(const QPoint& position, QModelIndex& index) const {
  index = indexAt(position);
  return index.isValid() && BoxRect(index).contains(position);
}

void TreeView1::mousePressEvent(QMouseEvent* event) {
  QModelIndex index;
  // A persistent index keeps pointing at the same item if rows are inserted, by fetchMore for
  // instance, before the release.
  pressed_box_ = event->button() == Qt::LeftButton && HitsBox(event->position().toPoint(), index)
                     ? QPersistentModelIndex(index)
                     : QPersistentModelIndex();
  QTreeView::mousePressEvent(event);
}

void TreeView1::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  // The press is copied and cleared before any check, so every early return still leaves no press
  // behind.
  const QPersistentModelIndex pressed = pressed_box_;
  pressed_box_ = QPersistentModelIndex();
  QModelIndex index;
  // A click counts only when press and release are both left-button hits on the box of the same
  // item; releasing elsewhere does nothing.
  if (event->button() != Qt::LeftButton || !pressed.isValid() || !HitsBox(event->position().toPoint(), index) ||
      index != pressed) {
    return;
  }
  TreeNode* node = model_->NodeOf(index);
  // A node in kStateNone shows no box, so nothing is toggled.
  if (node == nullptr || node->State() == kStateNone) return;
  // boxClicked goes out before the toggle and checksChanged after the model has announced the new
  // states.
  emit boxClicked();
  DriveTree::ToggleNodeBox(*node);
  model_->ChecksChanged(*node);
  emit checksChanged();
}

}  // namespace compressor::ui

namespace compressor::ui {

void TreeView1::SetExcludeRules(engine::ExcludeRules* rules) {
  exclude_rules_ = rules;
  // The model gets the same rules read-only for display, while the view keeps them for menu edits.
  model_->SetExcludeRules(rules);
}

std::unique_ptr<QMenu> TreeView1::FolderMenu(const QModelIndex& index) {
  const TreeNode* node = model_->NodeOf(index);
  // No menu is given for files, placeholders, unset rules or a click beside any row.
  if (exclude_rules_ == nullptr || node == nullptr || !IsFolderNode(*node)) return nullptr;
  // The path is copied and captured by value, so the actions never read the node again.
  const std::string folder = *node->Data();
  // Owned by the caller alone: a parent would delete it a second time.
  auto menu = std::make_unique<QMenu>();
  const auto rule = model_->ExcludingRule(*node);
  if (!rule) {
    QAction* exclude = menu->addAction(QStringLiteral("Never touch this folder"));
    connect(exclude, &QAction::triggered, this, [this, folder] {
      std::string error;
      // A path from the tree is always a well-formed folder rule; only a full list refuses it.
      if (exclude_rules_->Add(folder, error)) ExcludeRulesEdited();
    });
  } else {
    QAction* include = menu->addAction(QStringLiteral("Touch this folder again"));
    // Removing is offered only when the matching rule is the folder's own normalized rule. If a
    // pattern such as "node_modules" or a rule for a folder above matches, the action is disabled.
    if (exclude_rules_->Contains(folder) && *rule == engine::NormalizedExcludeRule(folder)) {
      connect(include, &QAction::triggered, this, [this, folder] {
        if (exclude_rules_->Remove(folder)) ExcludeRulesEdited();
      });
    } else {
      // Another rule (a pattern, or a folder above) excludes it: removing none of its own helps.
      include->setEnabled(false);
      include->setToolTip(QStringLiteral("Excluded by ") + ToQString(*rule));
    }
  }
  return menu;
}

void TreeView1::contextMenuEvent(QContextMenuEvent* event) {
  const std::unique_ptr<QMenu> menu = FolderMenu(indexAt(event->pos()));
  // exec blocks until the menu closes, so a triggered action runs before the menu is destroyed on
  // return.
  if (menu) menu->exec(event->globalPos());
}

void TreeView1::ExcludeRulesEdited() {
  // The rules were changed in place, so handing over the same pointer is what makes the model
  // refresh every row's look.
  model_->SetExcludeRules(exclude_rules_);
  emit excludeRulesChanged();
}

}  // namespace compressor::ui
