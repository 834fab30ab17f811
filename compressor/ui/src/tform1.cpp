/*
 * Runs the main window: a single-instance guard, a row of painted boxes, an option area, the drive
 * tree, a status bar and an animated tray icon with its menu, all driving a ControlPanel that
 * holds the logic. FormCreate sets things up in a fixed order, and each step uses what the earlier
 * ones made: the tree before the engine that reads it, the engine before the exclude rules it is
 * given, the loaded settings before the log whose switch they hold. The form is also the panel's
 * view, so the panel calls back into it to repaint boxes, set texts, show or hide the window and
 * pump events. PaintBox widgets ask the form to paint them and report their clicks, which Click
 * hands on to the panel. A repeating timer drives the panel's tick.
 */
#include "compressor_ui/tform1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "compressor/painted_controls.h"
#include "compressor/quobran_settings.h"
#include "compressor_ui/sound_player.h"
#include "compressor_ui/tform3.h"
#include "engine/engine_factory.h"
#include "engine/exclude_rules_file.h"
#include "platform/named_marker.h"
#include "shared/ascii_case.h"
#include "shared/escaped_text.h"
#include "shared/settings_file.h"

namespace compressor::ui {

namespace {

// The word a second start sends to the running instance over the named marker; the receiver only
// searches the pending text for it, so other text around it does no harm.
constexpr const char* kComeForward = "show";
// Seventeen tray frames at one every 200 ms turn the pie once every 3.4 seconds.
constexpr int kTrayFrameCount = 17;
constexpr int kTrayStep = 200;
// The status bar sits in the bottom 19 pixels of the client area, across its whole width (see
// resizeEvent).
constexpr int kStatusBarHeight = 19;
// The outer frame around the designed client area, as the smallest outer size says.
constexpr int kFrameWidth = kMinOuterWidth - kDesignedClientWidth;
// Both frame sizes convert the client size into the outer size kept in the settings (CurrentRect)
// and back again (RestoreSettings), so a saved window reopens at the same size.
constexpr int kFrameHeight = kMinOuterHeight - kDesignedClientHeight;

QColor ToQColor(Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }
// Converts through the local 8-bit encoding and takes the length from the string rather than
// looking for a terminating zero.
QString ToQString(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }

// Lowers only the ASCII letters A to Z and leaves every other byte alone, whatever the locale;
// "/CLEAR" becomes "/clear".
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace

// Builds the tray animation: each 16 x 16 frame is a blue disc with a dark rim, a light slice and
// a grey dot in the middle, and only the slice's angle differs from frame to frame.
std::vector<QPixmap> TrayFrames() {
  std::vector<QPixmap> frames;
  for (int i = 0; i < kTrayFrameCount; ++i) {
    QPixmap frame(16, 16);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(40, 40, 40));
    painter.setBrush(QColor(100, 100, 255));
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    // The 60-degree slice starts i/17 of a turn clockwise from three o'clock, because Qt runs
    // negative angles clockwise; for i = 1 the start is -5760 / 17 = -338 sixteenths, about -21
    // degrees.
    painter.setBrush(QColor(200, 255, 100));
    // Qt counts angles in sixteenths of a degree.
    painter.drawPie(QRectF(0.5, 0.5, 15, 15), -i * 360 * 16 / kTrayFrameCount, 60 * 16);
    painter.setBrush(QColor(209, 209, 209));
    painter.drawEllipse(QRectF(6, 6, 4, 4));
    frames.push_back(frame);
  }
  return frames;
}

// The object name follows the control's number (pb1, pb2 ...). pb1 gets no hand cursor because it
// is not a button: Click ignores it and PaintControl draws it without a shadow.
PaintBox::PaintBox(TForm1& form, Control control) : QWidget(&form), form_(form), control_(control) {
  setObjectName(QStringLiteral("pb%1").arg(static_cast<int>(control)));
  // Every paint covers the whole box, so nothing need be erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (control != Control::pb1) setCursor(Qt::PointingHandCursor);
}

// pb5 stays a flat patch of window colour while there is no engine. Otherwise painting it also
// copies its caption onto the tray menu's Pause item, so the two always read alike.
void PaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ControlPanel& panel = form_.Panel();
  if (control_ == Control::pb5) {
    if (panel.Engine() == nullptr) {
      painter.fillRect(rect(), ToQColor(kWindowColour));
      return;
    }
    form_.Pause1().setText(QString::fromLatin1(panel.Caption(Control::pb5)));
  }
  painter.drawPixmap(0, 0, form_.PaintControl(control_, QString::fromLatin1(panel.Caption(control_))));
}

