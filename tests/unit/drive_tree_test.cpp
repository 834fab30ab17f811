// The drive and folder tree over a drive table of our own and real folders.
#include "compressor/drive_tree.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_harness.h"
#include "fake_drive_table.h"
#include "temp_dir.h"

namespace {

using compressor::DriveTree;
using compressor::TreeNode;
using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int kNone = compressor::kStateNone;
constexpr int kUnchecked = compressor::kStateUnchecked;
constexpr int kChecked = compressor::kStateChecked;
constexpr int kPartly = compressor::kStatePartlyChecked;

using testing_support::FakeDriveTable;

// Collects the texts of a node's direct children in their stored order, so one expectation can
// check both which entries were listed and how they were sorted.
std::vector<std::string> Texts(const TreeNode& node) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < node.ChildCount(); ++i) texts.push_back(node.Child(i).Text());
  return texts;
}

// Returns the first direct child whose text matches exactly, case included, and throws when none
// does, so a missing entry fails the test instead of yielding a bad reference.
const TreeNode& Named(const TreeNode& parent, const std::string& text) {
  for (size_t i = 0; i < parent.ChildCount(); ++i) {
    if (parent.Child(i).Text() == text) return parent.Child(i);
  }
  throw std::runtime_error("no child " + text);
}
// Mutable overload for tests that toggle or expand a node: it reuses the const search and casts
// the constness back off, which holds because the caller passed a mutable parent.
TreeNode& Named(TreeNode& parent, const std::string& text) {
  return const_cast<TreeNode&>(Named(static_cast<const TreeNode&>(parent), text));
}

class DriveTreeTest : public ::testing::Test {
 protected:
  // The tree is built over table_, which is declared before tree_ and so is constructed first and
  // outlives it.
  DriveTreeTest() : tree_(table_) {}

  // A drive root holding two folders (one with a file and a folder inside), a file and a dot file.
  std::string MakeRoot(const TempDir& dir) {
    // MakeDirs creates the nested path in one call, so Alpha exists before note.txt is written
    // into it.
    MakeDirs(dir.path() + "Alpha/inner");
    WriteFile(dir.path() + "Alpha/note.txt", "x");
    MakeDirs(dir.path() + "beta");
    WriteFile(dir.path() + "file", "x");
    // The dot file lets each test check that names starting with a dot are left out of listings.
    WriteFile(dir.path() + ".hidden", "x");
    return dir.path();
  }

  // Tests add drives here before calling FillDriveTree, which reads the table when it runs.
  FakeDriveTable table_;
  DriveTree tree_;
};

TEST_F(DriveTreeTest, ACompressingDriveIsCheckedAndReadAnyOtherIsALineWithoutBox) {
  TempDir a;
  TempDir b;
  // Only the btrfs drive is expected to become a compressing drive; the third argument reappears
  // verbatim in its text below.
  table_.Add(MakeRoot(a), "btrfs", -1234567890);
  table_.Add(MakeRoot(b), "ext4");
  tree_.FillDriveTree();
  ASSERT_EQ(tree_.DriveCount(), 2u);

  const TreeNode& compressing = tree_.Drive(0);
  // The text joins the root, the file system in brackets, the third Add argument and a sector
  // size; TempDir roots end with a slash, as the child paths built by plain concatenation below
  // show.
  EXPECT_EQ(compressing.Text(), a.path() + " [btrfs], -1234567890, Sector: 512 Bytes");
  EXPECT_EQ(compressing.Kind(), compressor::kKindCompressingDrive);
  EXPECT_EQ(compressing.State(), kChecked);
  EXPECT_EQ(compressing.Level(), 0);
  ASSERT_NE(compressing.Data(), nullptr);
  EXPECT_EQ(*compressing.Data(), a.path());
  // A compressing drive's root is listed at fill time, so it holds real children rather than a
  // placeholder.
  EXPECT_FALSE(compressing.HasPlaceholder());
  // The dot file is absent and the two folders come before the file.
  EXPECT_EQ(Texts(compressing), (std::vector<std::string>{"Alpha", "beta", "file"}));

  const TreeNode& plain = tree_.Drive(1);
  EXPECT_EQ(plain.Text(), b.path() + " [ext4], Skiped because not NTFS");
  EXPECT_EQ(plain.Kind(), compressor::kKindPlainDrive);
  EXPECT_EQ(plain.State(), kNone);
  // With no data path and no children, nothing under a plain drive can be checked or walked.
  EXPECT_EQ(plain.Data(), nullptr);
  EXPECT_EQ(plain.ChildCount(), 0u);
}

