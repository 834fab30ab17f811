// quobran-cli as a real process over a loop-mounted btrfs: what it prints, what it logs, and that
// no sequence of passes changes a byte or a time of any file.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <regex>
#include <set>
#include <sstream>

#include "child_process.h"
#include "cli_run.h"
#include "deep_folder.h"
#include "engine_harness.h"
#include "escaped_text_reader.h"
#include "sample_data.h"
#include "scratch_btrfs.h"
#include "shared/ascii_case.h"
#include "shared/escaped_text.h"
#include "shell_command.h"
#include "watcher/save_monitor_data.h"
#include <nlohmann/json.hpp>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::CompressibleText;
using testing_support::IncompressibleBytes;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::CliRun;
using testing_support::WriteFile;

// Each test gets a fresh btrfs volume and an empty home, whose log collects the lines of every cli
// run in that test.
class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SCRATCH_BTRFS();
    // quobran-cli holds the "Quobran" marker, an abstract socket name: a network namespace of our
    // own keeps a Quobran of another test (or of the user) from making it end with 3.
    static const bool isolated = unshare(CLONE_NEWNET) == 0;
    ASSERT_TRUE(isolated);
    // Fingerprints read every file: without noatime that would make them all recently used.
    fs_ = std::make_unique<testing_support::ScratchBtrfs>(768, "noatime");
    root_ = fs_->root();
  }

  // Runs the cli with the fixture's home as QUOBRAN_HOME, so its settings and log live there.
  CliRun Cli(const std::string& arguments) { return testing_support::RunCli(QUOBRAN_CLI, home_.path(), arguments); }

  std::vector<std::string> LogEvents() { return testing_support::ReadLogEvents(home_.path() + "Quobran.log"); }

  std::string Capture(const std::string& command) { return testing_support::CaptureOutput(command); }

  // Every file's SHA-256, access and modification time.
  std::string Fingerprint(const std::string& folder) {
    // The first find lists each relative path with its access and modification times to the
    // fraction of a second, sorted. The second hashes every file. Its null separators keep names
    // holding spaces or newlines whole. Two equal fingerprints therefore mean no byte and no time
    // changed.
    return Capture("cd '" + folder + "' && find . -type f -printf '%P %A@ %T@\\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum");
  }
  // The lsattr flags of every file. Equal text means no flag changed. Error messages are dropped.
  std::string Flags(const std::string& folder) { return Capture("lsattr -R '" + folder + "' 2>/dev/null"); }
  int64_t DiskUsage(const std::string& folder) { return MeasureWithCompsize(folder).disk_usage; }
  // quobran-cli on a terminal of its own (a pty under script): everything the terminal got.
  std::string CliOnTerminal(const std::string& arguments) {
    // script -qec runs the command on a pseudo-terminal and discards its typescript to /dev/null,
    // so the cli believes it writes to a terminal. The arguments go inside single quotes, so they
    // must hold none themselves, while a "$VAR" in them is expanded by the inner shell.
    return Capture("QUOBRAN_HOME='" + home_.path() + "' script -qec '" QUOBRAN_CLI " " + arguments + "' /dev/null 2>&1");
  }

  // compsize's figures in bytes, and the names it processed.
  struct Compsize {
    // -1 marks a figure that compsize's output did not contain.
    int64_t files = -1, disk_usage = -1, uncompressed = -1, referenced = -1;
  };
  Compsize MeasureWithCompsize(const std::string& folder) {
    // sync makes delayed writes reach their extents before compsize reads them. Otherwise fresh
    // data could be missed or measured before it is compressed.
    Shell("sync");
    Compsize measured;
    // With -b, compsize prints plain byte counts that stream extraction can read.
    std::istringstream lines(Capture("compsize -b '" + folder + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string first, percent;
      if (!(fields >> first)) continue;
      // This reads compsize's line "Processed N files".
      if (first == "Processed") fields >> measured.files;
      // The TOTAL row gives a percentage, then disk usage, uncompressed and referenced bytes, in
      // that order.
      if (first == "TOTAL") fields >> percent >> measured.disk_usage >> measured.uncompressed >> measured.referenced;
    }
    return measured;
  }

  // Per file: how many extents FIEMAP reports and the bytes its data takes on disk.
  std::map<std::string, std::pair<int, int64_t>> Layout(const std::string& folder) {
    Shell("sync");
    std::map<std::string, std::pair<int, int64_t>> layout;
    std::istringstream names(Capture("find '" + folder + "' -type f"));
    for (std::string path; std::getline(names, path);) {
      // filefrag prints "path: N extents found". Taking the last ": " keeps a path that holds ": "
      // from being misread. stoi reads the leading number, and -1 stands for output without one.
      const std::string extents = Capture("filefrag '" + path + "'");
      const size_t colon = extents.rfind(": ");
      // The disk usage is measured by a separate compsize run for each file, so a change in either
      // the extent count or the bytes shows up as an unequal map.
      layout[path] = {colon == std::string::npos ? -1 : std::stoi(extents.substr(colon + 2)), DiskUsage(path)};
    }
    return layout;
  }
  int64_t FreeBytes() {
    Shell("sync");
    // This is the space available to an unprivileged writer, measured after sync so pending writes
    // are counted.
    return static_cast<int64_t>(std::filesystem::space(root_).available);
  }

  std::unique_ptr<testing_support::ScratchBtrfs> fs_;
  std::string root_;
  testing_support::TempDir home_;
};

// The number a statistics line of quobran-cli's output gives ("All Files Size: 43 Mebibytes" -> 43).
int64_t Figure(const std::string& out, const std::string& label) {
  // Returns -1 when the label is missing. A value that does not start with a number, such as "Less
  // than One Mebibyte", makes stoll throw and fails the test.
  const size_t at = out.find(label + ": ");
  return at == std::string::npos ? -1 : std::stoll(out.substr(at + label.size() + 2));
}

// The object fields of the log's lines of `action`, read back to the names they stand for.
std::vector<std::string> LoggedObjects(const std::vector<std::string>& events, const std::string& action) {
  std::vector<std::string> objects;
  for (const std::string& event : events) {
    if (event.rfind(action + "|", 0) != 0) continue;
    // The field runs from just after "action|" to the last '|'. With action "Decompress",
    // "Decompress|/a|Frequently used" gives "/a".
    const std::string field = event.substr(action.size() + 1, event.rfind('|') - action.size() - 1);
    objects.push_back(testing_support::ReadBackEscaped(field).value_or("unreadable: " + field));
  }
  return objects;
}

