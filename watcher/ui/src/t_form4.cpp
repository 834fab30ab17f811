/*
 * Runs Velnor's hidden main window: the constructor builds the labels, tray icon, menu and six
 * inactive timers, and FormCreate checks for another instance, starts the monitors and then the
 * timers. Timer1 saves the use counts, Timer2 checks coordination and may step aside, pausing the
 * monitors while WaitTimer probes until work resumes, Timer3 reasserts the low priority and Timer5
 * feeds the informer tile. Exit stops the monitors, saving first on a stop request, with Timer4
 * ending the process if that hangs. The flags saving_, exiting_, stop_requested_ and CheckBusy
 * guard handlers that pump events and can therefore be re-entered.
 */
#include "watcher_ui/t_form4.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "platform/drives.h"
#include "platform/process_priority.h"
#include "shared/escaped_text.h"
#include "shared/settings_file.h"

namespace watcher_ui {

namespace {

// Two minutes, and also the ceiling for the environment override.
constexpr int kSavePeriod = 120000;
// Exit passes this to StopForExit, and each poll pumps then sleeps 100 ms.
constexpr int kExitPolls = 20;
// With the 20 ms sleep in StartMonitors, this waits at most about two seconds.
constexpr int kWatchSetupPolls = 100;

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Events are handled before the sleep; during the sleep itself the event loop is blocked.
void PumpAndSleep(int milliseconds) {
  Pump();
  QThread::msleep(static_cast<unsigned long>(milliseconds));
}

}  // namespace

// Only a whole decimal string from 1 to 120000 is taken: "5000" gives 5000, while "5000ms", "0" or
// "200000" all give 120000.
int SavePeriodMilliseconds() {
  const char* shortened = std::getenv("VELNOR_SAVE_PERIOD_MS");
  if (shortened == nullptr) return kSavePeriod;
  char* end = nullptr;
  const long value = std::strtol(shortened, &end, 10);
  return (end != shortened && *end == '\0' && value > 0 && value <= kSavePeriod) ? static_cast<int>(value) : kSavePeriod;
}

TForm4::TForm4(platform::ProgramFolders folders, EndProcess end_process, bool headless)
    : Monitors(clock_), folders_(std::move(folders)), end_process_(std::move(end_process)), headless_(headless) {
  setWindowTitle("Velnor");
  resize(480, 247);
  Label1 = new QLabel("Label1", this);
  Label1->setGeometry(8, 8, 460, 20);
  Label2 = new QLabel("Label2", this);
  Label2->setGeometry(8, 32, 460, 20);
  Button1 = new QPushButton("Exit", this);
  Button1->setGeometry(392, 208, 75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { close(); });

  // The helper gives every timer this window as parent, so the timers go when the window goes.
  auto timer = [this](int interval, bool active, void (TForm4::*handler)()) {
    auto* made = new QTimer(this);
    made->setInterval(interval);
    connect(made, &QTimer::timeout, this, handler);
    if (active) made->start();
    return made;
  };
  // Started at the end of FormCreate, so no handler runs before the monitors exist.
  Timer1 = timer(SavePeriodMilliseconds(), false, &TForm4::Timer1Timer);
  Timer2 = timer(2000, false, &TForm4::Timer2Timer);
  Timer3 = timer(60000, false, &TForm4::Timer3Timer);
  Timer4 = timer(10000, false, &TForm4::Timer4Timer);
  Timer5 = timer(200, false, &TForm4::Timer5Timer);
  WaitTimer = timer(200, false, &TForm4::WaitTimerTimer);

  PopupMenu1 = new QMenu(this);
  ShowHideWatchedActivity1 = PopupMenu1->addAction("Show/Hide Watched Activity");
  QFont bold = ShowHideWatchedActivity1->font();
  bold.setBold(true);
  ShowHideWatchedActivity1->setFont(bold);
  PopupMenu1->setDefaultAction(ShowHideWatchedActivity1);
  PopupMenu1->addSeparator();
  Exit1 = PopupMenu1->addAction("Exit");
  connect(ShowHideWatchedActivity1, &QAction::triggered, this, [this] { ShowHideWatchedActivity1Click(); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  TrayIcon1 = new QSystemTrayIcon(QIcon(MakeInformerPictures()[0]), this);
  TrayIcon1->setToolTip("Velnor");
  TrayIcon1->setContextMenu(PopupMenu1);
  // Only a plain click toggles the tile; the context menu handles the other click.
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) TrayIcon1Click();
  });
  // SessionEnding makes a later step-aside exit instead of pausing.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { SessionEnding = true; });
  }
  // Stops the monitors before exec returns in main.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { StopMonitors(); });
}