TEST_F(DriveTreeTest, DrivesKeepTheTableOrderWhateverTheirTexts) {
  TempDir a;
  // These roots need not exist, since a plain drive is never listed.
  table_.Add("/z/", "ext4");
  table_.Add("/a/", "xfs");
  table_.Add(a.path(), "btrfs");
  tree_.FillDriveTree();
  ASSERT_EQ(tree_.DriveCount(), 3u);
  // Drives are not sorted: /z/ stays ahead of /a/ because the table lists it first.
  EXPECT_EQ(tree_.Drive(0).Text(), "/z/ [ext4], Skiped because not NTFS");
  EXPECT_EQ(tree_.Drive(1).Text(), "/a/ [xfs], Skiped because not NTFS");
  EXPECT_EQ(*tree_.Drive(2).Data(), a.path());
}

TEST_F(DriveTreeTest, EntriesCarryTheirPathsKindsAndTheParentsState) {
  TempDir a;
  table_.Add(MakeRoot(a), "btrfs");
  tree_.FillDriveTree();
  const TreeNode& drive = tree_.Drive(0);
  const TreeNode& alpha = Named(drive, "Alpha");
  EXPECT_EQ(*alpha.Data(), a.path() + "Alpha/");
  EXPECT_EQ(alpha.Kind(), compressor::kKindFolder);
  EXPECT_EQ(alpha.Level(), 1);
  // A child takes its parent's state when created, so a checked drive gives checked folders.
  EXPECT_EQ(alpha.State(), kChecked);
  ASSERT_TRUE(alpha.HasPlaceholder()) << "a folder is read only when opened";
  EXPECT_EQ(alpha.ChildCount(), 1u);
  // The placeholder carries no path and no box, so it can never be taken as a folder to walk.
  EXPECT_EQ(alpha.Child(0).Text(), compressor::PlaceholderText);
  EXPECT_EQ(alpha.Child(0).Data(), nullptr);
  EXPECT_EQ(alpha.Child(0).State(), kNone);

  const TreeNode& file = Named(drive, "file");
  EXPECT_EQ(*file.Data(), a.path() + "file");
  EXPECT_EQ(file.Kind(), compressor::kKindFile);
  EXPECT_EQ(file.ChildCount(), 0u);
}

TEST_F(DriveTreeTest, ALinkToAFolderIsShownButNeverOpened) {
  TempDir a;
  MakeDirs(a.path() + "real/inside");
  // The relative target resolves inside the drive root, so the link really points at a folder with
  // contents.
  ASSERT_EQ(symlink("real", (a.path() + "link").c_str()), 0);
  table_.Add(a.path(), "btrfs");
  tree_.FillDriveTree();
  const TreeNode& link = Named(tree_.Drive(0), "link");
  // The link is listed as a file, so expanding it can never follow it into the folder.
  EXPECT_EQ(link.Kind(), compressor::kKindFile);
  EXPECT_EQ(link.ChildCount(), 0u);
  EXPECT_EQ(*link.Data(), a.path() + "link");
}

TEST_F(DriveTreeTest, FoldersComeFirstNamesCompareWithoutCaseAndDotNamesAreNeverListed) {
  TempDir a;
  // The .git folder exists only to prove it is left out.
  for (const char* folder : {"zeta", "Mid", ".git", "alpha"}) MakeDirs(a.path() + folder);
  for (const char* file : {"b.txt", "A.txt", ".profile", "0first", "\xC3\xA4mlaut", "Zed"}) {
    WriteFile(a.path() + file, "x");
  }
  table_.Add(a.path(), "btrfs");
  tree_.FillDriveTree();
  // Folders come first, sorted without case (alpha, Mid, zeta), then files, where 0first precedes
  // letters and the last name sorts after Zed; .git and .profile are absent.
  EXPECT_EQ(Texts(tree_.Drive(0)), (std::vector<std::string>{"alpha", "Mid", "zeta", "0first", "A.txt", "b.txt",
                                                             "Zed", "\xC3\xA4mlaut"}));
}