// Hover is tracked by the panel, and PaintControl asks it for the caption colour.
void PaintBox::enterEvent(QEnterEvent*) { form_.Panel().MouseEnter(control_); }
void PaintBox::leaveEvent(QEvent*) { form_.Panel().MouseLeave(control_); }

// A click counts on release, and only inside the box, so pressing and then dragging off the box
// clicks nothing.
void PaintBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) form_.Click(control_);
}

// The window hints ask for a title and minimise/maximise buttons but no close button. The sound
// player is the one in the config or, if it has none, one the form owns. The options get callbacks
// to save settings, pump events and read the watcher table.
TForm1::TForm1(Config config)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      config_(std::move(config)),
      own_sound_(config_.sound != nullptr ? nullptr : std::make_unique<QtSoundPlayer>()),
      sound_(config_.sound != nullptr ? config_.sound : own_sound_.get()),
      question_(this),
      options_({question_, *sound_, [this] { SaveSettings(); }, [] { QCoreApplication::processEvents(); },
                [this] { return watcher_data_.Table(); }}),
      watcher_data_(config_.folders.state),
      panel_(options_, watcher_data_),
      dispatcher_(*this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quobran"));
  // Everything else is built here; if another instance is running, FormCreate stops after
  // ClaimInstance and created_ stays false.
  FormCreate();
}

// The order matters: the engine is made over the drive tree, RestoreExcludeRules needs both the
// engine and the tree view, the log's switch (cb8) and the exclude problems it writes come from
// RestoreSettings, and StartEngine needs the special folders and the log.
void TForm1::FormCreate() {
  if (!ClaimInstance()) return;
  BuildControls();
  FillDriveTree();
  CreateEngine();
  RestoreSettings();
  ReadSpecialFolders();
  UpdateDiskSizes();
  HandOverOptions();
  OpenLog();
  StartEngine();
}

bool TForm1::ClaimInstance() {
  // Any argument containing "clear" in any case, such as "/Clear", unloads the watcher before the
  // instance check.
  if (Lower(config_.command_line).find("clear") != std::string::npos) shared::UnloadWatcher(instance_, clock_);
  shared::TellNotice(instance_, "quobran");
  instance_.CheckRunning(config_.instance_marker);
  shared::TellNotice(instance_, "quobran");
  // A second start only asks the first one to come forward and then builds nothing.
  if (instance_.AlreadyRunning) {
    platform::NamedMarker::Send(config_.instance_marker, kComeForward);
    return false;
  }
  if (instance_.MutexHandle) {
    // The notifier wakes the event loop when the marker's handle has input, so the request from a
    // later start is handled on this thread.
    marker_notifier_ = new QSocketNotifier(instance_.MutexHandle->NativeHandle(), QSocketNotifier::Read, this);
    connect(marker_notifier_, &QSocketNotifier::activated, this, [this] {
      if (instance_.MutexHandle && instance_.MutexHandle->ReceivePending().find(kComeForward) != std::string::npos) {
        // Shown again, the window takes the engine back to the lower priority like Show/Hide.
        panel_.ComeForward();
      }
    });
  }
  return true;
}