TForm4::~TForm4() {
  // FormDestroy: every monitor that has not ended is stopped; the window's events still run.
  Monitors.StopAll(Pump);
  delete Informer;
}

// An injected end_process_ returns to the caller. Without one, _exit skips destructors, so the
// destructor's StopAll does not run.
void TForm4::End(int code) {
  if (end_process_) {
    end_process_(code);
    return;
  }
  TrayIcon1->hide();
  std::fflush(nullptr);
  _exit(code);
}

void TForm4::FormCreate() {
  instance_.CheckRunning(shared::kVelnorMarker);
  if (instance_.AlreadyRunning) {
    End(watcher::kExitAlreadyRunning);
    return;
  }
  shared::TellNotice(instance_, "velnor");
  // Probes and unload requests connect to our marker; take them so they do not pile up.
  if (instance_.MutexHandle) {
    probes_ = new QSocketNotifier(instance_.MutexHandle->NativeHandle(), QSocketNotifier::Read, this);
    connect(probes_, &QSocketNotifier::activated, this, [this] { instance_.MutexHandle->ReceivePending(); });
  }
  if (!headless_) TrayIcon1->show();
  StartMonitors();
  // Called once here so the priority is set now rather than after the first minute.
  Timer3Timer();
  // Set before Timer1 starts, so the first save has its file paths.
  DataFiles = watcher::UseDataFilesIn(folders_.state);
  Timer1->start();
  Timer2->start();
  Timer3->start();
  Timer5->start();
}

void TForm4::StartMonitors() {
  if (Informer == nullptr && !headless_) {
    Informer = new TForm6(folders_.settings + shared::kSettingsFileName);
    Informer->SetText("Velnor Checking HDDs...");
    // The tile stays where the user left it (checked against the screen), not at 30, 30.
    Informer->SetAlpha(255);
    Informer->Timer1->start();
    Informer->show();
    Pump();
  }
  Monitors.StartOn(platform::SystemDriveTable().Drives(), {folders_.settings, folders_.state});
  // A moment for the monitors to set up their watches, so the first statement is whole; a large
  // home folder takes longer, and the 2-second check tells the rest.
  for (int polls = 0; polls < kWatchSetupPolls && Monitors.WatchStatements().size() < Monitors.MonitorCount(); ++polls) {
    PumpAndSleep(20);
  }
  TellWatched();
  // The tile was just shown above, so this toggle hides it until the tray is clicked.
  ShowHideWatchedActivity1Click();
}

// Prints to stderr only the lines that differ from the last ones told, and rebuilds the tooltip
// from all of them. An unchanged list returns early.
void TForm4::TellWatched() {
  std::vector<std::string> lines = Monitors.WatchStatements();
  if (Monitors.MonitorCount() == 0) lines = {"nothing is watched: no compressing (btrfs) drive is mounted"};
  if (lines == told_) return;
  QString hint = "Velnor";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i >= told_.size() || told_[i] != lines[i]) std::fprintf(stderr, "velnor: %s\n", shared::EscapedText(lines[i]).c_str());
    hint += "\n" + QString::fromStdString(lines[i]);
  }
  TrayIcon1->setToolTip(hint);
  told_ = std::move(lines);
}

void TForm4::StopMonitors() { Monitors.StopAll(Pump); }

// The window never closes: Button1's close only stops the monitors, and the process keeps running.
void TForm4::closeEvent(QCloseEvent* event) {
  StopMonitors();
  event->ignore();
}

