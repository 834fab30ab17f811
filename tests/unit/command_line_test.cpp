// quobran-cli's words: the commands, the options of the engine's table and the mistakes.
#include "command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// SmartFile starts on in the defaults, so --no-smart-file can be seen turning it off.
TEST(ParseCommandLineTest, WordsGiveTheCommandTheOptionsAndTheFolders) {
  engine::Options defaults;
  defaults.SmartFile = true;
  struct Case {
    Words words;
    bool help;
    bool stretch;
    Words folders;
    const char* log;  // null: none
    std::function<void(engine::Options&)> changes;  // from the defaults
  };
  // With none, the expected options equal the defaults.
  const auto none = [](engine::Options&) {};
  // Options may stand before or after the command and among folders, and a command word after the
  // command is a folder. Once --help or -h is seen, parsing succeeds even with an unknown option
  // after it.
  const Case cases[] = {
      {{"analyze", "/a/"}, false, false, {"/a/"}, nullptr, none},
      {{"stretch", "/a", "/b c"}, false, true, {"/a", "/b c"}, nullptr, none},
      {{"stretch", "--try-file", "--no-smart-file", "/a"}, false, true, {"/a"}, nullptr,
       [](engine::Options& o) {
         o.TryFile = true;
         o.SmartFile = false;
       }},
      {{"--defragment", "analyze", "/a", "--use-velnor"}, false, false, {"/a"}, nullptr,
       [](engine::Options& o) {
         o.Defragment = true;
         o.UseVelnor = true;
       }},
      {{"analyze", "--try-file", "--no-try-file", "/a"}, false, false, {"/a"}, nullptr, none},  // the last word wins
      {{"analyze", "--log", "/tmp/my log", "/a"}, false, false, {"/a"}, "/tmp/my log", none},
      {{"analyze", "/a", "stretch"}, false, false, {"/a", "stretch"}, nullptr, none},  // a folder named stretch
      {{"analyze", "--help", "--bogus"}, true, false, {}, nullptr, none},
      {{"-h"}, true, false, {}, nullptr, none},
  };
  for (const Case& c : cases) {
    std::string trace;
    // The joined words label any failure with the case that caused it.
    for (const std::string& word : c.words) trace += word + " ";
    SCOPED_TRACE(trace);
    cli::CommandLine parsed;
    std::string error;
    ASSERT_TRUE(cli::ParseCommandLine(c.words, defaults, parsed, error)) << error;
    EXPECT_EQ(parsed.help, c.help);
    // When help is set, no other field is checked.
    if (c.help) continue;
    EXPECT_EQ(parsed.stretch, c.stretch);
    EXPECT_EQ(parsed.folders, c.folders);
    EXPECT_EQ(parsed.log_path.has_value(), c.log != nullptr);
    // The value is read only when present, so a missing log path fails the check above rather than
    // crashing here.
    if (c.log != nullptr && parsed.log_path) {
      EXPECT_EQ(*parsed.log_path, c.log);
    }
    // Expected options are the defaults changed by the case's lambda, compared whole with
    // operator==.
    engine::Options expected = defaults;
    c.changes(expected);
    EXPECT_EQ(parsed.options, expected);
  }
}

// --no-cache only sets no_cache; --try-file beside it still parses, and the folder list is
// unaffected.
TEST(ParseCommandLineTest, TheTrialCacheIsUsedUnlessNoCacheIsNamed) {
  for (const auto& [words, no_cache] : {std::pair<Words, bool>{{"analyze", "--try-file", "/a"}, false},
                                        std::pair<Words, bool>{{"analyze", "--no-cache", "--try-file", "/a"}, true}}) {
    cli::CommandLine parsed;
    std::string error;
    ASSERT_TRUE(cli::ParseCommandLine(words, engine::Options{}, parsed, error)) << error;
    EXPECT_EQ(parsed.no_cache, no_cache);
    EXPECT_EQ(parsed.folders, Words{"/a"});
  }
}

TEST(ParseCommandLineTest, ThePassAndTheWayItsFiguresArePrinted) {
  struct Case {
    Words words;
    bool stretch;
    bool decompress;
    bool json;
    std::optional<int> by_folder;
  };
  // stretch and decompress both set stretch, and decompress also sets decompress. A bare
  // --by-folder means depth 1, --by-folder=N gives N from 0 to 64, and these options may come
  // before the command.
  const Case cases[] = {
      {{"analyze", "/a"}, false, false, false, std::nullopt},
      {{"decompress", "/a"}, true, true, false, std::nullopt},
      {{"stretch", "--json", "/a"}, true, false, true, std::nullopt},
      {{"analyze", "--by-folder", "/a"}, false, false, false, 1},
      {{"analyze", "--by-folder=0", "/a"}, false, false, false, 0},
      {{"--by-folder=3", "analyze", "/a", "--json"}, false, false, true, 3},
      {{"analyze", "--by-folder=64", "/a"}, false, false, false, 64},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& word : c.words) trace += word + " ";
    SCOPED_TRACE(trace);
    cli::CommandLine parsed;
    std::string error;
    // Passing {} gives default-constructed Options.
    ASSERT_TRUE(cli::ParseCommandLine(c.words, {}, parsed, error)) << error;
    EXPECT_EQ(parsed.stretch, c.stretch);
    EXPECT_EQ(parsed.decompress, c.decompress);
    EXPECT_EQ(parsed.json, c.json);
    EXPECT_EQ(parsed.by_folder_depth, c.by_folder);
    EXPECT_EQ(parsed.folders, Words{"/a"});
  }
}

