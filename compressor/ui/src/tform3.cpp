/*
 * Shows the About window: the constructor lays the lines out once, and a 20 ms timer calls
 * TypeNext, which moves a line and column cursor forward and asks for a repaint. paintEvent draws
 * five translucent radial glows and then, through Shown, only the text the cursor has reached. A
 * press asks AddressAt for a fully typed address line under the pointer, opens it if there is one
 * and otherwise closes the window; moving the pointer switches the cursor the same way.
 */
#include "compressor_ui/tform3.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <iterator>

namespace compressor::ui {

namespace {

// One character per 20 ms step, plus one step to end each line: "Quobran" takes 8 steps, 160 ms.
constexpr int kTypingStep = 20;
constexpr int kMargin = 14;
constexpr int kMinLineGap = 2;
constexpr int kTitlePoints = 16;
constexpr int kTextPoints = 10;

}  // namespace

TForm3::TForm3(QWidget* owner, SoundPlayer& sound, bool silent, AddressOpener& opener)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      sound_(sound),
      silent_(silent),
      opener_(opener),
      lines_(Lines()) {
  setObjectName(QStringLiteral("Form3"));
  setModal(true);
  setFixedSize(488, 281);
  setMouseTracking(true);
  // The lines share the height evenly between the top and bottom margins.
  const int count = static_cast<int>(lines_.size());
  int text_height = 0;
  for (int i = 0; i < count; ++i) text_height += QFontMetrics(LineFont(i), this).height();
  // The gap is what remains of the height, less the margins and the text, divided among count - 1
  // spaces, and never under 2 pixels. If the text takes 200 pixels: (281 - 28 - 200) / 10 = 5.
  // max(1, ...) keeps a single line from dividing by zero.
  const int gap = std::max(kMinLineGap, (height() - 2 * kMargin - text_height) / std::max(1, count - 1));
  int y = kMargin;
  for (int i = 0; i < count; ++i) {
    const QFontMetrics metrics(LineFont(i), this);
    const int w = metrics.horizontalAdvance(lines_[static_cast<size_t>(i)].text);
    // Each place is centred and exactly as wide as its whole text, which AddressAt relies on for
    // hits.
    places_.emplace_back((width() - w) / 2, y, w, metrics.height());
    y += metrics.height() + gap;
  }
  connect(&typing_, &QTimer::timeout, this, &TForm3::TypeNext);
  typing_.start(kTypingStep);
}

QUrl TForm3::Address(const QString& configured, const QString& readme) {
  // A non-empty setting is parsed as it stands; an empty one becomes a file address for the
  // README.
  return configured.isEmpty() ? QUrl::fromLocalFile(readme) : QUrl(configured);
}

// The version, the addresses and the README path come from build-time macros; the address lines
// show the address itself as their text.
std::vector<AboutLine> TForm3::Lines() {
  const QString readme = QStringLiteral(QUOBRAN_README_PATH);
  const QUrl home = Address(QStringLiteral(QUOBRAN_HOMEPAGE_URL), readme);
  const QUrl issues = Address(QStringLiteral(QUOBRAN_ISSUES_URL), readme);
  return {{QStringLiteral("Quobran"), {}},
          {QStringLiteral("Version %1").arg(QStringLiteral(QUOBRAN_VERSION)), {}},
          {QStringLiteral("Saves disk space with the file system's own compression"), {}},
          {QStringLiteral("Copyright (C) 2026 the Quobran developers"), {}},
          {QStringLiteral("This program is free software: you can redistribute it"), {}},
          {QStringLiteral("and/or modify it under the terms of the GNU General"), {}},
          {QStringLiteral("Public License, version 3 or any later version."), {}},
          {QStringLiteral("It comes with ABSOLUTELY NO WARRANTY."), {}},
          {QStringLiteral("Home page and issue tracker:"), {}},
          {home.toDisplayString(), home},
          {issues.toDisplayString(), issues}};
}

QFont TForm3::LineFont(int line) const {
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  // The constructor and paintEvent share this font, so the laid-out places match the drawn text.
  font.setPointSize(line == 0 ? kTitlePoints : kTextPoints);
  font.setUnderline(!lines_[static_cast<size_t>(line)].address.isEmpty());
  return font;
}

QString TForm3::Shown(int line) const {
  // Lines before the cursor are shown whole, lines after it not at all, and the current line up to
  // column_ characters.
  if (line < line_) return lines_[static_cast<size_t>(line)].text;
  if (line > line_) return {};
  return lines_[static_cast<size_t>(line)].text.left(column_);
}

void TForm3::TypeNext() {
  // The step after the last line has ended finds line_ equal to the count and stops the timer.
  if (TypingDone()) {
    typing_.stop();
    return;
  }
  // An empty line gets only the end step, with its line sound.
  if (column_ < lines_[static_cast<size_t>(line_)].text.size()) {
    ++column_;
    if (!silent_) sound_.Play(Sound::Move);
  } else {
    // A finished line gets a step and a sound of its own, so the lines are heard apart.
    ++line_;
    column_ = 0;
    if (!silent_) sound_.Play(Sound::LOn);
  }
  update();
}

void TForm3::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), QColor(20, 20, 40));
  const QColor colours[] = {QColor(200, 66, 66, 110), QColor(100, 255, 100, 90), QColor(100, 100, 255, 110),
                            QColor(200, 100, 200, 100), QColor(100, 200, 200, 90)};
  // Some glows start above or left of the window and are clipped; each fades to transparent at
  // half its width.
  const QRect places[] = {{-60, -40, 300, 220}, {250, -30, 280, 200}, {90, 120, 320, 200},
                          {-40, 150, 220, 180}, {330, 140, 220, 180}};
  for (size_t i = 0; i < std::size(colours); ++i) {
    QRadialGradient gradient(QRectF(places[i]).center(), places[i].width() / 2.0);
    gradient.setColorAt(0, colours[i]);
    gradient.setColorAt(1, Qt::transparent);
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(places[i]);
  }
  // Only lines up to the cursor are drawn, and each is centred across the full width, which
  // matches the x of its place.
  for (int i = 0; i < static_cast<int>(lines_.size()) && i <= line_; ++i) {
    const QRect place = Place(i);
    painter.setFont(LineFont(i));
    if (i == 0) {
      painter.setPen(QColor(200, 200, 255));
    } else if (!lines_[static_cast<size_t>(i)].address.isEmpty()) {
      painter.setPen(QColor(150, 210, 255));
    } else {
      painter.setPen(QColor(230, 230, 230));
    }
    painter.drawText(QRect(0, place.top(), width(), place.height()), Qt::AlignHCenter, Shown(i));
  }
}

int TForm3::AddressAt(QPoint point) const {
  // Only lines before the cursor, which are fully typed, can be hit, so an address becomes
  // clickable only once its line has ended.
  for (int i = 0; i < static_cast<int>(lines_.size()) && i < line_; ++i) {
    if (!lines_[static_cast<size_t>(i)].address.isEmpty() && Place(i).contains(point)) return i;
  }
  return -1;
}

void TForm3::mousePressEvent(QMouseEvent* event) {
  const int line = AddressAt(event->position().toPoint());
  if (line < 0) {
    // accept() closes the dialog, so the exec in the caller returns.
    accept();
    return;
  }
  // Without a handler for the address nothing happens; the window stays either way.
  opener_.Open(lines_[static_cast<size_t>(line)].address);
}

void TForm3::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking, set in the constructor, delivers moves with no button held, so the hand
  // appears on hover.
  setCursor(AddressAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace compressor::ui