// The Show/Hide item is the menu's default action. About and Exit run the same panel handlers as
// the pb7 and pb2 boxes, and Pause's enabled state is read again from the panel each time the menu
// opens.
void TForm1::BuildControls() {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(kWindowColour));
  setPalette(palette);
  option_boxes_ = new OptionBoxes(*this, options_);
  // Controls are numbered from 1, so control i lives in boxes_[i - 1].
  for (int i = 1; i <= kControlCount; ++i) boxes_[static_cast<size_t>(i - 1)] = new PaintBox(*this, static_cast<Control>(i));
  status_bar_ = new QStatusBar(this);
  status_bar_->setSizeGripEnabled(false);
  popup_menu_ = new QMenu(this);
  QAction* show_hide = popup_menu_->addAction(QStringLiteral("Show/Hide"));
  popup_menu_->setDefaultAction(show_hide);
  popup_menu_->addSeparator();
  pause1_ = popup_menu_->addAction(QStringLiteral("Pause"));
  popup_menu_->addSeparator();
  QAction* about = popup_menu_->addAction(QStringLiteral("About..."));
  popup_menu_->addSeparator();
  QAction* exit1 = popup_menu_->addAction(QStringLiteral("Exit"));
  connect(show_hide, &QAction::triggered, this, [this] { panel_.ShowHide(); });
  connect(pause1_, &QAction::triggered, this, [this] { panel_.Pause1Click(); });
  connect(about, &QAction::triggered, this, [this] { panel_.pb7Click(); });
  connect(exit1, &QAction::triggered, this, [this] { panel_.pb2Click(); });
  connect(popup_menu_, &QMenu::aboutToShow, this, [this] { pause1_->setEnabled(panel_.Pause1Enabled()); });
  tray_frames_ = TrayFrames();
  tray_ = new QSystemTrayIcon(QIcon(tray_frames_[0]), this);
  tray_->setToolTip(QStringLiteral("Quobran"));
  tray_->setContextMenu(popup_menu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A plain click on the tray icon (Trigger) toggles the window like the menu's default item.
    if (reason == QSystemTrayIcon::Trigger) panel_.ShowHide();
  });
  tray_->show();
  tray_animation_.setInterval(kTrayStep);
  connect(&tray_animation_, &QTimer::timeout, this, [this] {
    // The frame index wraps from 16 back to 0.
    tray_frame_ = (tray_frame_ + 1) % tray_frames_.size();
    tray_->setIcon(QIcon(tray_frames_[tray_frame_]));
  });
  // From here on the panel calls back into this form as its view; the destructor detaches it
  // first.
  panel_.SetView(this);
  options_.OptionsUpdating = true;
}

void TForm1::FillDriveTree() {
  // The form owns the tree; both the view and the engine hold on to it, so it must outlive them
  // both.
  drive_tree_ = std::make_unique<DriveTree>(*config_.drives);
  drive_tree_->FillDriveTree();
  tree_view_ = new TreeView1(*drive_tree_, this);
  tree_view_->setAttribute(Qt::WA_OpaquePaintEvent);
  // A box click plays its sound before the state changes, and the disk sizes are recomputed once
  // the states have changed.
  connect(tree_view_, &TreeView1::boxClicked, this, [this] { options_.Play(Sound::LOn); });
  connect(tree_view_, &TreeView1::checksChanged, this, [this] { UpdateDiskSizes(); });
}

// The compression choice and the extra extensions come from the settings file before the engine
// starts. The panel takes ownership of the engine.
void TForm1::CreateEngine() {
  system_ = platform::MakeSystemServices();
  const shared::Profile settings = shared::ReadProfile(config_.folders.settings + shared::kSettingsFileName);
  std::string warning;
  system_.files->SetCompressionChoice(ReadCompressionChoice(settings, warning));
  // The warning quotes what the file holds, which may be anything.
  if (!warning.empty()) {
    std::fprintf(stderr, "quobran: %s: %s\n", shared::kSettingsFileName, shared::EscapedText(warning).c_str());
  }
  // The engine works over the drive tree that FillDriveTree made, using the program folder under
  // the state folder.
  auto engine = engine::MakeEngine({*system_.files, *system_.volume, clock_, dispatcher_, nullptr,
                                    engine::StretchAction::kJudge, platform::ProgramFolder(config_.folders.state)},
                                   drive_tree_.get());
  engine->SetExtraExtensions(ReadExtraExtensions(settings));
  panel_.SetEngine(std::move(engine));
}

