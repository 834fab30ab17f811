#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // With a trailing '/'. Removed also when it holds paths too long for one system call.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
// Makes folders named `component`, each inside the last, below the folder `base` until the path
// is at least `length` bytes long (beyond what one system call takes), and writes `files` (name,
// contents) into the deepest one, last used and written `age_days` ago. Returns the deepest
// folder's path, with a trailing '/'.
std::string MakeDeepFolder(const std::string& base, size_t length, const std::string& component,
                           const std::vector<std::pair<std::string, std::string>>& files, int age_days = 0);
// Runs a shell command; returns its exit status.
int Shell(const std::string& command);

}  // namespace testing_support
