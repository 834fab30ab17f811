/*
 * Runs a Python process, started with runuser as a user made for the test, that binds abstract
 * Unix socket names so tests meet names already held by someone else. Start turns each name into a
 * "spelling:kind" argument, waits for the script to print "squatting" into its output file, and
 * returns an empty string on success or a reason otherwise. The destructor ends the process and
 * removes that output file.
 */
#include "marker_squatter.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/named_marker.h"
#include "shell_command.h"
#include "temp_dir.h"
#include "test_user.h"

namespace testing_support {

namespace {

// Each argument is split at its last colon, so a name may itself hold colons; "full" listens with
// a backlog of 0 and connects to itself once to fill it, and every socket stays in held so none
// closes during the long sleep.
constexpr const char* kScript = R"(
import socket, sys, time
held = []
for argument in sys.argv[1:]:
    name, kind = argument.rsplit(':', 1)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind('\0' + name)
    if kind != 'bound':
        s.listen(0 if kind == 'full' else 16)
    if kind == 'full':
        c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        c.connect('\0' + name)
        held.append(c)
    held.append(s)
print('squatting', flush=True)
time.sleep(3600)
)";

// The fallback matches the script, which listens with a backlog of 16 for any kind other than
// bound or full.
const char* KindWord(MarkerSquatter::Kind kind) {
  switch (kind) {
    case MarkerSquatter::Kind::kListening: return "listen";
    case MarkerSquatter::Kind::kBoundOnly: return "bound";
    case MarkerSquatter::Kind::kFullBacklog: return "full";
  }
  return "listen";
}

// One user per test program, so that test programs running side by side never remove each
// other's; removed when the program ends.

}  // namespace

const std::string& MarkerSquatter::User() {
  // Static, so the user is made only once per program, on the first call, and named after the
  // process id.
  static const TestUser user("markers_sq" + std::to_string(getpid()), "");
  return user.name();
}

// Example: with CurrentUser returning 1000, Spelling("Quobran", 2) gives "Quobran.1000.2"; a spare
// of 0 or below adds nothing.
std::string MarkerSquatter::Spelling(const std::string& marker, int spare) {
  std::string spelling = marker + "." + std::to_string(platform::NamedMarker::CurrentUser());
  if (spare > 0) spelling += "." + std::to_string(spare);
  return spelling;
}

std::string MarkerSquatter::Start(const std::vector<Name>& names) {
  // runuser cannot switch to a user that does not exist, so this is checked before anything
  // starts.
  if (Shell("id -u " + User() + " >/dev/null 2>&1") != 0) return "could not make the user " + User();
  // The counter gives each Start in the program its own output file.
  static int count = 0;
  output_ = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") + "/" + User() + "." +
            std::to_string(++count) + ".out";
  std::vector<std::string> argv{"/usr/sbin/runuser", "-u", User(), "--", "/usr/bin/python3", "-c", kScript};
  for (const Name& name : names) argv.push_back(name.spelling + ":" + KindWord(name.kind));
  process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, output_);
  // The wait ends at the ready line or when the child exits; the Running check below tells which.
  if (!Eventually([&] { return ReadFile(output_).find("squatting") != std::string::npos || !process_->Running(); })) {
    return "the squatter did not start";
  }
  return process_->Running() ? std::string() : "the squatter ended: " + ReadFile(output_);
}

MarkerSquatter::~MarkerSquatter() {
  if (process_) {
    // runuser waits for its child and hands it a SIGTERM; a SIGKILL would leave Python holding.
    process_->Signal(SIGTERM);
    process_->WaitExit(std::chrono::seconds(5));
  }
  // output_ stays empty when Start returned before naming the file.
  if (!output_.empty()) unlink(output_.c_str());
}

}  // namespace testing_support