void TForm1::RestoreSettings() {
  // The designed client size is both the starting size and the smallest allowed. Without a primary
  // screen a 1024 x 768 screen is assumed.
  resize(kDesignedClientWidth, kDesignedClientHeight);
  setMinimumSize(kDesignedClientWidth, kDesignedClientHeight);
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
  const WindowPlacement placement = LoadSettings(options_, config_.folders.settings + shared::kSettingsFileName,
                                                 CurrentRect(), screen.width(), screen.height());
  // Until this flag is set, SaveSettings and ExcludeRulesChanged write nothing, so nothing that
  // fires during loading overwrites the file with values that are not yet loaded.
  settings_loaded_ = true;
  RestoreExcludeRules();
  if (placement.restore) {
    move(placement.rect.left, placement.rect.top);
    // The saved rectangle is the outer one: a saved width of kMinOuterWidth gives a client width
    // of kDesignedClientWidth. Without a saved placement the window is centred on the screen.
    resize(placement.rect.width - kFrameWidth, placement.rect.height - kFrameHeight);
  } else {
    move(screen.center() - QPoint(width() / 2, height() / 2));
  }
}

void TForm1::RestoreExcludeRules() {
  // The rules are read from the same settings file; any problems with them are kept for OpenLog to
  // write.
  exclude_rules_ = engine::ReadExcludeRules(config_.folders.settings + shared::kSettingsFileName, exclude_problems_);
  panel_.Engine()->SetExcludeRules(exclude_rules_);
  // The view edits the form's own rules through this pointer, so the rules must outlive the view;
  // the signal connected below then saves them and passes them on to the engine.
  tree_view_->SetExcludeRules(&exclude_rules_);
  connect(tree_view_, &TreeView1::excludeRulesChanged, this, [this] { ExcludeRulesChanged(); });
}

void TForm1::ExcludeRulesChanged() {
  // Every edit made from the folder menu is written to the settings file at once.
  if (settings_loaded_) engine::WriteExcludeRules(config_.folders.settings + shared::kSettingsFileName, exclude_rules_);
  panel_.Engine()->SetExcludeRules(exclude_rules_);
  // The counts start again with the next pass, as when the check marks change.
  panel_.Engine()->SelectionChanged();
}

// Each missing folder shows its own message and sets aborting_, so up to three messages can follow
// one another.
void TForm1::ReadSpecialFolders() {
  special_folders_ = platform::ReadSpecialFolders();
  const auto abort_with = [this](const char* message) {
    QMessageBox::information(this, QStringLiteral("Quobran"), QString::fromLatin1(message));
    aborting_ = true;
  };
  if (special_folders_.windows_dir.empty()) abort_with("Unable Get Windows System Directory!\nProgram aborting!");
  if (special_folders_.user_windows_dir.empty()) abort_with("Unable Get Windows System User Directory!\nProgram aborting!");
  if (special_folders_.temp_dir.empty()) abort_with("Unable Get Windows System Temporary Directory!\nProgram aborting!");
}

void TForm1::HandOverOptions() {
  // Loaded once per run, before the engine's first pass, so every file of it is judged alike.
  watcher_data_.LoadOnce();
  options_.ApplyOptions();
}

void TForm1::OpenLog() {
  // The log lives in the state folder and box cb8, restored by now, turns it on. Its first line is
  // the start, followed by one line for each exclude rule that was left out.
  log_ = engine::ActivityLog::Open(config_.folders.state + engine::kLogFileName, options_.Checked(Box::cb8), clock_);
  WriteLog("Quobran", "Started", "User request");
  for (const std::string& problem : exclude_problems_) WriteLog("Exclude", problem, "Left out");
}

void TForm1::StartEngine() {
  // The engine gets a plain pointer to the log, which the form owns; the destructor ends the
  // engine before the log goes.
  panel_.Engine()->Start(special_folders_, log_.get());
  // Each tick tells the panel whether this window is active.
  connect(&timer1_, &QTimer::timeout, this, [this] { panel_.Timer1Timer(isActiveWindow()); });
  timer1_.start(kTickInterval);
  // From now on, closeEvent sends a close request through Exit, and resizeEvent lays out the
  // controls.
  created_ = true;
}

TForm1::~TForm1() {
  // The engine's last line goes to the log, and it may be waiting for this thread: it ends first.
  panel_.SetView(nullptr);
  panel_.SetEngine(nullptr);
  // Saved after the engine has ended, so the final state is what gets written.
  SaveSettings();
  timer1_.stop();
  tray_animation_.stop();
  delete option_boxes_;
  // Deleted here, in the body, so the view and its model go before the drive tree they refer to is
  // freed along with the members.
  delete tree_view_;
}

