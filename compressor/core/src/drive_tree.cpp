/*
 * Builds and keeps the checkbox tree of drives, folders and files from which the folders to
 * compress are chosen. FillDriveTree makes one root per drive. A drive that compresses gets a
 * path, a checked state and a placeholder child, and is expanded at once through
 * TreeView1Expanding. That method reads the folder, drops the placeholder and adopts the sorted
 * entries; each subfolder again carries a placeholder, so it is read only when first expanded.
 * ToggleNodeBox flips a subtree and recomputes its ancestors, and UpdateDiskSizes sums the space
 * of checked drives, counting each file system id once.
 */
#include "compressor/drive_tree.h"

#include <algorithm>
#include <functional>
#include <set>

#include "compressor/mebibytes.h"
#include "platform/attribute_record.h"
#include "platform/directory_reader.h"
#include "shared/ascii_case.h"

namespace compressor {

namespace {

// A placeholder has no path, so ReadEntries returns nothing for it, and ToggleNodeBox refuses it.
std::unique_ptr<TreeNode> MakePlaceholder(int level) {
  return std::make_unique<TreeNode>(PlaceholderText, std::nullopt, kKindPlainDrive, kStateNone, level);
}

// For example, root "/mnt/a", file system "ext4", serial 1234 and 512-byte sectors give "/mnt/a
// [ext4], 1234, Sector: 512 Bytes"; a drive that does not compress shows the skip notice instead
// of serial and sector size.
std::string DriveText(const platform::DriveInfo& drive) {
  if (!drive.compresses) return drive.root_path + " [" + drive.file_system + "], Skiped because not NTFS";
  return drive.root_path + " [" + drive.file_system + "], " + std::to_string(drive.serial) +
         ", Sector: " + std::to_string(drive.bytes_per_sector) + " Bytes";
}

}  // namespace

// Returns non-owning pointers for the engine's CheckTreeNode view; children_ keeps ownership, and
// expanding or removing a placeholder changes the vector these pointers were read from.
std::vector<const engine::CheckTreeNode*> TreeNode::Children() const {
  std::vector<const CheckTreeNode*> children;
  children.reserve(children_.size());
  for (const auto& child : children_) children.push_back(child.get());
  return children;
}

// Depth-first preorder, with each node before its descendants and roots in roots_ order. Root A
// with children B and C, where B has child D, gives A, B, D, C; placeholders are listed too.
std::vector<const engine::CheckTreeNode*> DriveTree::NodesInTreeOrder() const {
  std::vector<const engine::CheckTreeNode*> order;
  std::function<void(const TreeNode&)> visit = [&](const TreeNode& node) {
    order.push_back(&node);
    for (size_t i = 0; i < node.ChildCount(); ++i) visit(node.Child(i));
  };
  for (const auto& drive : roots_) visit(*drive);
  return order;
}

// Every pointer handed out by Children or NodesInTreeOrder dangles after this.
void DriveTree::Clear() {
  roots_.clear();
  file_system_ids_.clear();
}

void DriveTree::FillDriveTree() {
  for (const platform::DriveInfo& drive : drives_.Drives()) {
    auto node = drive.compresses
                    ? std::make_unique<TreeNode>(DriveText(drive), drive.root_path, kKindCompressingDrive, kStateChecked, 0)
                    : std::make_unique<TreeNode>(DriveText(drive), std::nullopt, kKindPlainDrive, kStateNone, 0);
    // The row is the index the node is about to take; SortChildren renumbers after the final sort.
    node->row_ = roots_.size();
    roots_.push_back(std::move(node));
    if (!drive.compresses) continue;
    // Only compressing drives are recorded, and UpdateDiskSizes uses this map to count a shared
    // file system once.
    file_system_ids_[drive.root_path] = drive.file_system_id;
    TreeNode& added = *roots_.back();
    // The placeholder lets the HasPlaceholder guard in TreeView1Expanding pass, so the call below
    // replaces it with the drive's top-level entries.
    auto placeholder = MakePlaceholder(1);
    placeholder->parent_ = &added;
    added.children_.push_back(std::move(placeholder));
    TreeView1Expanding(added);
  }
  // The root entries are sorted as they are read; drives compare equal and keep path order.
  SortChildren(roots_);
}

void DriveTree::TreeView1Expanding(TreeNode& node) {
  // Once the placeholder is gone, later expansions do nothing and the folder is not read again.
  if (!node.HasPlaceholder()) return;
  // The folder is read before the placeholder is removed. If it cannot be read, the node still
  // loses its placeholder and stays empty without a retry.
  auto entries = ReadEntries(node);
  RemovePlaceholder(node);
  AdoptEntries(node, std::move(entries));
}

std::vector<std::unique_ptr<TreeNode>> DriveTree::ReadEntries(const TreeNode& node) const {
  std::vector<std::unique_ptr<TreeNode>> entries;
  if (!node.data_) return entries;
  const std::string& folder = *node.data_;
  platform::DirectoryReader reader;
  if (!reader.Open(folder)) return entries;
  platform::DirEntry entry;
  const int level = node.level_ + 1;
  while (reader.Next(entry)) {
    // Also drops "." and "..".
    if (entry.name.empty() || entry.name[0] == '.') continue;
    if (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
      // Folder paths built here end with "/", so a directory "docs" under "/mnt/a/" gets
      // "/mnt/a/docs/". Each new entry takes its parent's state, so expanding a checked folder
      // shows checked children.
      auto child = std::make_unique<TreeNode>(entry.name, folder + entry.name + "/", kKindFolder, node.state_, level);
      auto placeholder = MakePlaceholder(level + 1);
      placeholder->parent_ = child.get();
      child->children_.push_back(std::move(placeholder));
      entries.push_back(std::move(child));
    } else {
      entries.push_back(std::make_unique<TreeNode>(entry.name, folder + entry.name, kKindFile, node.state_, level));
    }
  }
  SortChildren(entries);
  return entries;
}

void DriveTree::RemovePlaceholder(TreeNode& node) {
  // Removes the last child, the only position placeholders are pushed to in FillDriveTree and
  // ReadEntries, where the placeholder is the sole child.
  if (node.HasPlaceholder()) node.children_.pop_back();
}

void DriveTree::AdoptEntries(TreeNode& node, std::vector<std::unique_ptr<TreeNode>> entries) {
  for (auto& entry : entries) {
    entry->parent_ = &node;
    node.children_.push_back(std::move(entry));
  }
  // The whole child list is sorted and renumbered again, so row_ stays equal to the index even if
  // the node already held entries.
  SortChildren(node.children_);
}

// Returns 0 when either kind is below kKindFolder, so drives keep their read order. Otherwise the
// lower kind value comes first, then ASCII case-insensitive names, so files "readme" and "Data"
// order as "DATA" before "README".
int DriveTree::TreeView1Compare(const TreeNode& a, const TreeNode& b) {
  if (a.Kind() < kKindFolder || b.Kind() < kKindFolder) return 0;
  if (a.Kind() != b.Kind()) return a.Kind() < b.Kind() ? -1 : 1;
  return shared::AsciiUpper(a.Text()).compare(shared::AsciiUpper(b.Text()));
}

void DriveTree::SortChildren(std::vector<std::unique_ptr<TreeNode>>& children) {
  // Stable, so names that compare equal keep the order in which they were read.
  std::stable_sort(children.begin(), children.end(),
                   [](const auto& a, const auto& b) { return TreeView1Compare(*a, *b) < 0; });
  Renumber(children);
}

void DriveTree::Renumber(std::vector<std::unique_ptr<TreeNode>>& children) {
  for (size_t i = 0; i < children.size(); ++i) children[i]->row_ = i;
}

// Placeholders are included, so entries read later inherit the new state.
void DriveTree::SetNodeStateRecursive(TreeNode& node, int state) {
  node.state_ = state;
  for (auto& child : node.children_) SetNodeStateRecursive(*child, state);
}

// Counts child states in order and stops with partly checked as soon as a partly checked child, or
// both a checked and an unchecked child, has been seen. Each child is recursed into after it is
// counted. Otherwise the node becomes checked or unchecked by whichever count is nonzero, and
// keeps its state when neither is.
void DriveTree::UpdateNodeState(TreeNode& node) {
  int unchecked = 0;
  int checked = 0;
  int partly = 0;
  for (auto& child : node.children_) {
    if (child->state_ == kStateUnchecked) ++unchecked;
    if (child->state_ == kStateChecked) ++checked;
    if (child->state_ == kStatePartlyChecked) ++partly;
    if (partly > 0 || (unchecked > 0 && checked > 0)) {
      node.state_ = kStatePartlyChecked;
      return;
    }
    UpdateNodeState(*child);
  }
  if (unchecked > 0) node.state_ = kStateUnchecked;
  if (checked > 0) node.state_ = kStateChecked;
}

bool DriveTree::ToggleNodeBox(TreeNode& node) {
  // Non-compressing drives (kStateNone) and placeholders cannot be toggled, and false tells the
  // caller nothing changed.
  if (node.state_ == kStateNone || node.IsPlaceholder()) return false;
  // A checked box becomes unchecked; any other state, such as partly checked, becomes checked
  // throughout the subtree.
  SetNodeStateRecursive(node, node.state_ == kStateChecked ? kStateUnchecked : kStateChecked);
  // Ancestors are recomputed from the nearest upward, so each one sees its children already
  // updated.
  for (TreeNode* ancestor = node.parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
    UpdateNodeState(*ancestor);
  }
  return true;
}

DiskSizes DriveTree::UpdateDiskSizes() const {
  DiskSizes sizes;
  std::set<uint64_t> counted;
  for (const auto& drive : roots_) {
    // Drives without a path, and states at or below kStateUnchecked, are skipped.
    if (!drive->data_ || drive->state_ <= kStateUnchecked) continue;
    const auto id = file_system_ids_.find(*drive->data_);
    // Two roots on the same file system id, such as two mount points of one disk, are counted
    // once.
    if (id != file_system_ids_.end() && counted.count(id->second) != 0) continue;
    platform::DriveSpace space;
    if (!drives_.Space(*drive->data_, space)) continue;
    // The id is recorded only after Space succeeds, so a failed query still lets another root with
    // the same id be counted.
    if (id != file_system_ids_.end()) counted.insert(id->second);
    // Bytes are cluster size times cluster count: 4096 × 262144 gives 1073741824.
    sizes.CheckedDisksSize += static_cast<int64_t>(space.bytes_per_cluster * space.total_clusters);
    sizes.CheckedDisksFree += static_cast<int64_t>(space.bytes_per_cluster * space.free_clusters);
  }
  // A zero total shows "Unknown", which happens when nothing is checked or every Space query
  // failed.
  sizes.Label1 = "Full Disk(s) Size: " + (sizes.CheckedDisksSize == 0 ? "Unknown" : Mebibytes(sizes.CheckedDisksSize));
  sizes.Label2 = "Free Disk(s) Size: " + (sizes.CheckedDisksFree == 0 ? "Unknown" : Mebibytes(sizes.CheckedDisksFree));
  return sizes;
}

}  // namespace compressor