// A mixed tree of 2,000 files last used ten days ago: text that compresses, noise that does not,
// files of at most two clusters, names with listed extensions.
void MakeMixedTree(const std::string& top) {
  for (int folder = 0; folder < 40; ++folder) {
    const std::string dir = top + "d" + std::to_string(folder) + "/";
    testing_support::MakeDirs(dir);
    for (int i = 0; i < 50; ++i) {
      // n numbers the file across the whole tree, from 0 to 1999. Its remainder by 5 chooses one
      // of five kinds, so each kind has 400 files, 10 in every folder.
      const int n = folder * 50 + i;
      const std::string name = dir + "f" + std::to_string(i);
      switch (n % 5) {
        case 0: WriteFile(name + ".txt", CompressibleText(9000 + (n * 131) % 60000, n)); break;
        case 1: WriteFile(name + ".log", CompressibleText(20000 + (n * 977) % 200000, n)); break;
        // For example, n = 7 gives a .bin file of 10000 + 497 = 10,497 incompressible bytes.
        case 2: WriteFile(name + ".bin", IncompressibleBytes(10000 + (n * 71) % 30000, static_cast<uint32_t>(n))); break;
        // For example, n = 3 gives a .small file of 103 bytes, far below the two-cluster limit.
        case 3: WriteFile(name + ".small", CompressibleText(100 + n % 8000, n)); break;
        // This is compressible text under a listed extension, so the name rather than the content
        // decides.
        default: WriteFile(name + ".jpg", CompressibleText(30000, n)); break;
      }
    }
  }
  // Both access and modification times go ten days back, so every file counts as seldom used.
  ASSERT_EQ(Shell("find '" + top + "' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);
}

TEST_F(CliTest, HelpBadWordsAndMissingFolders) {
  const CliRun help = Cli("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: quobran-cli analyze|stretch"));
  EXPECT_THAT(help.out, HasSubstr("3 Quobran already running"));
  // Every case must end with 2, say why on stderr, and print nothing on stdout.
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"", "no command given"},
      {"compress " , "unknown command compress"},
      {"analyze --fast /", "unknown option --fast"},
      {"analyze", "no folder given"},
      {"analyze /no/such/folder", "not a folder: /no/such/folder"},
      {"analyze --log", "--log needs a file name"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.arguments);
    EXPECT_EQ(run.exit_code, 2) << c.arguments;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.arguments;
    EXPECT_TRUE(run.out.empty()) << c.arguments;
  }
  // None of the refused command lines may have opened the log.
  EXPECT_FALSE(std::ifstream(home_.path() + "Quobran.log").good());  // bad words start nothing

  // The scratch volume lies below the temporary folder: skipped, and said so.
  const CliRun skipped = Cli("analyze --exclude-system '" + root_ + "'");
  EXPECT_EQ(skipped.exit_code, 0);
  EXPECT_THAT(skipped.err, HasSubstr("lies in a system folder and is skipped"));
  EXPECT_THAT(Cli("analyze --no-exclude-system '" + root_ + "'").err, testing::Not(HasSubstr("system folder")));
}