// Adds the frame to the client size to give the outer rectangle that the settings keep.
WindowRect TForm1::CurrentRect() const { return {x(), y(), width() + kFrameWidth, height() + kFrameHeight}; }

void TForm1::UpdateDiskSizes() {
  // Does nothing before the tree exists, as happens when FormCreate stops at ClaimInstance.
  if (!drive_tree_) return;
  panel_.ShowDiskSizes(drive_tree_->UpdateDiskSizes());
}

// Paints a box into a pixmap at least 1 x 1 pixel: a shaded bevel, a one-pixel raised edge, the
// caption in the largest fitting bold Arial, and, for pb1, nine statistics lines.
QPixmap TForm1::PaintControl(Control control, const QString& caption) {
  const int w = std::max(1, Box(control).width());
  const int h = std::max(1, Box(control).height());
  QPixmap picture(w, h);
  QPainter painter(&picture);
  const bool button = control != Control::pb1;
  // Concentric rings, each inset one pixel further, cover the outer third; a box 30 pixels high
  // gets 10 rings, each with its own grey level from FrameLevel.
  for (int i = 0; i < h / 3; ++i) {
    const int level = FrameLevel(control, i, panel_.Brightness());
    painter.fillRect(QRect(i, i, w - 2 * i, h - 2 * i), QColor(level, level, level));
  }
  painter.setPen(Qt::black);
  // Black right and bottom edges and white left and top edges make the box look raised.
  painter.drawLine(w - 1, 0, w - 1, h - 1);
  painter.drawLine(w - 1, h - 1, 0, h - 1);
  painter.setPen(Qt::white);
  painter.drawLine(0, h - 1, 0, 0);
  painter.drawLine(0, 0, w - 1, 0);

  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  // The measuring callback changes the font's size as it goes, so the size FitCaption chose is set
  // again afterwards.
  const FittedCaption fitted = FitCaption(w, h, [&](int points) {
    font.setPointSize(points);
    const QFontMetrics metrics(font, &picture);
    return TextSize{metrics.horizontalAdvance(caption), metrics.height()};
  });
  font.setPointSize(fitted.points);
  painter.setFont(font);
  // drawText takes a baseline, so the ascent is added to the fitted top.
  const int ascent = QFontMetrics(font, &picture).ascent();
  // Only buttons get a black copy of the caption two pixels down and right, as a shadow.
  if (button) {
    painter.setPen(Qt::black);
    painter.drawText(fitted.x + 2, fitted.y + 2 + ascent, caption);
  }
  painter.setPen(ToQColor(CaptionColour(control, panel_.Hovered(control), panel_.Disabled(control), panel_.Brightness())));
  painter.drawText(fitted.x, fitted.y + ascent, caption);
  if (!button) {
    font.setPointSize(kStatisticsLinePoints);
    painter.setFont(font);
    const int line_ascent = QFontMetrics(font, &picture).ascent();
    // The statistics box shows panel labels 1 to 9, each at its own fixed height and colour.
    for (int line = 1; line <= 9; ++line) {
      const StatisticsLinePlace& place = kStatisticsLines[static_cast<size_t>(line - 1)];
      painter.setPen(ToQColor(place.colour));
      painter.drawText(kStatisticsLineX, place.y + line_ascent, ToQString(panel_.Label(line)));
    }
  }
  return picture;
}

// pb1 is the statistics box and does nothing on a click; each other box runs the panel handler
// with its own name.
void TForm1::Click(Control control) {
  switch (control) {
    case Control::pb1:
      return;
    case Control::pb2:
      return panel_.pb2Click();
    case Control::pb3:
      return panel_.pb3Click();
    case Control::pb4:
      return panel_.pb4Click();
    case Control::pb5:
      return panel_.pb5Click();
    case Control::pb6:
      return panel_.pb6Click();
    case Control::pb7:
      return panel_.pb7Click();
  }
}

