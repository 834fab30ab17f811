// quobran: the compressor's window.
#include <QApplication>
#include <QSocketNotifier>

#include "compressor/listed_drives.h"
#include "compressor_ui/tform1.h"
#include "platform/process_command_line.h"
#include "platform/program_directory.h"
#include "platform/stop_requests.h"
#include "shared/window_program_start.h"
#include "shared_ui/application_icon.h"
#include "shared/settings_file.h"

namespace {

// Text printed by AnswerWithoutWindow; exit status 1 means no display was available.
const char* const kUsage =
    "usage: quobran [clear]\n"
    "\n"
    "Quobran's window: the drives and folders to check, the options, the statistics, and the buttons\n"
    "that stretch (compress) the checked folders. Needs a display; quobran-cli does the same work\n"
    "without one.\n"
    "\n"
    "  clear       first ask a running Velnor to end\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "environment: QUOBRAN_HOME the folder for settings, log and use data; QUOBRAN_DRIVES=/mnt/a:/mnt/b\n"
    "shows only these drives\n"
    "exit status: 0 ended, 1 no display\n";

}  // namespace

int main(int argc, char** argv) {
  // Answers --help and --version before any QApplication, so they work without a display.
  if (const auto answered = shared::AnswerWithoutWindow("quobran", kUsage, argc, argv)) return *answered;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quobran"));
  QApplication::setWindowIcon(shared_ui::ApplicationIcon());
  // Closing the last window does not end the program; it ends only through the form's own exit
  // sequence.
  QApplication::setQuitOnLastWindowClosed(false);
  const platform::SystemDriveTable system_drives;
  // getenv gives null when QUOBRAN_DRIVES is unset.
  const compressor::ListedDrives drives(system_drives, std::getenv("QUOBRAN_DRIVES"));
  // SIGTERM and SIGINT run the Exit sequence; the handler only wakes this loop.
  const platform::StopRequests stop_requests;
  compressor::ui::TForm1 form({platform::LocateProgramFolders(shared::kSettingsFileName, "quobran"), &drives, nullptr, "Quobran", platform::ProcessCommandLine()});
  // A second instance has already asked the first to come forward and ends with 0.
  if (form.AlreadyRunning()) return 0;
  form.show();
  // An aborted start ends once its message has been read; the settings are saved on the way out.
  if (!form.Running()) return 0;
  // The notifier fires when StopRequests' descriptor becomes readable.
  QSocketNotifier stop_notifier(stop_requests.Descriptor(), QSocketNotifier::Read);
  QObject::connect(&stop_notifier, &QSocketNotifier::activated, &form, [&] {
    // Disabled on the first request, so repeated signals do not run the exit sequence again.
    stop_notifier.setEnabled(false);
    // pb2Click runs the form's Exit sequence.
    form.Panel().pb2Click();
  });
  return application.exec();
}