TEST(ParseCommandLineTest, MistakesAreNamed) {
  struct Case {
    Words words;
    const char* error;
  };
  // Refused with the exact message shown: an empty list, an unknown command or a folder before any
  // command, and an unknown or miscased option. So are --no- before a word that is not a table
  // flag (--log, --json), a missing folder or option value, and a by-folder depth that is empty,
  // negative, over 64, overflowing or not joined by '='.
  const Case cases[] = {
      {{}, "no command given (analyze, stretch or decompress)"},
      {{"compress", "/a"}, "unknown command compress (analyze, stretch or decompress)"},
      {{"analyze", "--fast", "/"}, "unknown option --fast"},
      {{"analyze", "--no-", "/"}, "unknown option --no-"},
      {{"analyze", "--no-log", "/"}, "unknown option --no-log"},
      {{"analyze", "--Try-File", "/"}, "unknown option --Try-File"},
      {{"analyze"}, "no folder given"},
      {{"/a"}, "unknown command /a (analyze, stretch or decompress)"},
      {{"analyze", "/a", "--log"}, "--log needs a file name"},
      {{"analyze", "--by-folder=", "/a"}, "--by-folder takes a depth from 0 to 64: --by-folder="},
      {{"analyze", "--by-folder=-1", "/a"}, "--by-folder takes a depth from 0 to 64: --by-folder=-1"},
      {{"analyze", "--by-folder=65", "/a"}, "--by-folder takes a depth from 0 to 64: --by-folder=65"},
      {{"analyze", "--by-folder=99999999999", "/a"}, "--by-folder takes a depth from 0 to 64: --by-folder=99999999999"},
      {{"analyze", "--by-folder2", "/a"}, "--by-folder takes a depth from 0 to 64: --by-folder2"},
      {{"analyze", "--no-json", "/a"}, "unknown option --no-json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    cli::CommandLine parsed;
    std::string error;
    // Only the return value and the message are checked, not what parsed holds.
    EXPECT_FALSE(cli::ParseCommandLine(c.words, {}, parsed, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseCommandLineTest, ExclusionsAreCollectedInOrderAndBadOnesNamed) {
  cli::CommandLine parsed;
  std::string error;
  // --exclude may repeat; its values keep their order and stay apart from the folders.
  ASSERT_TRUE(cli::ParseCommandLine({"analyze", "--exclude", "/a/cache", "/a", "--exclude", "*.tmp"}, {}, parsed, error));
  EXPECT_EQ(parsed.excludes, (Words{"/a/cache", "*.tmp"}));
  EXPECT_EQ(parsed.folders, Words{"/a"});
  struct Case {
    Words words;
    const char* error;
  };
  // Each refusal quotes the rule after --exclude. The cases are a missing value, an unclosed '[',
  // an empty rule, a control character, and rel/x, which does not begin with '/', while *.tmp
  // above was accepted.
  const Case cases[] = {
      {{"analyze", "/a", "--exclude"}, "--exclude needs a folder or a pattern"},
      {{"analyze", "--exclude", "/a/[x", "/a"}, "--exclude /a/[x: an exclusion pattern with an unclosed '['"},
      {{"analyze", "--exclude", "", "/a"}, "--exclude : an empty exclusion rule"},
      {{"analyze", "--exclude", "a\tb", "/a"}, "--exclude a\tb: an exclusion rule holding control characters"},
      {{"analyze", "--exclude", "rel/x", "/a"}, "--exclude rel/x: an exclusion path that does not begin with '/'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The same parsed object is reused across the cases; each call still fails on its own words.
    EXPECT_FALSE(cli::ParseCommandLine(c.words, {}, parsed, error));
    EXPECT_EQ(error, c.error);
  }
  // The help shows the exclusion option with its argument name.
  EXPECT_NE(cli::Usage().find("  --exclude PATTERN "), std::string::npos);
}

// Every row of the engine's option table is a flag, on and off, and a line of the help.
TEST(ParseCommandLineTest, EveryEngineOptionIsAFlagAndALineOfTheHelp) {
  const std::string usage = cli::Usage();
  engine::Options all_on;
  // Each row names a bool member of Options through a member pointer; all_on sets every one so
  // each --no- flag can be seen clearing only its own field.
  for (const engine::OptionRow& row : engine::kOptionRows) all_on.*row.field = true;
  for (const engine::OptionRow& row : engine::kOptionRows) {
    SCOPED_TRACE(row.cli_flag);
    const std::string flag = std::string("--") + row.cli_flag;
    cli::CommandLine parsed;
    std::string error;
    // Starting from all-false options, --FLAG must set exactly that field.
    ASSERT_TRUE(cli::ParseCommandLine({"analyze", flag, "/a"}, {}, parsed, error));
    engine::Options only;
    only.*row.field = true;
    EXPECT_EQ(parsed.options, only);
    // Starting from all-true options, --no-FLAG must clear exactly that field.
    ASSERT_TRUE(cli::ParseCommandLine({"analyze", "--no-" + std::string(row.cli_flag), "/a"}, all_on, parsed, error));
    engine::Options all_but = all_on;
    all_but.*row.field = false;
    EXPECT_EQ(parsed.options, all_but);
    // The help has the flag after two spaces and before a space, and contains the row's help text.
    EXPECT_NE(usage.find("  " + flag + " "), std::string::npos);
    EXPECT_NE(usage.find(row.cli_help), std::string::npos);
  }
  // rfind from position 0 checks that the help begins with the usage line.
  EXPECT_EQ(usage.rfind("usage: quobran-cli analyze|stretch|decompress", 0), 0u);
  for (const char* line : {"  decompress ", "  --json ", "  --by-folder[=DEPTH] "}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
}

// The algorithm words: names in any case, levels each algorithm has, and everything else refused
// with a message that names the word.
TEST(ParseCommandLineTest, AlgorithmWordsGiveTheChoiceOrAClearMistake) {
  using platform::CompressionAlgorithm;
  struct Case {
    const char* word;
    bool valid;
    CompressionAlgorithm algorithm;
    int level;
    const char* message_part;  // for the invalid ones
  };
  // Names match in any case; zstd takes levels 1-15, zlib 1-9 and lzo none, and a bare name leaves
  // level 0. Refusals cover levels out of range, empty, non-numeric or overflowing, a level on
  // lzo, unknown names and an empty name before the colon.
  const Case cases[] = {
      {"zstd", true, CompressionAlgorithm::kZstd, 0, ""},
      {"ZLIB", true, CompressionAlgorithm::kZlib, 0, ""},
      {"lzo", true, CompressionAlgorithm::kLzo, 0, ""},
      {"zstd:1", true, CompressionAlgorithm::kZstd, 1, ""},
      {"zstd:15", true, CompressionAlgorithm::kZstd, 15, ""},
      {"zlib:9", true, CompressionAlgorithm::kZlib, 9, ""},
      {"zstd:16", false, {}, 0, "out of range for zstd (1-15)"},
      {"zstd:0", false, {}, 0, "out of range"},
      {"zstd:-3", false, {}, 0, "out of range"},
      {"zlib:10", false, {}, 0, "(1-9)"},
      {"zstd:", false, {}, 0, "out of range"},
      {"zstd:3x", false, {}, 0, "\"3x\""},
      {"zstd:99999999999", false, {}, 0, "out of range"},
      {"lzo:1", false, {}, 0, "lzo has no compression levels"},
      {"gzip", false, {}, 0, "unknown compression algorithm \"gzip\" (zstd, lzo or zlib)"},
      {"", false, {}, 0, "unknown compression algorithm"},
      {":3", false, {}, 0, "unknown compression algorithm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    cli::CommandLine parsed;
    std::string error;
    // Each word is the value of --algorithm in a stretch command.
    const bool ok = cli::ParseCommandLine({"stretch", "--algorithm", c.word, "/a"}, engine::Options{}, parsed, error);
    ASSERT_EQ(ok, c.valid) << error;
    if (c.valid) {
      ASSERT_TRUE(parsed.compression.has_value());
      EXPECT_EQ(parsed.compression->algorithm, c.algorithm);
      EXPECT_EQ(parsed.compression->level, c.level);
    } else {
      // Each refusal's message must contain the case's fragment.
      EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
  }
  cli::CommandLine parsed;
  std::string error;
  // --algorithm as the last word, with no value after it, fails.
  EXPECT_FALSE(cli::ParseCommandLine({"stretch", "/a", "--algorithm"}, engine::Options{}, parsed, error));
  // Without --algorithm, parsing succeeds and no compression choice is recorded.
  EXPECT_TRUE(cli::ParseCommandLine({"stretch", "/a"}, engine::Options{}, parsed, error));
  EXPECT_FALSE(parsed.compression.has_value());  // the settings decide
}

}  // namespace
