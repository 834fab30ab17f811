#pragma once
// A local user made for a test (useradd) and removed again (userdel -r) however the test ends.
#include <string>
#include <vector>

namespace testing_support {

class TestUser {
 public:
  // With a home folder made at `home`; without one when `home` is empty.
  TestUser(const std::string& name, const std::string& home);
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;
  ~TestUser();

  bool Created() const { return created_; }
  const std::string& name() const { return name_; }
  // The words that run a command as this user: runuser, with QUOBRAN_HOME and the XDG folders
  // of ours left out so that the user's own apply unless the command's environment sets them.
  std::vector<std::string> RunAs() const;

 private:
  std::string name_;
  bool with_home_ = false;
  bool created_ = false;
};

}  // namespace testing_support
