#pragma once
#include <string>

namespace testing_support {

// A fresh folder below $TMPDIR (or /tmp; on Windows the system's temporary folder), removed with
// everything in it at the end.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // With a trailing '/' (also on Windows). Removed also when it holds paths too long for one system call.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);

}  // namespace testing_support
