/*
 * Builds a btrfs test volume by running shell commands: an image of the given size is made,
 * formatted and loop-mounted under a temporary folder, and mounted_ tracks whether the destructor
 * must unmount it.
 */
#include "scratch_btrfs.h"
#include "shell_command.h"

#include <unistd.h>

#include <stdexcept>

namespace testing_support {

std::string ScratchBtrfs::WhyUnavailable() {
  // Returns the first missing need, checked in order: root, then loop devices, then mkfs.btrfs.
  if (geteuid() != 0) return "needs root to loop-mount a btrfs image (run scripts/test as root)";
  if (access("/dev/loop-control", F_OK) != 0) return "no loop devices (/dev/loop-control missing)";
  if (Shell("command -v mkfs.btrfs >/dev/null 2>&1") != 0) return "mkfs.btrfs missing (btrfs-progs)";
  return "";
}

ScratchBtrfs::ScratchBtrfs(int megabytes, const std::string& mount_options) {
  image_ = work_.path() + "image.btrfs";
  root_ = work_.path() + "mnt/";
  MakeDirs(root_);
  // Extra options follow loop, so "noatime" gives "loop,noatime".
  mount_options_ = mount_options.empty() ? "loop" : "loop," + mount_options;
  const std::string command = "truncate -s " + std::to_string(megabytes) + "M '" + image_ +
                              "' && mkfs.btrfs -q -f '" + image_ + "' >/dev/null && " + MountCommand();
  if (Shell(command) != 0) throw std::runtime_error("cannot make a scratch btrfs: " + command);
  mounted_ = true;
}

std::string ScratchBtrfs::MountCommand() const {
  return "mount -o " + mount_options_ + " '" + image_ + "' '" + root_ + "'";
}

void ScratchBtrfs::Remount(const std::function<void()>& meanwhile) {
  // Not lazily: the old mount must be wholly gone before the image is mounted again.
  if (Shell("umount '" + root_ + "'") != 0) throw std::runtime_error("cannot unmount " + root_);
  mounted_ = false;
  if (meanwhile) meanwhile();
  if (Shell(MountCommand()) != 0) {
    throw std::runtime_error("cannot mount " + image_ + " again");
  }
  mounted_ = true;
}

ScratchBtrfs::~ScratchBtrfs() {
  // A lazy unmount, so a mount point that is still busy does not block; after a failed Remount,
  // mounted_ is false and nothing is unmounted.
  if (mounted_) Shell("umount -l '" + root_ + "'");
}

}  // namespace testing_support
