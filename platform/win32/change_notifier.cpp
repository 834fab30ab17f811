#include "platform/change_notifier.h"

#include "win32_text.h"

namespace platform {

class ChangeNotifier::Impl {};

ChangeNotifier::ChangeNotifier() = default;
ChangeNotifier::~ChangeNotifier() = default;

bool ChangeNotifier::Open(const std::string& root, const std::vector<std::string>& left_out) {
  (void)root;
  (void)left_out;
  return false;
}

bool ChangeNotifier::OpenFolders(const std::string& root, const std::string& top, const std::vector<std::string>& left_out) {
  (void)top;
  return Open(root, left_out);
}

std::string ChangeNotifier::Statement() const { return "not watching"; }
void ChangeNotifier::Close() { impl_.reset(); }
ChangeNotifier::Mode ChangeNotifier::mode() const { return Mode::kClosed; }

ChangeNotifier::Wait ChangeNotifier::WaitForChanges(const WakeEvent& wake, std::vector<ChangeRecord>& batch) {
  (void)wake;
  batch.clear();
  return Wait::kFailed;
}

void ChangeNotifier::DiscardPending() {}

}  // namespace platform
