/*
 * Creates and deletes a local account through useradd and userdel shell commands, and builds the
 * argument prefix that runs a command as that account.
 */
#include "test_user.h"

#include "shell_command.h"
#include "temp_dir.h"

namespace testing_support {

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TestUser::TestUser(const std::string& name, const std::string& home) : name_(name), with_home_(!home.empty()) {
  // A leftover account of the same name is removed first, so useradd does not fail on a duplicate;
  // its result is ignored.
  Shell("userdel -r " + name_ + " >/dev/null 2>&1");
  // -m -d makes the home folder at that path; -M makes none.
  const std::string where = with_home_ ? "-m -d " + Quoted(home) : "-M";
  created_ = Shell("useradd " + where + " -s /bin/sh " + name_ + " >/dev/null 2>&1") == 0;
}

TestUser::~TestUser() {
  // Only an account this object created is removed, with -r also deleting its home.
  if (created_) Shell("userdel " + std::string(with_home_ ? "-r " : "") + name_ + " >/dev/null 2>&1");
}

std::vector<std::string> TestUser::RunAs() const {
  return {"/usr/bin/env", "-u", "QUOBRAN_HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_STATE_HOME",
          "/usr/sbin/runuser", "-u", name_, "--"};
}

}  // namespace testing_support
