// velnor: the watcher. A tray program that counts the uses of files on every compressing drive
// for Quobran, and stands aside while Quobran runs.
#include <QApplication>
#include <QSocketNotifier>

#include "platform/process_priority.h"
#include "platform/program_directory.h"
#include "platform/stop_requests.h"
#include "watcher_ui/t_form4.h"

int main(int argc, char** argv) {
  // Before any thread exists, so every thread Qt or the monitors start inherits it.
  platform::SetProcessBelowNormal();
  QApplication application(argc, argv);
  QApplication::setApplicationName("Velnor");
  QApplication::setQuitOnLastWindowClosed(false);
  // SIGTERM and SIGINT end Velnor as "Exit" does, saving first; the handler only wakes this loop.
  const platform::StopRequests stop_requests;
  watcher_ui::TForm4 form4(platform::ProgramDirectory());
  QSocketNotifier stop_notifier(stop_requests.Descriptor(), QSocketNotifier::Read);
  QObject::connect(&stop_notifier, &QSocketNotifier::activated, &form4, [&] {
    stop_notifier.setEnabled(false);
    form4.StopRequested();
  });
  form4.FormCreate();
  return QApplication::exec();
}