TEST_F(CliTest, StretchPrintsProgressTheStatisticsAndLogsEachAction) {
  const std::string top = root_ + "top/";
  testing_support::MakeDirs(top + "a");
  WriteFile(top + "a/big.txt", CompressibleText(3 << 20, 1));
  WriteFile(top + "a/two-clusters.txt", CompressibleText(8192, 2));
  // 40 files of 1 MiB, plus 3 MiB and 8192 bytes, make 45,096,960 bytes. That gives 42 files and
  // 43 MiB truncated, the figures checked below.
  for (int i = 0; i < 40; ++i) WriteFile(top + "tried" + std::to_string(i) + ".txt", CompressibleText(1 << 20, i));
  ASSERT_EQ(Shell("find '" + top + "' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);

  const CliRun run = Cli("stretch --no-exclude-system --try-file '" + top + "'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Stretching " + top));
  std::istringstream out(run.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // Exactly seven statistics lines: nothing else may go to stdout.
  ASSERT_EQ(lines.size(), 7u) << run.out;
  EXPECT_EQ(lines[0], "All Files Count: 42");
  EXPECT_EQ(lines[1], "Compressed Files Count: 0");
  EXPECT_EQ(lines[2], "All Files Size: 43 Mebibytes");
  EXPECT_THAT(lines[6], testing::MatchesRegex("Saved Disk\\(s\\) Space: [0-9]+ Mebibytes"));

  const auto events = LogEvents();
  ASSERT_GE(events.size(), 8u);
  EXPECT_EQ(events[0], "Quobran|Started|User request");
  EXPECT_EQ(events[1], "Rescan|Started|Initiated");
  EXPECT_EQ(std::count(events.begin(), events.end(), "Compress|" + top + "a/big.txt|Seldom used"), 1);
  // 41 of the 42 files get a Compress line.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("Compress|", 0) == 0; }), 41);
  // The engine has ended before the closing lines are written: the exit line is the last.
  const size_t n = events.size();
  // The closing lines are counted back from the end. Any line written after the exit line would
  // shift every one of them.
  EXPECT_EQ(events[n - 6], "Stretching|Complete|As Need");
  EXPECT_EQ(events[n - 5], "Stretch Thread|Termonating|Main Request");
  EXPECT_EQ(events[n - 4], "Stretching|Stopped|As need");
  EXPECT_EQ(events[n - 3], "Stretching|FilesCount|42");
  EXPECT_THAT(events[n - 2], testing::MatchesRegex("Stretching\\|Saved Disk Space\\|[0-9]+"));
  EXPECT_EQ(events[n - 1], "Quobran|Exit|User request");
}

TEST_F(CliTest, NoPassChangesABytesOrATimeAndTheSavingMatchesTheDisk) {
  const std::string top = root_ + "mixed/";
  MakeMixedTree(top);
  const std::string fingerprint = Fingerprint(top);
  const std::string flags = Flags(top);
  const int64_t usage_before = DiskUsage(top);
  ASSERT_GT(usage_before, 0) << "compsize missing?";

  // An analysis, even with --try-file, must leave bytes, times, flags and disk usage exactly as
  // they were.
  const CliRun analysis = Cli("analyze --no-exclude-system --try-file '" + top + "'");
  ASSERT_EQ(analysis.exit_code, 0) << analysis.err;
  EXPECT_THAT(analysis.out, HasSubstr("All Files Count: 2000"));
  EXPECT_EQ(Fingerprint(top), fingerprint);
  EXPECT_EQ(Flags(top), flags);
  EXPECT_EQ(DiskUsage(top), usage_before);

  // The log holds the analysis's lines too, so the counts below start after them.
  const size_t logged_before = LogEvents().size();
  const CliRun stretch = Cli("stretch --no-exclude-system '" + top + "'");
  ASSERT_EQ(stretch.exit_code, 0) << stretch.err;
  EXPECT_EQ(Fingerprint(top), fingerprint);
  const auto events = LogEvents();
  int64_t changed = 0, saved = -1;
  for (size_t i = logged_before; i < events.size(); ++i) {
    if (events[i].rfind("Compress|", 0) == 0) ++changed;
    // 28 is the length of "Stretching|Saved Disk Space|". What remains is the number of bytes
    // saved.
    if (events[i].rfind("Stretching|Saved Disk Space|", 0) == 0) saved = std::stoll(events[i].substr(28));
  }
  EXPECT_GT(changed, 600);
  const int64_t usage_after = DiskUsage(top);
  // The tolerance is one 4 KiB cluster per changed file. For example, 700 changed files allow
  // 2,867,200 bytes between the measured and the reported saving.
  EXPECT_NEAR(static_cast<double>(usage_before - usage_after), static_cast<double>(saved), 4096.0 * static_cast<double>(changed));
  EXPECT_GT(saved, 0);

  // Files used again are decompressed; then everything is defragmented.
  ASSERT_EQ(Shell("find '" + top + "d0' '" + top + "d1' -name '*.log' -exec touch -a {} +"), 0);
  // The touch changed access times, so later fingerprints are compared with this one, not the
  // first.
  const std::string used_again = Fingerprint(top);
  const CliRun decompress = Cli("stretch --no-exclude-system --decomp-worthy '" + top + "'");
  ASSERT_EQ(decompress.exit_code, 0) << decompress.err;
  const auto after_decompress = LogEvents();
  EXPECT_EQ(std::count_if(after_decompress.begin(), after_decompress.end(),
                          [](const std::string& e) { return e.rfind("Decompress|", 0) == 0 && e.find("|Frequently used") != std::string::npos; }),
            20);
  EXPECT_EQ(Fingerprint(top), used_again);
  const CliRun defragment = Cli("stretch --no-exclude-system --defragment --defragment-any '" + top + "'");
  ASSERT_EQ(defragment.exit_code, 0) << defragment.err;
  // Defragmenting every file must also leave every byte and time unchanged.
  EXPECT_EQ(Fingerprint(top), used_again);
}

TEST_F(CliTest, VelnorsStatisticsDecideWhenAskedTo) {
  const std::string top = root_ + "used/";
  testing_support::MakeDirs(top);
  // Both files were just written: by their access times both are in use.
  WriteFile(top + "rarely.txt", CompressibleText(100000, 1));
  WriteFile(top + "unknown.txt", CompressibleText(100000, 2));
  watcher::UseTable table;
  const std::string rarely = shared::AsciiLower(top + "rarely.txt");
  table.RecordUse(3, rarely, 1000000);
  table.RecordUse(3, rarely, 1000000 + 10 * 86400);  // one use every ten days
  ASSERT_EQ(watcher::SaveMonitorData(table, watcher::UseDataFilesIn(home_.path())), watcher::SaveResult::kSaved);

  ASSERT_EQ(Cli("stretch --no-exclude-system --no-use-velnor '" + top + "'").exit_code, 0);
  const auto without = LogEvents();
  // With the use data switched off, both freshly written files count as in use, and nothing is
  // compressed.
  EXPECT_EQ(std::count_if(without.begin(), without.end(), [](const std::string& e) { return e.rfind("Compress|", 0) == 0; }), 0);
  ASSERT_EQ(Cli("stretch --no-exclude-system --use-velnor '" + top + "'").exit_code, 0);
  const auto events = LogEvents();
  // With the use data, only the file recorded as used every ten days is compressed. The earlier
  // run added no Compress line, so the counts over the whole log belong to this run.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Compress|" + top + "rarely.txt|Seldom used"), 1);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("Compress|", 0) == 0; }), 1);
}

// A drive too full for a second copy: nothing is rewritten, nothing grows, every refusal is logged.
TEST_F(CliTest, ANearlyFullDriveIsNeverFilled) {
  // The fixture's volume is dropped first, then replaced by a 300 MiB one small enough to fill.
  fs_.reset();
  fs_ = std::make_unique<testing_support::ScratchBtrfs>(300, "noatime");
  root_ = fs_->root();
  // 300 MiB / 8 = 39,321,600 bytes.
  const int64_t margin = (300 << 20) / 8;  // on a drive this small, an eighth of it
  const std::string top = root_ + "top/";
  testing_support::MakeDirs(top);
  // 88 MiB plus 4 MiB of noise and ten 1 MiB texts make 12 files.
  WriteFile(top + "random.bin", IncompressibleBytes(88 << 20, 7));
  WriteFile(top + "small-random.bin", IncompressibleBytes(4 << 20, 8));
  for (int i = 0; i < 10; ++i) WriteFile(top + "text" + std::to_string(i) + ".txt", CompressibleText(1 << 20, i));
  ASSERT_EQ(Shell("find '" + top + "' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);
  // Fill the drive up to 18 MB free; the second filler gives 42 MB back later.
  const int64_t spare = FreeBytes() - 60'000'000;
  ASSERT_GT(spare, 0);
  WriteFile(root_ + "filler1", std::string(static_cast<size_t>(spare), 'x'));
  WriteFile(root_ + "filler2", IncompressibleBytes(42'000'000, 9));
  // Counts the lines from index `from` onward that begin with `prefix`, so later runs can be
  // counted apart from earlier ones.
  const auto MessagesAbout = [&](const std::vector<std::string>& events, size_t from, const std::string& prefix) {
    int64_t n = 0;
    for (size_t i = from; i < events.size(); ++i) n += events[i].rfind(prefix, 0) == 0;
    return n;
  };

  const int64_t full_free = FreeBytes();
  ASSERT_LT(full_free, margin);
  const auto full_layout = Layout(top);
  const CliRun full = Cli("stretch --no-smart-file --no-exclude-system '" + top + "'");
  // Done, but nothing could change: every refusal is summed up under its cause.
  ASSERT_EQ(full.exit_code, 4) << full.err;
  // Every file is counted as left unchanged, and every one of them under the cause "no room for a
  // second copy".
  EXPECT_THAT(full.out, HasSubstr("Files left unchanged: " + std::to_string(full_layout.size()) +
                                  "\n  No room for a second copy: " + std::to_string(full_layout.size()) + "\n"));
  // Free space may not fall by more than 1 MiB during the refused run.
  EXPECT_GE(FreeBytes(), full_free - (1 << 20));
  EXPECT_EQ(Layout(top), full_layout);
  auto events = LogEvents();
  for (const auto& [path, layout] : full_layout) {
    const auto compress = std::find(events.begin(), events.end(), "Compress|" + path + "|Seldom used");
    ASSERT_NE(compress, events.end()) << path;
    ASSERT_NE(compress + 1, events.end());
    // The refusal must come right after the file's own Compress line.
    EXPECT_EQ(compress[1], "Unchanged|" + path + "|No room for a second copy");
  }
  EXPECT_EQ(MessagesAbout(events, 0, "Decompress|"), 0);

  // With room for the small files: they are changed, the large one still is not, and the
  // incompressible one is rewritten once only to be tried, not again to be undone.
  ASSERT_EQ(Shell("rm '" + root_ + "filler2'"), 0);
  const size_t logged = events.size();
  const auto roomy_layout = Layout(top);
  const CliRun roomy = Cli("stretch --no-smart-file --no-exclude-system '" + top + "'");
  ASSERT_EQ(roomy.exit_code, 4) << roomy.err;
  EXPECT_THAT(roomy.out, HasSubstr("Files left unchanged: 1\n  No room for a second copy: 1\n"));
  EXPECT_GE(FreeBytes(), margin);
  const auto after = Layout(top);
  // The one trial rewrite may split the small one's data differently, never into more bytes.
  for (const auto& [path, layout] : roomy_layout) EXPECT_LE(after.at(path).second, layout.second) << path;
  EXPECT_EQ(after.at(top + "random.bin"), roomy_layout.at(top + "random.bin"));
  events = LogEvents();
  // All 12 files get a Compress line in this run. Only random.bin is then refused.
  EXPECT_EQ(MessagesAbout(events, logged, "Compress|"), 12);
  EXPECT_EQ(MessagesAbout(events, logged, "Unchanged|"), 1);
  EXPECT_EQ(std::count(events.begin() + static_cast<std::ptrdiff_t>(logged), events.end(),
                       "Unchanged|" + top + "random.bin|No room for a second copy"), 1);
  // small-random.bin is compressed once as a trial and taken back once, over the whole log.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Decompress|" + top + "small-random.bin|Not advantageously"), 1);
  for (const char* name : {"random.bin", "small-random.bin"}) {
    const std::string flags = Capture("lsattr '" + top + name + "'");
    // The first field of lsattr is the flag string. Neither noise file may keep the compression
    // flag.
    EXPECT_EQ(flags.substr(0, flags.find(' ')).find('c'), std::string::npos) << name;
  }
}

// The printed statistics as numbers: the two counts, then the five sizes in MiB (the saving's line
// "Less than One Mebibyte" reads 0).
std::vector<int64_t> PrintedNumbers(const std::string& out) {
  std::vector<int64_t> numbers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch number;
    // The regex is built anew for every line.
    if (std::regex_search(line, number, std::regex(": (-?[0-9]+)"))) {
      numbers.push_back(std::stoll(number[1]));
    } else if (line.find("Less than One Mebibyte") != std::string::npos) {
      numbers.push_back(0);
    }
  }
  return numbers;
}

int64_t Count(const std::vector<std::string>& events, const std::string& prefix) {
  // A prefix test, as rfind(prefix, 0) only matches at index 0.
  return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// Stopped at several moments of a stretch: the pass ends after the file under way, the log gets the
// run's closing lines and nothing after its exit line, the printed totals agree with each other,
// with the log and with the disk, and no file changes a byte or a time.
TEST_F(CliTest, ASignalEndsTheStretchBetweenFilesWithTotalsThatAddUp) {
  // Every file is alike: four clusters of text that compresses, last used ten days ago, so each
  // file examined is compressed, and the sizes follow from the count.
  constexpr int64_t kFileSize = 16384;
  // 4000 files of 16,384 bytes each, 100 to a folder, give 40 folders.
  constexpr int kFiles = 4000;
  struct Moment {
    const char* name;
    int signal;
    int64_t after_compressions;  // logged before the signal goes
    int exit_code;
    bool json;  // the same figures printed as JSON, which tells the interruption too
  } moments[] = {
      {"at-the-rescan", SIGINT, 0, 130, false},
      {"after-the-first-file", SIGINT, 1, 130, false},
      {"midway", SIGINT, 1500, 130, false},
      {"terminated", SIGTERM, 700, 143, false},
      {"midway-json", SIGINT, 1500, 130, true},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    const std::string top = root_ + moment.name + "/";
    for (int i = 0; i < kFiles; ++i) {
      if (i % 100 == 0) testing_support::MakeDirs(top + "d" + std::to_string(i / 100));
      WriteFile(top + "d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt", CompressibleText(kFileSize, i));
    }
    ASSERT_EQ(Shell("find '" + top + "' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);
    const std::string fingerprint = Fingerprint(top);
    const int64_t usage_before = DiskUsage(top);
    ASSERT_GT(usage_before, 0) << "compsize missing?";

    // Each moment gets its own log, stdout and stderr, so no moment reads another's lines.
    const std::string base = home_.path() + moment.name;
    // exec: the signal goes to quobran-cli itself.
    testing_support::ChildProcess cli(
        {"/bin/sh", "-c",
         std::string("exec " QUOBRAN_CLI " stretch --no-exclude-system --no-smart-file --no-try-file --no-preserve-system"
                     " --no-decomp-worthy --no-use-velnor --defragment --no-defragment-any") +
             (moment.json ? " --json" : "") +
             " --log '" + base + ".log' '" + top +
             "' >'" + base + ".out' 2>'" + base + ".err'"},
        {"QUOBRAN_HOME=" + home_.path()});
    // The signal waits until the rescan has started and at least the given number of files have
    // been compressed. An after_compressions of 0 sends it as soon as the rescan line is logged.
    ASSERT_TRUE(testing_support::Eventually(
        [&] {
          const auto events = testing_support::ReadLogEvents(base + ".log");
          return Count(events, "Rescan|Started") == 1 && Count(events, "Compress|") >= moment.after_compressions;
        },
        std::chrono::seconds(60)));
    cli.Signal(moment.signal);
    // An empty optional after 60 seconds never equals the expected code, so a hung child fails
    // here.
    ASSERT_EQ(cli.WaitExit(std::chrono::seconds(60)), moment.exit_code) << ReadFile(base + ".err");

    const auto events = testing_support::ReadLogEvents(base + ".log");
    // If the pass had finished before the signal, the checks below would not test an interruption.
    ASSERT_EQ(Count(events, "Stretching|Complete"), 0) << "the tree should outlast the signal";
    ASSERT_GE(events.size(), 7u);
    const size_t n = events.size();
    EXPECT_EQ(Count(events, "Canceling|Cancel|By Request"), 1);
    // From the end backwards: the exit line, the saved bytes, the files count, the stopped line
    // and then the thread line. Their fixed places show that nothing was written after the exit
    // line.
    EXPECT_EQ(events[n - 5], "Stretch Thread|Termonating|Main Request");
    EXPECT_EQ(events[n - 4], "Stretching|Stopped|As need");
    EXPECT_EQ(events[n - 1], "Quobran|Exit|User request") << "nothing follows the exit line";
    const int64_t compressed = Count(events, "Compress|");
    // One action per file examined, but for the one file the cancel may meet between its count
    // and its action: that action is not taken.
    ASSERT_EQ(Count({events[n - 3]}, "Stretching|FilesCount|"), 1);
    // The files count is the text after the prefix.
    const int64_t examined = std::stoll(events[n - 3].substr(std::string("Stretching|FilesCount|").size()));
    EXPECT_GE(examined - compressed, 0) << "one action per file examined";
    EXPECT_LE(examined - compressed, 1) << "one action per file examined";
    ASSERT_EQ(Count({events[n - 2]}, "Stretching|Saved Disk Space|"), 1);
    const int64_t saved = std::stoll(events[n - 2].substr(std::string("Stretching|Saved Disk Space|").size()));

    constexpr int64_t kMiB = 1 << 20;
    std::vector<int64_t> printed;
    // JSON sizes are in bytes. Dividing them by kMiB truncates them the way the text lines do, so
    // both paths fill the same seven numbers.
    if (moment.json) {
      const nlohmann::json figures = nlohmann::json::parse(ReadFile(base + ".out"));
      EXPECT_EQ(figures.at("interrupted"), true);
      const nlohmann::json& totals = figures.at("totals");
      // The JSON total is compared in bytes, exactly, with the log's saved figure.
      EXPECT_EQ(totals.at("saved"), saved) << "the bytes the log tells";
      printed = {totals.at("files").get<int64_t>(), totals.at("compressed_files").get<int64_t>()};
      for (const char* key : {"size", "size_on_disk", "real_size_on_disk", "already_saved", "saved"}) {
        printed.push_back(totals.at(key).get<int64_t>() / kMiB);
      }
    } else {
      printed = PrintedNumbers(ReadFile(base + ".out"));
    }
    ASSERT_EQ(printed.size(), 7u) << ReadFile(base + ".out");
    EXPECT_EQ(printed[0], examined) << "All Files Count";
    EXPECT_EQ(printed[1], 0) << "Compressed Files Count: none was when met";
    // For example, 1500 files examined make 24,576,000 bytes, which is 23 MiB truncated.
    EXPECT_EQ(printed[2], examined * kFileSize / kMiB) << "All Files Size";
    EXPECT_EQ(printed[3], examined * kFileSize / kMiB) << "Files Size on Disc(s)";
    // This is the real size as met, before any compression, so all three sizes are equal.
    EXPECT_EQ(printed[4], examined * kFileSize / kMiB) << "Real Files Size on Disc(s), as met";
    EXPECT_EQ(printed[5], 0) << "Already Saved Space";
    // The printed saving is the log's bytes, truncated to whole MiB.
    EXPECT_EQ(printed[6], saved / kMiB) << "Saved Disk(s) Space";
    // Any compressed file must show a saving, and no compression must show none.
    EXPECT_EQ(saved > 0, compressed > 0);
    // Every file compressed was compressed whole: the disk lost what the log says was saved.
    EXPECT_NEAR(static_cast<double>(usage_before - DiskUsage(top)), static_cast<double>(saved),
                4096.0 * static_cast<double>(compressed) + 1);
    EXPECT_EQ(Fingerprint(top), fingerprint) << "bytes, access and modification times";
  }
}

TEST_F(CliTest, NamesReadBackFromTheLogAndReachTheTerminalOnlyEscaped) {
  const std::string folder = root_ + "names/dir\x1b]0;pwned\x07\x1b[2J\x1b[H/";
  testing_support::MakeDirs(folder);
  const std::vector<std::string> names = {
      "title\x1b]0;pwned\x07", "clear\x1b[2J\x1b[H", "back\\slash", "tab\there",   "line\nfeed",
      "carriage\rreturn",      "new\\nline",         "new\nline",   "csi\xc2\x9b" "31m", "del\x7f",
  };
  for (size_t i = 0; i < names.size(); ++i) WriteFile(folder + names[i], CompressibleText(200000, static_cast<int>(i)));
  // Work enough for the progress line to show the folder.
  for (int i = 0; i < 30; ++i) WriteFile(folder + "filler" + std::to_string(i), CompressibleText(1 << 20, i));
  ASSERT_EQ(Shell("find '" + root_ + "names' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);
  // The folder reaches the inner shell through the environment as "$QUOBRAN_NAMES". This keeps its
  // control bytes out of the single-quoted command text built for script.
  ASSERT_EQ(setenv("QUOBRAN_NAMES", folder.c_str(), 1), 0);

  // Every run must show the folder in this escaped form.
  const std::string escaped_folder = shared::EscapedText(folder);
  struct Run {
    const char* arguments;
    const char* says;
  } runs[] = {
      {"stretch --no-exclude-system \"$QUOBRAN_NAMES\"", "Stretching "},
      {"analyze --exclude-system \"$QUOBRAN_NAMES\"", "lies in a system folder"},
      {"analyze \"$QUOBRAN_NAMES\"missing", "not a folder: "},
  };
  for (const Run& run : runs) {
    std::string shown = CliOnTerminal(run.arguments);
    EXPECT_THAT(shown, HasSubstr(run.says)) << run.arguments;
    EXPECT_THAT(shown, HasSubstr(escaped_folder)) << run.arguments;
    // What the program writes itself: the progress line's own "erase line", and the pty's CR LF.
    for (const std::string own : {"\r\x1b[K", "\r\n"}) {
      for (size_t at; (at = shown.find(own)) != std::string::npos;) shown.replace(at, own.size(), own == "\r\n" ? "\n" : "");
    }
    for (const char c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      // Any byte below 0x20 other than LF, or 0x7F, means a raw control character reached the
      // terminal.
      EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << run.arguments << ": raw byte " << int{byte};
    }
    // Checks that the two bytes of the csi name do not appear raw.
    EXPECT_EQ(shown.find("\xc2\x9b"), std::string::npos) << run.arguments;
  }

  // Each name stands in exactly one line, and reads back to exactly itself.
  std::multiset<std::string> compressed;
  for (const std::string& path : LoggedObjects(LogEvents(), "Compress")) {
    // Only names directly in the folder count, with the fillers dropped and the folder prefix cut
    // off.
    if (path.rfind(folder, 0) == 0 && path.find("filler") == std::string::npos) compressed.insert(path.substr(folder.size()));
  }
  EXPECT_EQ(compressed, std::multiset<std::string>(names.begin(), names.end()));
}

TEST_F(CliTest, AFileOfThirteenNamesCountsOnceAsCompsizeCountsIt) {
  const std::string top = root_ + "links/";
  testing_support::MakeDirs(top + "plain");
  testing_support::MakeDirs(top + "squeezed");
  testing_support::MakeDirs(top + "names");
  // New files under the folder inherit the compression flag, so the three s files start
  // compressed.
  ASSERT_EQ(Shell("chattr +c '" + top + "squeezed'"), 0);  // files written below it are compressed
  for (int i = 0; i < 3; ++i) {
    // p0 to p2 are 300,000, 301,000 and 302,000 bytes.
    WriteFile(top + "plain/p" + std::to_string(i), CompressibleText(300000 + 1000 * i, i));
    WriteFile(top + "squeezed/s" + std::to_string(i), CompressibleText(1 << 20, 10 + i));
  }
  WriteFile(top + "plain/many", CompressibleText(4 << 20, 99));
  // 12 more hard links give the 4 MiB file 13 names.
  for (int i = 1; i < 13; ++i) ASSERT_EQ(link((top + "plain/many").c_str(), (top + "names/n" + std::to_string(i)).c_str()), 0);
  ASSERT_EQ(Shell("find '" + top + "' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);
  // Seven distinct files: p0 to p2, s0 to s2 and the many-named one.
  constexpr int64_t kFiles = 7;
  constexpr double kMiB = 1048576.0;

  auto expect_figures_of_compsize = [&](int64_t compressed_files) {
    const Compsize disk = MeasureWithCompsize(top);
    // compsize counts names (7 files with 12 more names) and references per name, but the data
    // under them once: its uncompressed and disk figures are those of each file once.
    ASSERT_EQ(disk.files, kFiles + 12) << "compsize missing?";
    const CliRun analysis = Cli("analyze --no-exclude-system '" + top + "'");
    ASSERT_EQ(analysis.exit_code, 0) << analysis.err;
    EXPECT_EQ(Figure(analysis.out, "All Files Count"), kFiles);
    EXPECT_EQ(Figure(analysis.out, "Compressed Files Count"), compressed_files);
    // Whole mebibytes, truncated: within one cluster per file and the truncation.
    const double slack = 1 + kFiles * 4096 / kMiB;
    EXPECT_NEAR(static_cast<double>(Figure(analysis.out, "All Files Size")), static_cast<double>(disk.uncompressed) / kMiB, slack);
    EXPECT_NEAR(static_cast<double>(Figure(analysis.out, "Real Files Size on Disc(s)")), static_cast<double>(disk.disk_usage) / kMiB, slack);
  };
  // Before the stretch, only the three files under squeezed/ are compressed.
  expect_figures_of_compsize(3);

  // One decision for the file, under the first name met.
  const size_t logged_before = LogEvents().size();
  const CliRun stretch = Cli("stretch --no-exclude-system '" + top + "'");
  ASSERT_EQ(stretch.exit_code, 0) << stretch.err;
  const auto events = LogEvents();
  // Only this stretch's lines are considered.
  const auto compressed = LoggedObjects(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(logged_before), events.end()), "Compress");
  EXPECT_EQ(std::count_if(compressed.begin(), compressed.end(), [](const std::string& path) {
              return path.find("/names/n") != std::string::npos || path.find("/plain/many") != std::string::npos;
            }), 1) << testing::PrintToString(compressed);
  // The three p files plus the many-named file under one of its names make 4. The squeezed files
  // were already compressed.
  EXPECT_EQ(compressed.size(), 4u);
  EXPECT_THAT(stretch.out, HasSubstr("All Files Count: 7"));
  // After the stretch, all seven files count as compressed.
  expect_figures_of_compsize(kFiles);
}

TEST_F(CliTest, FilesBeyondOneSystemCallOfPathAreExaminedLikeOthers) {
  const std::string top = root_ + "deep/";
  testing_support::MakeDirs(top);
  WriteFile(top + "near.txt", CompressibleText(100000, 1));
  ASSERT_EQ(Shell("touch -a -m -d '10 days ago' '" + top + "near.txt'"), 0);
  const std::string deep = testing_support::MakeDeepFolder(
      top, 9000, std::string(120, 'p'), {{"far.txt", CompressibleText(100000, 2)}, {"farther.txt", CompressibleText(200000, 3)}}, 10);
  // The deep folder's path is longer than 8192 bytes, twice Linux's PATH_MAX of 4096, so it cannot
  // be passed whole in a single path argument.
  ASSERT_GT(deep.size(), 8192u);

  const CliRun stretch = Cli("stretch --no-exclude-system '" + top + "'");
  ASSERT_EQ(stretch.exit_code, 0) << stretch.err;
  EXPECT_THAT(stretch.out, HasSubstr("All Files Count: 3"));
  // Both deep files are logged under their full path, just like the near one.
  EXPECT_THAT(LoggedObjects(LogEvents(), "Compress"), testing::UnorderedElementsAre(top + "near.txt", deep + "far.txt", deep + "farther.txt"));
  const CliRun analysis = Cli("analyze --no-exclude-system '" + top + "'");
  EXPECT_THAT(analysis.out, HasSubstr("All Files Count: 3"));
  EXPECT_THAT(analysis.out, HasSubstr("Compressed Files Count: 3"));
}

// The kinds of extent compsize finds under a folder ("none", "zstd", ...).
std::set<std::string> ExtentTypes(const std::string& compsize_output) {
  std::set<std::string> types;
  std::istringstream lines(compsize_output);
  // Rows are taken only after compsize's "Type" heading. The flag is set after the check, so the
  // heading itself is never taken, and the TOTAL row is skipped.
  bool table = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first)) continue;
    // For example, rows starting "none" and "zstd" give {none, zstd}.
    if (table && first != "TOTAL") types.insert(first);
    if (first == "Type") table = true;
  }
  return types;
}

// The folders of one --by-folder listing, in the order printed.
std::vector<std::string> ListedFolders(const std::string& out, const std::string& title) {
  std::vector<std::string> folders;
  // A missing title makes find return npos, and substr then throws, failing the test.
  std::istringstream lines(out.substr(out.find(title)));
  std::string line;
  std::getline(lines, line);  // the title
  std::getline(lines, line);  // the headings
  while (std::getline(lines, line) && !line.empty()) folders.push_back(line.substr(line.rfind("  ") + 2));
  return folders;
}

TEST_F(CliTest, DecompressReturnsEveryFileToPlainExtentsWithBytesAndTimesKept) {
  const std::string top = root_ + "undo/";
  testing_support::MakeDirs(top + "a/b");
  WriteFile(top + "big.txt", CompressibleText(3 << 20, 1));
  WriteFile(top + "a/mid.txt", CompressibleText(300000, 2));
  WriteFile(top + "a/b/deep.log", CompressibleText(90000, 3));
  WriteFile(top + "a/noise.bin", IncompressibleBytes(200000, 4));
  ASSERT_EQ(Shell("find '" + top + "' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);
  // A stretch first, so there is compressed data to undo.
  ASSERT_EQ(Cli("stretch --no-exclude-system '" + top + "'").exit_code, 0);
  const std::set<std::string> compressed_types = ExtentTypes(Capture("sync; compsize -b '" + top + "' 2>/dev/null"));
  ASSERT_NE(compressed_types, std::set<std::string>{"none"}) << "the stretch compressed nothing";
  const std::string fingerprint = Fingerprint(top);
  const size_t logged_before = LogEvents().size();

  const CliRun run = Cli("decompress --no-exclude-system '" + top + "'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("All Files Count: 4"));
  // After sync, compsize may find only uncompressed extents under the tree.
  EXPECT_EQ(ExtentTypes(Capture("sync; compsize -b '" + top + "' 2>/dev/null")), std::set<std::string>{"none"});
  EXPECT_EQ(Fingerprint(top), fingerprint);
  const auto events = LogEvents();
  const std::vector<std::string> actions(events.begin() + static_cast<std::ptrdiff_t>(logged_before), events.end());
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "Decompress|" + top + "big.txt|By request"), 1);
  // Only decompressions: nothing compressed anew, nothing defragmented.
  for (const std::string& event : actions) {
    // A Compress line in this run would mean the command compressed something anew.
    EXPECT_EQ(event.rfind("Compress|", 0), std::string::npos) << event;
    EXPECT_EQ(event.find("Defragment"), std::string::npos) << event;
  }
  EXPECT_THAT(Cli("analyze --no-exclude-system '" + top + "'").out, HasSubstr("Compressed Files Count: 0"));

  // Data shared with a reflinked copy stays as it is, and the log tells why.
  const std::string shared = root_ + "shared/";
  testing_support::MakeDirs(shared);
  WriteFile(shared + "a.txt", CompressibleText(1 << 20, 5));
  ASSERT_EQ(Shell("touch -a -m -d '10 days ago' '" + shared + "a.txt'"), 0);
  ASSERT_EQ(Cli("stretch --no-exclude-system '" + shared + "'").exit_code, 0);
  // The reflinked copy shares the compressed extents of a.txt.
  ASSERT_EQ(Shell("cp -p --reflink=always '" + shared + "a.txt' '" + shared + "b.txt'"), 0);
  const std::string shared_fingerprint = Fingerprint(shared);
  const CliRun refused = Cli("decompress --no-exclude-system '" + shared + "'");
  // 4: the command finished, but a file was left unchanged.
  EXPECT_EQ(refused.exit_code, 4) << refused.err;
  EXPECT_THAT(refused.out, HasSubstr("Files left unchanged: 1\n  Shared with a snapshot or reflink: 1\n"));
  EXPECT_EQ(Fingerprint(shared), shared_fingerprint);
  const auto refusals = LogEvents();
  EXPECT_EQ(std::count(refusals.begin(), refusals.end(), "Unchanged|" + shared + "a.txt|Shared with a snapshot or reflink"), 1);
  // The shared data is still compressed.
  EXPECT_NE(ExtentTypes(Capture("sync; compsize -b '" + shared + "' 2>/dev/null")), std::set<std::string>{"none"});
}

TEST_F(CliTest, JsonParsesAndAgreesWithTheTextAndWithCompsize) {
  const std::string top = root_ + "json/";
  for (const char* folder : {"x", "y"}) {
    testing_support::MakeDirs(top + folder);
    for (int i = 0; i < 6; ++i) {
      WriteFile(top + folder + "/f" + std::to_string(i) + ".txt", CompressibleText(150000 + i * 70000, i));
    }
  }
  WriteFile(top + "y/noise.bin", IncompressibleBytes(500000, 9));
  ASSERT_EQ(Shell("find '" + top + "' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);
  const std::string json_path = home_.path() + "out.json";

  // A plain text run over the same folders gives the figures the JSON must agree with.
  const CliRun text = Cli("analyze --no-exclude-system '" + top + "x' '" + top + "y'");
  const CliRun analysis = Cli("analyze --json --no-exclude-system '" + top + "x' '" + top + "y'");
  ASSERT_EQ(analysis.exit_code, 0) << analysis.err;
  WriteFile(json_path, analysis.out);
  // json.tool must parse the output as a whole, so nothing but JSON may reach stdout.
  ASSERT_EQ(Shell("python3 -m json.tool '" + json_path + "' >/dev/null"), 0) << analysis.out;
  const nlohmann::json figures = nlohmann::json::parse(analysis.out);
  const nlohmann::json& totals = figures.at("totals");
  EXPECT_EQ(totals.at("files"), Figure(text.out, "All Files Count"));
  // Bytes divided by 1,048,576 and truncated must give the text's MiB figure.
  EXPECT_EQ(totals.at("size").get<int64_t>() / 1048576, Figure(text.out, "All Files Size"));
  EXPECT_EQ(totals.at("size_on_disk").get<int64_t>() / 1048576, Figure(text.out, "Files Size on Disc(s)"));
  EXPECT_EQ(figures.at("interrupted"), false);
  // The two given folders share the totals, and so does the one drive under them.
  ASSERT_EQ(figures.at("folders").size(), 2u);
  // The folder is reported with a trailing slash.
  EXPECT_EQ(figures.at("folders")[0].at("path"), top + "x/");
  EXPECT_EQ(figures.at("folders")[0].at("files").get<int64_t>() + figures.at("folders")[1].at("files").get<int64_t>(),
            totals.at("files").get<int64_t>());
  ASSERT_EQ(figures.at("drives").size(), 1u);
  // Both folders lie on the one scratch volume, whose root is the single drive.
  EXPECT_EQ(figures.at("drives")[0].at("path"), root_);
  EXPECT_EQ(figures.at("drives")[0].at("size_on_disk"), totals.at("size_on_disk"));

  const int64_t usage_before = DiskUsage(top);
  const CliRun stretch = Cli("stretch --json --no-exclude-system '" + top + "x' '" + top + "y'");
  ASSERT_EQ(stretch.exit_code, 0) << stretch.err;
  const nlohmann::json stretched = nlohmann::json::parse(stretch.out);
  const int64_t saved = stretched.at("totals").at("saved").get<int64_t>();
  EXPECT_GT(saved, 0);
  // 4096 × 12 is 49,152 bytes: one cluster for each of the twelve text files.
  constexpr double kClustersAllowed = 4096.0 * 12;  // one per file that could change
  EXPECT_NEAR(static_cast<double>(usage_before - DiskUsage(top)), static_cast<double>(saved), kClustersAllowed);
  // The per-folder gains add up exactly to the total saving.
  EXPECT_EQ(stretched.at("folders")[0].at("gain").get<int64_t>() + stretched.at("folders")[1].at("gain").get<int64_t>(),
            saved);
  EXPECT_EQ(stretched.at("drives")[0].at("files"), stretched.at("totals").at("files")) << "each file heard once";
  // What an analysis calls already saved is what compsize finds compression saved.
  const Compsize measured = MeasureWithCompsize(top);
  const nlohmann::json after = nlohmann::json::parse(Cli("analyze --json --no-exclude-system '" + top + "'").out);
  // Already saved space is uncompressed bytes minus bytes on disk, as compsize measures them.
  EXPECT_NEAR(static_cast<double>(after.at("totals").at("already_saved").get<int64_t>()),
              static_cast<double>(measured.uncompressed - measured.disk_usage), kClustersAllowed);
}

TEST_F(CliTest, ByFolderListsTheFoldersWithTheMostSavedAndTheMostToGainFirst) {
  const std::string top = root_ + "tree/";
  testing_support::MakeDirs(top + "packed/deeper");
  testing_support::MakeDirs(top + "half");
  testing_support::MakeDirs(top + "raw");
  WriteFile(top + "packed/deeper/a.txt", CompressibleText(4 << 20, 1));
  WriteFile(top + "half/a.txt", CompressibleText(1 << 20, 2));
  ASSERT_EQ(Shell("find '" + top + "' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);
  // This stretch compresses packed/deeper/a.txt (4 MiB) and half/a.txt (1 MiB). The files written
  // afterwards stay uncompressed.
  ASSERT_EQ(Cli("stretch --no-exclude-system '" + top + "'").exit_code, 0);
  WriteFile(top + "half/b.txt", CompressibleText(3 << 20, 3));
  WriteFile(top + "raw/a.txt", CompressibleText(8 << 20, 4));
  ASSERT_EQ(Shell("touch -a -m -d '10 days ago' '" + top + "half/b.txt' '" + top + "raw/a.txt'"), 0);

  const CliRun run = Cli("analyze --by-folder --no-exclude-system '" + top + "'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("All Files Count: 4"));
  // Sorted by saving: the top folder holds everything, then packed with 4 MiB compressed, half
  // with 1 MiB and raw with none.
  EXPECT_THAT(ListedFolders(run.out, "Folders by space already saved:"),
              ElementsAre(top, top + "packed/", top + "half/", top + "raw/"));
  // Sorted by gain: the top folder, then raw with 8 MiB untried, half with 3 MiB and packed with
  // nothing left to gain.
  EXPECT_THAT(ListedFolders(run.out, "Folders by space to gain:"),
              ElementsAre(top, top + "raw/", top + "half/", top + "packed/"));
  EXPECT_THAT(run.out, testing::ContainsRegex("4\\.0 MiB +8\\.0 MiB +" + top + "raw/\n"));  // half of 8 MiB, untried
  const CliRun deeper = Cli("analyze --by-folder=2 --no-exclude-system '" + top + "'");
  // --by-folder=2 reaches one level deeper, so packed/deeper/ follows its parent.
  EXPECT_THAT(ListedFolders(deeper.out, "Folders by space already saved:"),
              ElementsAre(top, top + "packed/", top + "packed/deeper/", top + "half/", top + "raw/"));
}

}  // namespace

namespace {

bool HasCompressLine(const std::vector<std::string>& events, const std::string& path) {
  // Matches the whole line, with the reason "Seldom used" included.
  return std::find(events.begin(), events.end(), "Compress|" + path + "|Seldom used") != events.end();
}

// Today's compressed formats are never tried under the smart file selector; a list of the user's
// own replaces them, and the fixed sixteen stay whatever it holds.
TEST_F(CliTest, ExtraExtensionsAreNeverTriedUnderTheSmartFileSelector) {
  struct Case {
    const char* settings;  // Quobran.ini
    std::vector<std::pair<const char*, bool>> files;  // name, compressed
  };
  const Case cases[] = {
      {"", {{"pack.xz", false}, {"film.MKV", false}, {"notes.txt", true}, {"raw.img", true}, {"photo.jpg", false}}},
      {"[SmartFile]\nExtraExtensions=img, .TXT\n",
       {{"pack.xz", true}, {"notes.txt", false}, {"raw.img", false}, {"photo.jpg", false}}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteFile(home_.path() + "Quobran.ini", c.settings);
    // The old log is removed, so each case reads only its own Compress lines.
    unlink((home_.path() + "Quobran.log").c_str());
    const std::string top = root_ + "formats" + std::to_string(round++) + "/";
    testing_support::MakeDirs(top);
    // Every file holds the same 1 MiB of text, so only its name can decide.
    for (const auto& [name, compressed] : c.files) WriteFile(top + name, CompressibleText(1 << 20, 3));
    ASSERT_EQ(Shell("find '" + top + "' -type f -exec touch -a -m -d '10 days ago' {} +"), 0);
    const CliRun run = Cli("stretch --no-exclude-system --smart-file '" + top + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto events = LogEvents();
    for (const auto& [name, compressed] : c.files) EXPECT_EQ(HasCompressLine(events, top + name), compressed) << name;
  }
}

// The chosen algorithm reaches the disk and the file's property; decompression takes the property
// away. Bad words are refused, bad settings fall back with a line on stderr.
TEST_F(CliTest, TheChosenAlgorithmCompressesAndStaysWithTheFile) {
  struct Case {
    const char* arguments;
    const char* settings;
    const char* algorithm;
    const char* warning;  // "": none
  };
  const Case cases[] = {
      {"--algorithm zlib", "", "zlib", ""},
      {"--algorithm zstd:9", "[Main]\nAlgorithm=zlib\n", "zstd", ""},
      {"", "[Main]\nAlgorithm=lzo\n", "lzo", ""},
      {"", "[Main]\nAlgorithm=zlib\nLevel=3\n", "zlib", ""},
      {"", "[Main]\nAlgorithm=brotli\n", "zstd", "unknown compression algorithm \"brotli\""},
      {"", "[Main]\nAlgorithm=zlib\nLevel=99\n", "zlib", "using the default level"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + " " + c.settings);
    WriteFile(home_.path() + "Quobran.ini", c.settings);
    const std::string top = root_ + "algorithm" + std::to_string(round++) + "/";
    const std::string file = top + "notes.txt";
    testing_support::MakeDirs(top);
    WriteFile(file, CompressibleText(2 << 20, 4));
    ASSERT_EQ(Shell("touch -a -m -d '10 days ago' '" + file + "'"), 0);
    const CliRun run = Cli(std::string("stretch --no-exclude-system ") + c.arguments + " '" + top + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // An empty warning means stderr must not mention the settings file at all.
    if (*c.warning == 0) {
      EXPECT_THAT(run.err, testing::Not(HasSubstr("Quobran.ini")));
    } else {
      EXPECT_THAT(run.err, HasSubstr("quobran-cli: Quobran.ini: "));
      EXPECT_THAT(run.err, HasSubstr(c.warning));
    }
    Shell("sync");
    const std::string algorithm = c.algorithm;
    // compsize's row for the algorithm: its name, then spaces and a percentage.
    EXPECT_THAT(Capture("compsize '" + file + "'"), testing::ContainsRegex("\n" + algorithm + " +[0-9]+%"));
    EXPECT_EQ(Capture("btrfs property get '" + file + "' compression"), "compression=" + algorithm + "\n");

    // Used today: decompressed, and its later writes are no longer compressed by the property.
    ASSERT_EQ(Shell("touch -a '" + file + "'"), 0);
    const CliRun undo = Cli("stretch --no-exclude-system --decomp-worthy '" + top + "'");
    ASSERT_EQ(undo.exit_code, 0) << undo.err;
    // Once the file is decompressed, the compression property reads back as nothing.
    EXPECT_EQ(Capture("btrfs property get '" + file + "' compression"), "");
    // The first field of lsattr may not hold the compression flag.
    EXPECT_THAT(Capture("lsattr '" + file + "'"), testing::Not(testing::ContainsRegex("^[^ ]*c")));
  }
  // An unknown algorithm name, an out-of-range level, a level for lzo and a non-numeric level must
  // all end with 2.
  for (const char* word : {"gzip", "zstd:16", "zlib:0", "lzo:3", "zstd:x"}) {
    const CliRun bad = Cli(std::string("stretch --algorithm ") + word + " '" + root_ + "'");
    EXPECT_EQ(bad.exit_code, 2) << word;
    EXPECT_THAT(bad.err, HasSubstr("quobran-cli: ")) << word;
  }
}

}  // namespace
