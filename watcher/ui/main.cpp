// velnor: the watcher. A tray program that counts the uses of files on every compressing drive
// for Quobran, and stands aside while Quobran runs.
#include <QApplication>
#include <QSocketNotifier>

#include "platform/process_priority.h"
#include "platform/program_directory.h"
#include "platform/stop_requests.h"
#include "shared/window_program_start.h"
#include "shared_ui/application_icon.h"
#include "shared/settings_file.h"
#include "watcher_ui/t_form4.h"

namespace {

const char* const kUsage =
    "usage: velnor\n"
    "\n"
    "Velnor watches every compressing (btrfs) drive from the tray, counts how often each file is used\n"
    "and saves the counts every two minutes for Quobran. It stands aside while Quobran or quobran-cli\n"
    "runs. Needs a display.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "environment: QUOBRAN_HOME the folder for settings and use data\n"
    "exit status: 0 Exit from the tray menu, 1 no display, or a monitor did not stop, 2 unloaded by\n"
    "'quobran clear', 5 another Velnor runs\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = shared::AnswerWithoutWindow("velnor", kUsage, argc, argv)) return *answered;
  // Before any thread exists, so every thread Qt or the monitors start inherits it.
  platform::SetProcessBelowNormal();
  QApplication application(argc, argv);
  QApplication::setApplicationName("Velnor");
  QApplication::setWindowIcon(shared_ui::ApplicationIcon());
  QApplication::setQuitOnLastWindowClosed(false);
  // SIGTERM and SIGINT end Velnor as "Exit" does, saving first; the handler only wakes this loop.
  const platform::StopRequests stop_requests;
  watcher_ui::TForm4 form4(platform::LocateProgramFolders(shared::kSettingsFileName, "velnor"));
  QSocketNotifier stop_notifier(stop_requests.Descriptor(), QSocketNotifier::Read);
  QObject::connect(&stop_notifier, &QSocketNotifier::activated, &form4, [&] {
    stop_notifier.setEnabled(false);
    form4.StopRequested();
  });
  form4.FormCreate();
  return QApplication::exec();
}
