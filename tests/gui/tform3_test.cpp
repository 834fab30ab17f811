// The About window on Qt's offscreen platform: its typing, its sounds and where a click goes.
#include "compressor_ui/tform3.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using compressor::Sound;
using compressor::ui::AboutLine;
using compressor::ui::TForm3;

// Sound player that appends every sound it is asked to play, in order, so a test can count how
// many of each kind the window produced.
class CountingSounds final : public compressor::SoundPlayer {
 public:
  void Play(Sound sound) override { played.push_back(sound); }
  // Counts by a linear scan over played; it returns long so it compares directly with the test's
  // long total of characters.
  long Count(Sound sound) const { return std::count(played.begin(), played.end(), sound); }
  std::vector<Sound> played;
};

// Address opener stub that records each address it is handed and replies with answer, so a test
// sees what was asked and how the window reacts when opening fails.
class RecordingOpener final : public compressor::ui::AddressOpener {
 public:
  bool Open(const QUrl& address) override {
    asked.push_back(address);
    return answer;
  }
  bool answer = true;
  std::vector<QUrl> asked;
};

void TypeAll(TForm3& about) {
  // Drives the typing by hand, one TypeNext per step until TypingDone; the 10000-step cap stops a
  // window that never finishes from hanging the test.
  for (int step = 0; step < 10000 && !about.TypingDone(); ++step) about.TypeNext();
}

// Pixels of a line's place that are brighter than any ellipse over the dark ground.
int BrightPixels(TForm3& about, int line) {
  // Grabs the whole rendered widget; Place may reach past the image, so the rectangle is clipped
  // before it is scanned.
  const QImage image = about.grab().toImage();
  const QRect place = about.Place(line).intersected(image.rect());
  int bright = 0;
  for (int y = place.top(); y <= place.bottom(); ++y) {
    for (int x = place.left(); x <= place.right(); ++x) {
      // Lightness runs 0 to 255; only pixels above 180 count, which the ellipses on the dark
      // ground never reach, so any hit is drawn text.
      if (QColor(image.pixel(x, y)).lightness() > 180) ++bright;
    }
  }
  return bright;
}

TEST(TForm3, TypesElevenLinesWithASoundPerCharacterAndPerLine) {
  CountingSounds sounds;
  RecordingOpener opener;
  // This test passes false as the third argument and expects sounds; the timer test below passes
  // true and expects silence.
  TForm3 about(nullptr, sounds, false, opener);
  const std::vector<AboutLine> lines = TForm3::Lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0].text, QStringLiteral("Quobran"));
  EXPECT_TRUE(lines[1].text.startsWith(QStringLiteral("Version ")));
  EXPECT_EQ(lines[3].text, QStringLiteral("Copyright (C) 2026 the Quobran developers"));
  EXPECT_FALSE(lines[9].address.isEmpty());
  EXPECT_FALSE(lines[10].address.isEmpty());
  EXPECT_NE(lines[9].address, lines[10].address);

  about.show();
  EXPECT_EQ(BrightPixels(about, 9), 0);
  long characters = 0;
  // Expected Move count: one per character, summed over all eleven lines.
  for (const AboutLine& line : lines) characters += line.text.size();
  TypeAll(about);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(about.Shown(i), lines[static_cast<size_t>(i)].text) << "line " << i;
  EXPECT_EQ(sounds.Count(Sound::Move), characters);
  // One LOn per line, eleven in all, on top of the per-character sounds.
  EXPECT_EQ(sounds.Count(Sound::LOn), 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_GT(BrightPixels(about, i), 0) << "line " << i;
    EXPECT_LE(about.Place(i).right(), about.width()) << "line " << i;
    if (i > 0) {
      // Lines must not overlap: each one's top lies below the previous one's bottom.
      EXPECT_GT(about.Place(i).top(), about.Place(i - 1).bottom()) << "line " << i;
    }
  }
  // The last line must end inside the window's height.
  EXPECT_LE(about.Place(10).bottom(), about.height());
}

TEST(TForm3, TypesByItsOwnTimerAndStaysSilentWhenTold) {
  CountingSounds sounds;
  RecordingOpener opener;
  TForm3 about(nullptr, sounds, true, opener);
  about.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !about.Shown(1).isEmpty(); }, 5000));
  EXPECT_EQ(about.Shown(0), QStringLiteral("Quobran"));
  EXPECT_TRUE(about.Shown(10).isEmpty());
  EXPECT_TRUE(sounds.played.empty());
}

TEST(TForm3, AddressConfiguredEmptyIsTheInstalledReadme) {
  // A non-empty configured address is used as given, and the readme path is ignored.
  EXPECT_EQ(TForm3::Address(QStringLiteral("https://example.org/q"), QStringLiteral("/usr/share/doc/Quobran/README.md")),
            QUrl(QStringLiteral("https://example.org/q")));
  // An empty configured address falls back to a file: URL for the given local readme path.
  const QUrl readme = TForm3::Address(QString(), QStringLiteral("/usr/share/doc/Quobran/README.md"));
  EXPECT_EQ(readme.scheme(), QStringLiteral("file"));
  EXPECT_EQ(readme.toLocalFile(), QStringLiteral("/usr/share/doc/Quobran/README.md"));
}

TEST(TForm3, AClickOnAnAddressOpensItAndAClickElsewhereCloses) {
  const std::vector<AboutLine> lines = TForm3::Lines();
  struct Case {
    const char* name;
    bool typed;         // the typing has finished
    int line;           // -1: a corner of the window
    bool opener_answer;
    bool opens;
  };
  // Each case sets whether typing finished, which line is clicked (-1 for a corner), the opener's
  // reply, and whether the click should open an address instead of closing the window.
  const Case cases[] = {
      {"home page", true, 9, true, true},
      {"issue tracker", true, 10, true, true},
      {"address without a handler", true, 9, false, true},
      {"plain line", true, 3, true, false},
      {"title", true, 0, true, false},
      {"corner", true, -1, true, false},
      {"address not typed yet", false, 9, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingSounds sounds;
    RecordingOpener opener;
    opener.answer = c.opener_answer;
    // A fresh window per case, so the opener, the sounds and the spy all start empty.
    TForm3 about(nullptr, sounds, true, opener);
    about.show();
    if (c.typed) TypeAll(about);
    // finished is emitted when the dialog closes, so its count tells whether the click closed the
    // window.
    QSignalSpy closed(&about, &QDialog::finished);
    // The corner is 3 px inside the bottom-left, a point no line's place is expected to cover.
    const QPoint point = c.line < 0 ? QPoint(3, about.height() - 3) : about.Place(c.line).center();
    QTest::mouseClick(&about, Qt::LeftButton, Qt::NoModifier, point);
    if (c.opens) {
      // An address click asks the opener exactly once and leaves the window open, even when the
      // opener answers false.
      ASSERT_EQ(opener.asked.size(), 1u);
      EXPECT_EQ(opener.asked[0], lines[static_cast<size_t>(c.line)].address);
      EXPECT_TRUE(about.isVisible());
      EXPECT_EQ(closed.count(), 0);
    } else {
      EXPECT_TRUE(opener.asked.empty());
      EXPECT_FALSE(about.isVisible());
      EXPECT_EQ(closed.count(), 1);
    }
  }
}

}  // namespace