TEST(DriveTreeCompareTest, OrderRule) {
  // Builds a detached node with the given kind and text, a path under /x/, a checked state and
  // level 1.
  const auto node = [](int kind, const std::string& text) {
    return std::make_unique<TreeNode>(text, std::string("/x/") + text, kind, kChecked, 1);
  };
  // Reduces the comparator's result to -1, 0 or 1, since only its sign is checked.
  const auto sign = [](int value) { return (value > 0) - (value < 0); };
  struct Case {
    int kind_a;
    const char* a;
    int kind_b;
    const char* b;
    int expected;
  };
  // Kind wins over name, names compare after upper-casing so '_' lands after 'B', and pairs of
  // drives or a drive against anything compare equal, keeping table order.
  const Case cases[] = {
      {compressor::kKindFolder, "zzz", compressor::kKindFile, "aaa", -1},  // folders before files
      {compressor::kKindFile, "aaa", compressor::kKindFolder, "zzz", 1},
      {compressor::kKindFile, "abc", compressor::kKindFile, "ABD", -1},
      {compressor::kKindFile, "Same", compressor::kKindFile, "sAME", 0},  // equal names are equal
      {compressor::kKindFolder, "a_b", compressor::kKindFolder, "aB", 1},  // upper-cased first: '_' after 'B'
      {compressor::kKindCompressingDrive, "/b/", compressor::kKindCompressingDrive, "/a/", 0},  // drives stay put
      {compressor::kKindPlainDrive, compressor::PlaceholderText, compressor::kKindFolder, "a", 0},
  };
  for (const Case& c : cases) {
    const auto a = node(c.kind_a, c.a);
    const auto b = node(c.kind_b, c.b);
    // Calls the static comparator directly; the streamed names identify a failing case.
    EXPECT_EQ(sign(DriveTree::TreeView1Compare(*a, *b)), c.expected) << c.a << " vs " << c.b;
  }
}

TEST_F(DriveTreeTest, AFolderIsReadOnceAtItsFirstOpening) {
  TempDir a;
  table_.Add(MakeRoot(a), "btrfs");
  tree_.FillDriveTree();
  TreeNode& alpha = Named(tree_.Drive(0), "Alpha");
  // The first expansion swaps the placeholder for a listing whose children sit at level 2 and
  // carry folder paths with a trailing slash.
  tree_.TreeView1Expanding(alpha);
  EXPECT_EQ(Texts(alpha), (std::vector<std::string>{"inner", "note.txt"}));
  EXPECT_EQ(Named(alpha, "inner").Level(), 2);
  EXPECT_EQ(*Named(alpha, "inner").Data(), a.path() + "Alpha/inner/");

  // A file created after the first expansion is not picked up, because the placeholder that
  // triggers a read is already gone.
  WriteFile(a.path() + "Alpha/later", "x");
  tree_.TreeView1Expanding(alpha);
  EXPECT_EQ(alpha.ChildCount(), 2u) << "kept until the tree is rebuilt";

  // A folder that cannot be listed loses its placeholder and gets nothing.
  TreeNode& beta = Named(tree_.Drive(0), "beta");
  // Beta is removed after the fill, so its placeholder is still present when expansion tries to
  // list it.
  std::filesystem::remove(a.path() + "beta");
  tree_.TreeView1Expanding(beta);
  EXPECT_EQ(beta.ChildCount(), 0u);
}

// The drive holds Alpha (opened: inner, note.txt), beta (not opened) and file.
class DriveTreeClickTest : public DriveTreeTest {
 protected:
  // Filling and then expanding Alpha gives Alpha real children, while inner and beta still hold
  // placeholders.
  void SetUp() override {
    table_.Add(MakeRoot(root_), "btrfs");
    // The vfat drive becomes Drive(1), a plain drive without a box.
    table_.Add("/plain/", "vfat");
    tree_.FillDriveTree();
    tree_.TreeView1Expanding(Alpha());
  }
  // Each accessor searches again by text, so it always returns the node currently in the tree.
  TreeNode& Drive() { return tree_.Drive(0); }
  TreeNode& Alpha() { return Named(Drive(), "Alpha"); }
  TreeNode& Beta() { return Named(Drive(), "beta"); }
  TreeNode& File() { return Named(Drive(), "file"); }

  TempDir root_;
};

TEST_F(DriveTreeClickTest, UncheckingACheckedFolderUnchecksItsSubtreeAndMakesTheDrivePartlyChecked) {
  // ToggleNodeBox reports true when the node has a box and its state was changed.
  ASSERT_TRUE(DriveTree::ToggleNodeBox(Alpha()));
  EXPECT_EQ(Alpha().State(), kUnchecked);
  EXPECT_EQ(Named(Alpha(), "inner").State(), kUnchecked);
  // The cascade reaches every descendant, including the placeholder under inner.
  EXPECT_EQ(Named(Named(Alpha(), "inner"), compressor::PlaceholderText).State(), kUnchecked);
  EXPECT_EQ(Named(Alpha(), "note.txt").State(), kUnchecked);
  // The drive becomes partly checked because beta and file are still checked.
  EXPECT_EQ(Drive().State(), kPartly);

  DriveTree::ToggleNodeBox(Beta());
  EXPECT_EQ(Drive().State(), kPartly) << "file is still checked";
  DriveTree::ToggleNodeBox(File());
  // Once Alpha, beta and file are all unchecked, the drive turns unchecked rather than partly.
  EXPECT_EQ(Drive().State(), kUnchecked) << "every child with a box is unchecked";
}

