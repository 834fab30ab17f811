/*
 * Offers the engine a flat selection of folders in place of the drive tree: each folder added
 * becomes one childless, checked folder node at level 1 whose data is its resolved path, and
 * NodesInTreeOrder hands the nodes out in the order they were added.
 */
#include "compressor/checked_folders.h"

#include "platform/program_directory.h"

namespace compressor {

class CheckedFolders::Node final : public engine::CheckTreeNode {
 public:
  explicit Node(std::string path) : path_(std::move(path)) {}
  int Level() const override { return 1; }
  int Kind() const override { return kKindFolder; }
  int State() const override { return kStateChecked; }
  std::vector<const CheckTreeNode*> Children() const override { return {}; }
  const std::string* Data() const override { return &path_; }

 private:
  std::string path_;
};

CheckedFolders::CheckedFolders() = default;
CheckedFolders::~CheckedFolders() = default;

bool CheckedFolders::Add(const std::string& folder) {
  // The engine refuses links anywhere in a path, so the folder is taken by its real path.
  std::string path = platform::ResolveFolder(folder);
  // An empty result means the folder could not be resolved, and nothing is added.
  if (path.empty()) return false;
  nodes_.push_back(std::make_unique<Node>(path));
  return true;
}

std::vector<const engine::CheckTreeNode*> CheckedFolders::NodesInTreeOrder() const {
  std::vector<const engine::CheckTreeNode*> order;
  for (const auto& node : nodes_) order.push_back(node.get());
  return order;
}

}  // namespace compressor
