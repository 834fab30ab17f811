/*
 * Tests the activity log's line format, the escaping of fields and its reverse, and the separators
 * written when a log is new, appended to or cleared. It also checks that an unusable path fails
 * silently and that two threads writing at once never mix their lines. Every log is opened through
 * ActivityLog::Open with a FakeClock, so each line carries the same fixed stamp seen in the
 * expected strings.
 */
#include "engine/activity_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "engine_harness.h"
#include "escaped_text_reader.h"
#include "shared/escaped_text.h"
#include "temp_dir.h"

namespace {

using testing_support::FakeClock;
using testing_support::ReadFile;
using testing_support::TempDir;

// Single-digit month, day, hour, minute and second are zero-padded, and each line is four
// tab-separated fields ending in CR LF.
TEST(ActivityLogTest, LineFormatHasTwoDigitFields) {
  EXPECT_EQ(engine::FormatLogLine({2008, 1, 5, 9, 7, 3}, "Quobran", "Started", "User request"),
            "2008-01-05 09:07:03\tQuobran\tStarted\tUser request\r\n");
  EXPECT_EQ(engine::FormatLogLine({2008, 12, 31, 23, 59, 58}, "Analyze", "FilesCount", "0"),
            "2008-12-31 23:59:58\tAnalyze\tFilesCount\t0\r\n");
}

TEST(ActivityLogTest, FieldsAreEscapedAndReadBackToOneName) {
  struct Case {
    std::string field;
    std::string written;
  } cases[] = {
      {"/plain/path name.txt", "/plain/path name.txt"},
      {"tab\there", "tab\\there"},
      {"line\nfeed\r", "line\\nfeed\\r"},
      {"new\\nline.txt", "new\\\\nline.txt"},  // a backslash and an n, not a line feed
      {"C:\\x41\\", "C:\\\\x41\\\\"},
      {std::string("nul\0bell\x07", 9) + "\x7f", "nul\\x00bell\\x07\\x7F"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1B]0;title\\x07\\x1B[2J"},
      {"csi\xc2\x9b" "2J caf\xc3\xa9", "csi\\xC2\\x9B" "2J caf\xc3\xa9"},  // U+009B escaped, U+00E9 kept
      {"\xff\xfe\xc2 invalid UTF-8", "\xff\xfe\xc2 invalid UTF-8"},
  };
  // Collecting the escaped forms proves no two distinct fields share one written form, so reading
  // back is unambiguous.
  std::set<std::string> written;
  for (const Case& c : cases) {
    EXPECT_EQ(shared::EscapedText(c.field), c.written);
    // ReadBackEscaped must undo EscapedText exactly for every case, including invalid UTF-8 that
    // is kept as it is.
    EXPECT_EQ(testing_support::ReadBackEscaped(c.written), c.field);
    written.insert(c.written);
  }
  EXPECT_EQ(written.size(), std::size(cases));
  // The tab and line feed in the object are escaped, so the line keeps exactly its three
  // separating tabs and the single LF of its CR LF ending.
  const std::string line = engine::FormatLogLine({2008, 6, 15, 14, 3, 7}, "Compress", "a\tb\nc", "Seldom used");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

// A new log begins with ***; opening an existing one without clearing adds two empty CR LF lines
// and a new ***; opening with true clears it and starts over as on a first run.
TEST(ActivityLogTest, SeparatorsForFirstRunLaterRunsAndClearedLog) {
  TempDir dir;
  FakeClock clock;
  const std::string path = dir.path() + engine::kLogFileName;
  const std::string started = "2008-06-15 14:03:07\tQuobran\tStarted\tUser request\r\n";
  engine::ActivityLog::Open(path, false, clock)->WriteLog("Quobran", "Started", "User request");
  EXPECT_EQ(ReadFile(path), "***\r\n" + started);
  engine::ActivityLog::Open(path, false, clock)->WriteLog("Quobran", "Started", "User request");
  EXPECT_EQ(ReadFile(path), "***\r\n" + started + "\r\n\r\n***\r\n" + started);
  engine::ActivityLog::Open(path, true, clock)->WriteLog("Quobran", "Started", "User request");
  EXPECT_EQ(ReadFile(path), "***\r\n" + started);
}

TEST(ActivityLogTest, UnusableLogRunsOnSilently) {
  TempDir dir;
  FakeClock clock;
  // A folder where the log should be, and a folder that does not exist.
  testing_support::MakeDirs(dir.path() + engine::kLogFileName);
  // The first path is a folder and the second lies in a folder that does not exist; in both cases
  // Open still returns an object, marked not Valid, and WriteLog on it must not fail the test.
  for (const std::string& path : {dir.path() + engine::kLogFileName, dir.path() + "missing/Quobran.log"}) {
    auto log = engine::ActivityLog::Open(path, false, clock);
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->Valid());
    log->WriteLog("Quobran", "Started", "User request");
  }
}

// Long object paths make each line wide, so lines from the two threads would show as broken fields
// if they interleaved.
TEST(ActivityLogTest, TwoWritersNeverMixLines) {
  TempDir dir;
  FakeClock clock;
  const std::string path = dir.path() + engine::kLogFileName;
  // Opening with true clears any old log, so the file begins with a single *** line.
  auto log = engine::ActivityLog::Open(path, true, clock);
  constexpr int kLines = 10000;
  auto writer = [&](const std::string& who) {
    for (int i = 0; i < kLines; ++i) log->WriteLog(who, "/some/longer/path/to/make/lines/wide/" + std::to_string(i), who);
  };
  std::thread a(writer, "Main");
  std::thread b(writer, "Engine");
  a.join();
  b.join();
  std::istringstream in(ReadFile(path));
  std::string line;
  std::getline(in, line);
  // getline splits on LF only, so each line keeps its trailing CR.
  EXPECT_EQ(line, "***\r");
  int main_lines = 0, engine_lines = 0, main_next = 0, engine_next = 0;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.back(), '\r');
    std::istringstream split(line.substr(0, line.size() - 1));
    std::string stamp, action, object, reason;
    std::getline(split, stamp, '\t');
    std::getline(split, action, '\t');
    std::getline(split, object, '\t');
    std::getline(split, reason, '\t');
    // The writer's name is passed as both action and reason, so a line mixed from two writers
    // would show them differing.
    ASSERT_EQ(action, reason) << line;
    // Each writer's lines stay in its own order.
    const int number = std::stoi(object.substr(object.rfind('/') + 1));
    if (action == "Main") {
      ASSERT_EQ(number, main_next++);
      ++main_lines;
    } else {
      ASSERT_EQ(action, "Engine");
      ASSERT_EQ(number, engine_next++);
      ++engine_lines;
    }
  }
  // Each writer's kLines lines all arrived, none lost or doubled.
  EXPECT_EQ(main_lines, kLines);
  EXPECT_EQ(engine_lines, kLines);
}

}  // namespace
