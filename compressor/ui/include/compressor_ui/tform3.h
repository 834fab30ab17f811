#pragma once
#include <QDialog>
#include <QFont>
#include <QRect>
#include <QTimer>
#include <QUrl>
#include <vector>

#include "compressor/options_panel.h"
#include "compressor_ui/address_opener.h"

namespace compressor::ui {

// One line of the About window; an address line opens its address when clicked.
struct AboutLine {
  QString text;
  QUrl address;  // empty: plain text
};

// The About window: borderless, 488 x 281, modal over its owner. It types its eleven centred lines
// one character at a time over blended coloured ellipses, a sound per character and one per line.
// A click on an address line hands the address to the opener; a click elsewhere closes the window.
class TForm3 final : public QDialog {
  Q_OBJECT

 public:
  TForm3(QWidget* owner, SoundPlayer& sound, bool silent, AddressOpener& opener);

  // Name and version, the maker's notice, then the home page and the issue tracker.
  static std::vector<AboutLine> Lines();
  // An address configured empty points at the installed README instead.
  static QUrl Address(const QString& configured, const QString& readme);

  // One step of the typing, as the timer takes it: the next character, or the end of a line.
  void TypeNext();
  bool TypingDone() const { return line_ >= static_cast<int>(lines_.size()); }
  // The part of a line typed so far.
  QString Shown(int line) const;
  // Where a line's whole text is drawn.
  QRect Place(int line) const { return places_[static_cast<size_t>(line)]; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // The typed address line under a point, or -1.
  int AddressAt(QPoint point) const;
  QFont LineFont(int line) const;

  SoundPlayer& sound_;
  bool silent_;
  AddressOpener& opener_;
  std::vector<AboutLine> lines_;
  std::vector<QRect> places_;
  QTimer typing_;
  int line_ = 0;    // the line being typed
  int column_ = 0;  // characters of it typed
};

}  // namespace compressor::ui