TEST_F(DriveTreeClickTest, ClickingAPartlyCheckedNodeChecksEverythingBelowIt) {
  // Unchecking note.txt leaves inner checked, which makes Alpha partly checked and the drive
  // partly checked in turn.
  DriveTree::ToggleNodeBox(Named(Alpha(), "note.txt"));
  ASSERT_EQ(Alpha().State(), kPartly);
  ASSERT_EQ(Drive().State(), kPartly);
  // A click on a partly checked node checks it, not unchecks it, and the cascade then recomputes
  // the drive as fully checked.
  DriveTree::ToggleNodeBox(Alpha());
  EXPECT_EQ(Alpha().State(), kChecked);
  EXPECT_EQ(Named(Alpha(), "note.txt").State(), kChecked);
  EXPECT_EQ(Named(Alpha(), "inner").State(), kChecked);
  EXPECT_EQ(Drive().State(), kChecked);

  DriveTree::ToggleNodeBox(File());
  // Unchecking file made the drive partly checked, so this click checks the drive and everything
  // beneath it.
  DriveTree::ToggleNodeBox(Drive());  // partly checked drive
  for (TreeNode* node : {&Drive(), &Alpha(), &Beta(), &File()}) EXPECT_EQ(node->State(), kChecked) << node->Text();
}

TEST_F(DriveTreeClickTest, AFolderOpenedLaterTakesTheStateItsBoxHasThen) {
  // Beta is unchecked before it is ever opened, and sub is created only after that.
  DriveTree::ToggleNodeBox(Beta());
  MakeDirs(root_.path() + "beta/sub");
  tree_.TreeView1Expanding(Beta());
  // The new child takes beta's state at expansion time.
  EXPECT_EQ(Named(Beta(), "sub").State(), kUnchecked);
  // Alpha and file keep the drive partly checked.
  EXPECT_EQ(Drive().State(), kPartly);
}

TEST_F(DriveTreeClickTest, ANodeWithoutBoxIgnoresTheClick) {
  TreeNode& plain = tree_.Drive(1);
  // A plain drive has no box, so the click returns false and leaves the state as it was.
  EXPECT_FALSE(DriveTree::ToggleNodeBox(plain));
  EXPECT_EQ(plain.State(), kNone);
}

TEST_F(DriveTreeClickTest, UpdateNodeStateLeavesANodeWithoutBoxedChildrenAlone) {
  TreeNode& inner = Named(Alpha(), "inner");  // only a placeholder, without a box
  // Inner's only child is the kNone placeholder, which gives UpdateNodeState no boxed child to
  // derive a state from.
  inner.SetState(kPartly);
  DriveTree::UpdateNodeState(inner);
  EXPECT_EQ(inner.State(), kPartly);
}

class DiskSizesTest : public ::testing::Test {
 protected:
  DiskSizesTest() : tree_(table_) {}

  // Ids mark mounts of one file system: drives sharing an id count once, and the spaces entry
  // keyed by root supplies the drive's answer.
  void AddDrive(const std::string& root, const std::string& file_system, platform::DriveSpace space, uint64_t id = 0) {
    table_.Add(root, file_system, 1, id);
    table_.spaces[root] = space;
  }

  FakeDriveTable table_;
  DriveTree tree_;
  // Roots that exist and are empty.
  TempDir a_;
  TempDir b_;
  TempDir c_;
};

