#pragma once
// Another local user who takes our instance marker names first, as any user may with abstract
// socket names: a Python process run with runuser as a user made for the test.
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace testing_support {

class MarkerSquatter {
 public:
  // How the other user holds a name: listening (never taking a connection), only bound, or
  // listening with a full backlog, so that a connection cannot even reach it.
  enum class Kind { kListening, kBoundOnly, kFullBacklog };
  struct Name {
    std::string spelling;  // the abstract name without its leading NUL, e.g. "Quobran.0"
    Kind kind = Kind::kListening;
  };

  // Empty when the squatter holds every name, else why it could not.
  std::string Start(const std::vector<Name>& names);
  ~MarkerSquatter();

  // Our user's spelling of a marker: the name and, for a spare, its number.
  static std::string Spelling(const std::string& marker, int spare = 0);
  // The user made for the squatter (and removed at the end of the test program).
  static const std::string& User();

 private:
  std::unique_ptr<ChildProcess> process_;
  std::string output_;
};

}  // namespace testing_support