void TForm4::Timer1Timer() {
  // Stopped so it cannot fire again while SaveAll pumps events.
  Timer1->stop();
  Label1->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"));
  saving_ = true;
  Monitors.SaveAll(DataFiles, [] { PumpAndSleep(10); },
                   [this](int32_t entries) { Label2->setText(QString::number(entries)); });
  saving_ = false;
  // A stop request that came during the save was deferred by StopRequested and is honoured here,
  // saving again on the way out.
  if (stop_requested_) {
    Exit(true);
    return;
  }
  // A pause that began during the save keeps the timer off until work resumes.
  if (!coordination_.Waiting()) Timer1->start();
}

void TForm4::Timer2Timer() {
  TellWatched();
  // CheckBusy stays true after a step-aside, so checks are skipped until WaitTimer resumes.
  if (CheckBusy) return;
  CheckBusy = true;
  switch (coordination_.Check()) {
    case watcher::CoordinationStep::kUnloadRequested: End(watcher::kExitUnloaded); return;
    case watcher::CoordinationStep::kStepAside: StepAside(); return;  // the check goes on in WaitTimer
    default: break;
  }
  CheckBusy = false;
}

void TForm4::StepAside() {
  Timer1->stop();
  // Saving and the informer feed both halt while Quobran works.
  Timer5->stop();
  if (Informer != nullptr) {
    Informer->SetText("Waiting while Quobran Works");
    Informer->SetAlpha(100);
  }
  // When the session is ending, Velnor leaves without a final save instead of waiting.
  if (SessionEnding) {
    Exit1Click();
    return;
  }
  Monitors.Pause();
  Label1->setText("Waiting Quobran...");
  // The service's journal (and a terminal) learn it too: there may be no tray to look at.
  std::fprintf(stderr, "velnor: Waiting Quobran...\n");
  WaitTimer->start();
}

void TForm4::WaitTimerTimer() {
  switch (coordination_.WaitProbe()) {
    // An unload request or a stuck wait ends the process at once.
    case watcher::CoordinationStep::kUnloadedWhileWaiting: End(watcher::kExitStuckOrUnloadedWhileWaiting); return;
    case watcher::CoordinationStep::kResume:
      WaitTimer->stop();
      Label1->setText("Restoring work...");
      std::fprintf(stderr, "velnor: Restoring work...\n");
      Monitors.Resume();
      Timer1->start();
      Timer5->start();
      CheckBusy = false;
      return;
    default: return;
  }
}

// Priority is set again every minute.
void TForm4::Timer3Timer() {
  Timer3->stop();
  platform::SetProcessBelowNormal();
  Timer3->start();
}

// Exit starts this 10-second timer, so an exit that has not finished in time ends the process
// here.
void TForm4::Timer4Timer() { End(watcher::kExitUnloaded); }

void TForm4::Timer5Timer() {
  Timer5->stop();
  const watcher::InformerFeed feed = Monitors.Feed();
  // A feed with nothing seen leaves the tile's last text and alpha in place.
  if (feed.highest > 0 && Informer != nullptr) {
    Informer->SetText(QString::fromStdString(feed.text));
    Informer->SetAlpha(feed.highest);
  }
  Timer5->start();
}

void TForm4::TrayIcon1Click() { ShowHideWatchedActivity1Click(); }

void TForm4::ShowHideWatchedActivity1Click() {
  if (Informer == nullptr) return;
  Informer->setVisible(!Informer->isVisible());
}

void TForm4::Exit1Click() { Exit(false); }

void TForm4::StopRequested() {
  stop_requested_ = true;
  // During a save the exit is deferred to the end of Timer1Timer.
  if (!saving_) Exit(true);
}

void TForm4::Exit(bool save_first) {
  // StopForExit pumps events, so a second Exit could otherwise start inside the first.
  if (exiting_) return;
  exiting_ = true;
  Timer4->start();
  // The data files are passed only when saving first; a failed stop ends with the stuck exit code.
  if (!Monitors.StopForExit(kExitPolls, [] { PumpAndSleep(100); }, save_first ? &DataFiles : nullptr)) {
    End(watcher::kExitStuckOrUnloadedWhileWaiting);
  } else {
    TrayIcon1->hide();
    if (end_process_) {
      end_process_(watcher::kExitNormal);
    } else {
      QCoreApplication::exit(watcher::kExitNormal);
    }
  }
  exiting_ = false;
}

}  // namespace watcher_ui