TEST_F(DiskSizesTest, OnlyCheckedCompressingDrivesCountEachFileSystemOnce) {
  // Per the test's own figures, 4096 times 1024 gives 4 MiB full and 4096 times 256 gives 1 MiB
  // free, so the first field multiplies the other two.
  AddDrive(a_.path(), "btrfs", {4096, 256, 1024});        // 4 MiB, 1 MiB free
  AddDrive("/plain/", "ext4", {4096, 1 << 20, 1 << 20});  // never counts
  AddDrive(b_.path(), "btrfs", {4096, 256, 1024}, 99);    // one file system mounted twice
  AddDrive(c_.path(), "btrfs", {4096, 256, 1024}, 99);
  tree_.FillDriveTree();
  compressor::DiskSizes sizes = tree_.UpdateDiskSizes();
  // a counts 4 MiB and b counts 4 MiB, while c repeats b's id 99 and the ext4 drive never counts,
  // giving 8 MiB full and 2 MiB free.
  EXPECT_EQ(sizes.CheckedDisksSize, 8 << 20);
  EXPECT_EQ(sizes.CheckedDisksFree, 2 << 20);
  EXPECT_EQ(sizes.Label1, "Full Disk(s) Size: 8 Mebibytes");
  EXPECT_EQ(sizes.Label2, "Free Disk(s) Size: 2 Mebibytes");

  // Drive(2) is b; c still carries id 99 and stays checked, so the file system keeps counting.
  DriveTree::ToggleNodeBox(tree_.Drive(2));
  sizes = tree_.UpdateDiskSizes();
  EXPECT_EQ(sizes.CheckedDisksSize, 8 << 20) << "the other mount of the file system still counts";
  DriveTree::ToggleNodeBox(tree_.Drive(0));
  DriveTree::ToggleNodeBox(tree_.Drive(3));
  sizes = tree_.UpdateDiskSizes();
  // With no checked compressing drive, nothing is counted and both labels read Unknown.
  EXPECT_EQ(sizes.Label1, "Full Disk(s) Size: Unknown");
  EXPECT_EQ(sizes.Label2, "Free Disk(s) Size: Unknown");
}

TEST_F(DiskSizesTest, TextsOfSmallAndUnknownSizes) {
  struct Case {
    platform::DriveSpace space;
    bool answers;
    const char* full;
    const char* free;
  };
  const Case cases[] = {
      {{1, 1048575, 1048576}, true, "Full Disk(s) Size: 1 Mebibytes", "Free Disk(s) Size: 0 Mebibytes"},
      {{512, 0, 3}, true, "Full Disk(s) Size: 0 Mebibytes", "Free Disk(s) Size: Unknown"},
      {{4096, 1, 2}, false, "Full Disk(s) Size: Unknown", "Free Disk(s) Size: Unknown"},  // the drive did not answer
  };
  for (const Case& c : cases) {
    // Each case gets its own table and tree, since the fixture's tree_ is bound to table_.
    FakeDriveTable table;
    table.Add(a_.path(), "btrfs");
    // With no spaces entry the drive gives no answer, and both labels fall back to Unknown.
    if (c.answers) table.spaces[a_.path()] = c.space;
    DriveTree tree(table);
    tree.FillDriveTree();
    const compressor::DiskSizes sizes = tree.UpdateDiskSizes();
    EXPECT_EQ(sizes.Label1, c.full);
    EXPECT_EQ(sizes.Label2, c.free);
  }
}

TEST_F(DiskSizesTest, APartlyCheckedDriveCounts) {
  MakeDirs(a_.path() + "one");
  MakeDirs(a_.path() + "two");
  AddDrive(a_.path(), "btrfs", {4096, 256, 1024});
  tree_.FillDriveTree();
  // Unchecking one leaves two checked, so the drive turns partly checked but still counts its full
  // 4 MiB.
  DriveTree::ToggleNodeBox(Named(tree_.Drive(0), "one"));
  ASSERT_EQ(tree_.Drive(0).State(), kPartly);
  EXPECT_EQ(tree_.UpdateDiskSizes().CheckedDisksSize, 4 << 20);
}

// The engine collects its folders from this tree through its own interface.
TEST_F(DriveTreeClickTest, TheEngineTakesTheCheckedFoldersOfTheRootAndNoFiles) {
  testing_support::FakeClock clock;
  platform::QueuedDispatcher dispatcher;
  testing_support::RecordingDecider decider;
  // The scan is built from fakes and its thread is never started; only the collection step run on
  // the calling thread is exercised.
  engine::DScan scan({clock, dispatcher, decider});  // never started: its main-thread step alone
  scan.Tree = &tree_;
  // Only the checked folders under the checked drive's root are queued; file and the plain vfat
  // drive add nothing.
  scan.CollectCheckedFolders();
  EXPECT_EQ(std::vector<std::string>(scan.FolderQueue.begin(), scan.FolderQueue.end()),
            (std::vector<std::string>{root_.path() + "Alpha/", root_.path() + "beta/"}));

  DriveTree::ToggleNodeBox(Beta());
  DriveTree::ToggleNodeBox(Named(Alpha(), "note.txt"));
  // Beta is now unchecked and Alpha partly checked, so collection descends into Alpha and queues
  // its checked inner, not Alpha itself.
  scan.CollectCheckedFolders();
  EXPECT_EQ(std::vector<std::string>(scan.FolderQueue.begin(), scan.FolderQueue.end()),
            (std::vector<std::string>{root_.path() + "Alpha/inner/"}));
}

}  // namespace