void TForm1::SetTimerInterval(int milliseconds) {
  // Skipped when unchanged, because setting the interval of a running timer restarts its
  // countdown.
  if (timer1_.interval() != milliseconds) timer1_.setInterval(milliseconds);
}

void TForm1::SetStatusBar(const std::string& text) { status_bar_->showMessage(ToQString(text)); }

void TForm1::SetTrayAnimation(bool on) {
  // Both checks make repeated calls harmless; a stopped animation keeps showing whatever frame it
  // reached.
  if (on && !tray_animation_.isActive()) tray_animation_.start();
  if (!on && tray_animation_.isActive()) tray_animation_.stop();
}

void TForm1::SetTrayHint(const std::string& text) {
  tray_hint_ = ToQString(text);
  tray_->setToolTip(tray_hint_);
}

void TForm1::ShowNotice(const std::string& text) {
  status_bar_->showMessage(ToQString(text));
  // A notice also goes to standard error, so it stays on record after the status bar changes.
  std::fprintf(stderr, "quobran: %s\n", text.c_str());
}

void TForm1::ShowBalloon(const std::string& text) {
  // Each balloon's text is kept in balloons_ and shown from there as an information message.
  balloons_.push_back(ToQString(text));
  tray_->showMessage(QStringLiteral("Quobran"), balloons_.back(), QSystemTrayIcon::Information);
}

void TForm1::Repaint(Control control) { Box(control).update(); }
// The tree's rows are drawn on its viewport, so that is what needs repainting.
void TForm1::RepaintTree() { tree_view_->viewport()->update(); }
bool TForm1::WindowVisible() const { return isVisible(); }
void TForm1::SetWindowVisible(bool visible) { setVisible(visible); }

void TForm1::BringToFront() {
  raise();
  activateWindow();
}

void TForm1::ShowAbout(bool silent) {
  // The desktop opener lives until exec returns, so it outlives the dialog that holds a reference
  // to it; an opener in the config takes its place.
  DesktopAddressOpener desktop;
  TForm3 about(this, *sound_, silent, config_.opener != nullptr ? *config_.opener : desktop);
  about.exec();
}

void TForm1::RebuildTree() {
  // After a refresh the disk sizes are recomputed from the new tree.
  tree_view_->Model().Rebuild();
  UpdateDiskSizes();
}

void TForm1::PumpMessages() {
  QCoreApplication::processEvents();
  // A round is a short wait too, so the 999 rounds give the engine time to finish its file.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void TForm1::WriteLog(const std::string& action, const std::string& object, const std::string& reason) {
  // Does nothing before OpenLog or after CloseLog.
  if (log_) log_->WriteLog(action, object, reason);
}

void TForm1::CloseLog() { log_.reset(); }

void TForm1::SaveSettings() {
  // Nothing is saved before RestoreSettings has loaded the file.
  if (!settings_loaded_) return;
  compressor::SaveSettings(options_, config_.folders.settings + shared::kSettingsFileName, CurrentRect());
}

void TForm1::CloseWindow() {
  // Set first, so the close that follows is accepted instead of being sent back through Exit.
  closing_ = true;
  // The tray icon is hidden before quitting.
  tray_->hide();
  close();
  QCoreApplication::quit();
}

void TForm1::resizeEvent(QResizeEvent*) {
  // Before creation there is nothing to place yet.
  if (!created_ && tree_view_ == nullptr) return;
  for (int i = 1; i <= kControlCount; ++i) {
    // Each box's place comes from the client size; at a client height of 400 the status bar starts
    // at y = 381.
    const Rect place = ControlRect(static_cast<Control>(i), width(), height());
    boxes_[static_cast<size_t>(i - 1)]->setGeometry(place.left, place.top, place.width, place.height);
  }
  if (tree_view_ != nullptr) tree_view_->FollowClientHeight(height());
  if (option_boxes_ != nullptr) option_boxes_->FollowClientHeight(height());
  if (status_bar_ != nullptr) status_bar_->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A close before creation finished, or the one CloseWindow starts, goes through unchanged.
  if (closing_ || !created_) {
    event->accept();
    return;
  }
  // The window has no close box; a close asked for by the desktop goes through Exit.
  event->ignore();
  panel_.pb2Click();
}

}  // namespace compressor::ui
