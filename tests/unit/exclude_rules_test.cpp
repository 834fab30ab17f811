/*
 * Checks the exclusion rules the engine keeps. GlobMatch is tested as a bare fnmatch-style
 * matcher. ExcludeRules is tested for adding, refusing, matching and removing rules, and
 * WriteExcludeRules/ReadExcludeRules for storing the list in a settings file beside other
 * sections. A folder rule is stored with a trailing '/' and matches that folder and everything
 * under it. A pattern without '/' matches a folder name at any depth, and one starting with '/'
 * matches the path of the folder or of one above it, from its start. Match names the first rule
 * added that fits, and kMaxRules and kMaxRuleBytes cap the list and each rule.
 */
#include "engine/exclude_rules.h"

#include <gtest/gtest.h>

#include "engine/exclude_rules_file.h"
#include "platform/path_form.h"
#include "shared/settings_file.h"
#include "temp_dir.h"

namespace {

// A folder and the rule that should exclude it ("" for none).
struct FolderAndRule {
  const char* folder;
  // Compared against Match(...).value_or(""), so "" means Match returned no rule.
  const char* rule;
};

using engine::ExcludeRules;
using engine::GlobMatch;

// Each case says whether the pattern matches the whole text. '*' and '?' also cross '/', and a
// leading '.' gets no special care. '!' or '^' after '[' negates the set, a ']' first in a set is
// literal, and '\\' quotes the next character. A pattern with an unclosed '[' or a lone trailing
// '\\' does not match even its own text. Bytes above 0x7f compare as single bytes, so '?' takes
// one byte of a multibyte character.
TEST(GlobMatchTest, FnmatchSemanticsWithoutFlags) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"abc", "abc", true},           {"abc", "abd", false},        {"a?c", "abc", true},
      {"a?c", "ac", false},           {"*", "", true},              {"*", "anything/at/all", true},
      {"a*", "a", true},              {"*c", "abc", true},          {"a*c*e", "abcdXe", true},
      {"a*c*e", "abcdXef", false},    {"*.cache", "x.cache", true}, {"*.cache", "x.cachex", false},
      {"/home/*/tmp", "/home/a/tmp", true},  // '*' crosses '/' as fnmatch does without FNM_PATHNAME
      {"/home/*/tmp", "/home/a/b/tmp", true}, {"/home/*/tmp", "/home/tmp", false},
      {"[abc]x", "bx", true},         {"[abc]x", "dx", false},      {"[a-c]", "b", true},
      {"[!a-c]", "b", false},         {"[^a-c]", "d", true},        {"[]]", "]", true},
      {"[]a]", "a", true},            {"[!]]", "]", false},         {"\\*", "*", true},
      {"\\*", "a", false},            {"[\\]]", "]", true},         {"a\\?", "a?", true},
      {"?", "\xc3", true},            {"[\x80-\xff]", "\xc3", true}, {".*", ".git", true},
      {"*x", ".x", true},             {"**", "ab", true},           {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"[abc", "[abc", false},        {"abc\\", "abc\\", false},    {"", "", true},
  };
  // The streamed pattern and text identify the failing case among the many in the table.
  for (const Case& c : cases) EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Adding "/srv/cache" stores "/srv/cache/", so "/srv/cache2/" and "/srv/cach/" miss on the '/'
// boundary while deeper folders match. A folder given without its trailing '/' still matches. The
// blank before the '/' of "/data/a b /" is part of the name, so "/data/a b/" is another folder.
TEST(ExcludeRulesTest, FolderRulesTakeTheFolderAndBelowWithABoundary) {
  ExcludeRules rules;
  std::string error;
  ASSERT_TRUE(rules.Add("/srv/cache", error));
  ASSERT_TRUE(rules.Add("/data/a b /", error));
  // Rules() returns the stored spellings, with the appended '/', in the order they were added.
  EXPECT_EQ(rules.Rules(), (std::vector<std::string>{"/srv/cache/", "/data/a b /"}));
  const FolderAndRule cases[] = {
      {"/srv/cache/", "/srv/cache/"},      {"/srv/cache", "/srv/cache/"},     {"/srv/cache/x/y/", "/srv/cache/"},
      {"/srv/cache2/", ""},                {"/srv/", ""},                     {"/srv/cach/", ""},
      {"/data/a b /deep/", "/data/a b /"}, {"/data/a b/", ""},
      {"/SRV/CACHE/", platform::kNamesIgnoreCase ? "/srv/cache/" : ""},
      {"/", ""},
  };
  for (const FolderAndRule& c : cases) EXPECT_EQ(rules.Match(c.folder).value_or(""), c.rule) << c.folder;
}

TEST(ExcludeRulesTest, PatternsMatchThePathOrTheNameOfTheFolderOrOneAbove) {
  ExcludeRules rules;
  std::string error;
  for (const char* rule : {"node_modules", "*.cache", "/home/*/Downloads", "build-[0-9]"}) {
    ASSERT_TRUE(rules.Add(rule, error)) << rule << ": " << error;
  }
  const FolderAndRule cases[] = {
      {"/p/node_modules/", "node_modules"},         {"/p/node_modules/x/y/", "node_modules"},
      {"/p/node_modules2/", ""},                    {"/p/my_node_modules/", ""},
      {"/home/me/.thumb.cache/", "*.cache"},        {"/x.cache/sub/", "*.cache"},
      {"/home/me/Downloads/", "/home/*/Downloads"}, {"/home/me/Downloads/old/", "/home/*/Downloads"},
      {"/home/Downloads/", ""},                     {"/srv/home/me/Downloads/", ""},
      {"/w/build-7/", "build-[0-9]"},               {"/w/build-x/", ""},
      {"/", ""},
  };
  for (const FolderAndRule& c : cases) EXPECT_EQ(rules.Match(c.folder).value_or(""), c.rule) << c.folder;
}

// A folder in another case is the same folder where the file system says so (Windows), and
// another one elsewhere; the rule named is the one as written.
TEST(ExcludeRulesTest, RulesIgnoreCaseWhereNamesDo) {
  ExcludeRules rules;
  std::string error;
  std::vector<std::string> written = {"/Srv/Cache", "*.Tmp", "/Home/*/Downloads"};
  // The drive-letter rule is added only where names ignore case. The loop below skips its folder
  // case on other platforms.
  if (platform::kNamesIgnoreCase) written.push_back("C:/Users/Me/Temp");
  for (const std::string& rule : written) ASSERT_TRUE(rules.Add(rule, error)) << rule << ": " << error;
  const FolderAndRule cases[] = {
      {"/srv/cache/x/", "/Srv/Cache/"},      {"/SRV/CACHE/", "/Srv/Cache/"},
      {"/home/a/b.tmp/", "*.Tmp"},           {"/HOME/me/DOWNLOADS/", "/Home/*/Downloads"},
      {"c:/users/me/temp/", "C:/Users/Me/Temp/"},
  };
  // Where names ignore case, each folder must name its rule in the case it was written, with '/'
  // appended to folder rules. Elsewhere none of these folders matches, since each differs from its
  // rule only in case.
  for (const FolderAndRule& c : cases) {
    if (std::string_view(c.folder).starts_with("c:") && !platform::kNamesIgnoreCase) continue;
    const auto matched = rules.Match(c.folder);
    if (platform::kNamesIgnoreCase) {
      EXPECT_EQ(matched.value_or("none"), c.rule) << c.folder;
    } else {
      EXPECT_FALSE(matched.has_value()) << c.folder;
    }
  }
  // Exact case matches on every platform, and the boundary after the folder name holds whatever
  // the case setting.
  EXPECT_EQ(rules.Match("/Srv/Cache/x/").value_or("none"), "/Srv/Cache/");
  EXPECT_FALSE(rules.Match("/srv/cachex/").has_value());
}

// Match tries rules in the order added. "/a/b/c/" fits both "/a/b" and "/a" and is given "/a/b/";
// "/a/x/" fits only "/a"; "/z/b/" reaches the name rule "b".
TEST(ExcludeRulesTest, OverlappingRulesNameTheFirstThatMatches) {
  ExcludeRules rules;
  std::string error;
  ASSERT_TRUE(rules.Add("/a/b", error));
  ASSERT_TRUE(rules.Add("/a", error));
  ASSERT_TRUE(rules.Add("b", error));
  EXPECT_EQ(rules.Match("/a/b/c/").value_or(""), "/a/b/");
  EXPECT_EQ(rules.Match("/a/x/").value_or(""), "/a/");
  EXPECT_EQ(rules.Match("/z/b/").value_or(""), "b");
  // Added twice, kept once; removed by either spelling of the folder.
  ASSERT_TRUE(rules.Add("/a/", error));
  // "/a/" equals the stored form of "/a", so Add succeeds without a second entry and the count
  // stays at three.
  EXPECT_EQ(rules.Rules().size(), 3u);
  // Remove accepts the folder without its '/', and it returns false once the rule is already gone.
  EXPECT_TRUE(rules.Remove("/a"));
  EXPECT_FALSE(rules.Contains("/a/"));
  EXPECT_FALSE(rules.Remove("/a"));
  // With "/a" gone, "/a/x/" matches nothing while "/a/b/" still hits its own earlier rule.
  EXPECT_EQ(rules.Match("/a/x/").value_or(""), "");
  EXPECT_EQ(rules.Match("/a/b/").value_or(""), "/a/b/");
}

// Each bad rule makes Add return false and set error to its reason, and the list keeps only
// "/keep/". The overlong rule is one byte past kMaxRuleBytes because of its leading '/'.
TEST(ExcludeRulesTest, BadRulesAreRefusedWithAReasonAndTheListKept) {
  ExcludeRules rules;
  std::string error;
  ASSERT_TRUE(rules.Add("/keep", error));
  struct Case {
    std::string rule;
    const char* reason;
  } cases[] = {
      {"", "an empty exclusion rule"},
      {"/a/[bc", "an exclusion pattern with an unclosed '['"},
      {"[!", "an exclusion pattern with an unclosed '['"},
      {"/a/b\\", "an exclusion pattern ending in a lone '\\'"},
      {"/a\tb", "an exclusion rule holding control characters"},
      {"/a\nb", "an exclusion rule holding control characters"},
      {"/a\x7f", "an exclusion rule holding control characters"},
      {"home/me", "an exclusion path that does not begin with '/'"},
      {"/" + std::string(ExcludeRules::kMaxRuleBytes, 'x'), "an exclusion rule longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    // Cleared so each comparison sees only the reason set by that Add.
    error.clear();
    EXPECT_FALSE(rules.Add(c.rule, error)) << c.rule;
    EXPECT_EQ(error, c.reason) << c.rule;
  }
  EXPECT_EQ(rules.Rules(), std::vector<std::string>{"/keep/"});
}

// The cap counts distinct rules. At kMaxRules a new one is refused with a reason, while re-adding
// "/f7", already present, still succeeds. "/f999", the last rule added, still matches.
TEST(ExcludeRulesTest, AHugeListStopsAtItsLimit) {
  ExcludeRules rules;
  std::string error;
  for (size_t i = 0; i < ExcludeRules::kMaxRules; ++i) ASSERT_TRUE(rules.Add("/f" + std::to_string(i), error));
  EXPECT_FALSE(rules.Add("/one-more", error));
  EXPECT_EQ(error, "more than 1000 exclusion rules");
  EXPECT_TRUE(rules.Add("/f7", error)) << "a rule already there is no new one";
  EXPECT_EQ(rules.Match("/f999/x/").value_or(""), "/f999/");
}

// Each test gets a fresh temporary folder. path_ is built from dir_, which is declared first and
// so is constructed first.
class ExcludeRulesFileTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
  std::string path_ = dir_.path() + "Quobran.ini";
};

// Rules with outer blanks, quotes and an '=' must read back equal to those written. The write must
// keep the other sections, their values and the comment line.
TEST_F(ExcludeRulesFileTest, RoundTripKeepsOtherSectionsAndExactNames) {
  testing_support::WriteFile(path_, "[Main]\nSound=0\n; mine\n[Informer]\nWinX=5\n");
  ExcludeRules rules;
  std::string error;
  for (const char* rule : {"/data/ two blanks  ", "\"quoted\"", "*.cache", "/x=y"}) ASSERT_TRUE(rules.Add(rule, error));
  ASSERT_TRUE(engine::WriteExcludeRules(path_, rules));
  std::vector<std::string> problems;
  // ReadExcludeRules appends one entry to problems per rule it refuses, so an empty vector means
  // every stored rule was read.
  EXPECT_EQ(engine::ReadExcludeRules(path_, problems), rules);
  EXPECT_TRUE(problems.empty());
  const shared::Profile profile = shared::ReadProfile(path_);
  EXPECT_EQ(profile.Get("Main", "Sound"), "0");
  EXPECT_EQ(profile.Get("Informer", "WinX"), "5");
  EXPECT_NE(profile.Text().find("; mine"), std::string::npos);

  // Fewer rules later: the ones removed are gone on reading.
  ASSERT_TRUE(rules.Remove("\"quoted\""));
  ASSERT_TRUE(rules.Remove("/data/ two blanks  "));
  ASSERT_TRUE(engine::WriteExcludeRules(path_, rules));
  // After the two removals the second write leaves only "*.cache" and "/x=y/" to read back, in
  // their order.
  EXPECT_EQ(engine::ReadExcludeRules(path_, problems).Rules(), (std::vector<std::string>{"*.cache", "/x=y/"}));
}

// The file starts with Rule1, Rule2, a gap at Rule3 and rule4 beyond it. After a one-rule write,
// later writes that fill the numbers up to three must bring back none of the old rules, "/hidden"
// included. RuleX, outside the numbered series, stays untouched.
TEST_F(ExcludeRulesFileTest, AShorterListBlanksEveryOlderRuleAlsoPastAGap) {
  testing_support::WriteFile(path_, "[Exclude]\nRule1=/a\nRule2=/b\nrule4=/hidden\nRuleX=kept\n");
  ExcludeRules rules;
  std::string error;
  ASSERT_TRUE(rules.Add("/only", error));
  ASSERT_TRUE(engine::WriteExcludeRules(path_, rules));
  // Filling the gap later must not bring the hidden rule back.
  for (const char* rule : {"/two", "/three"}) ASSERT_TRUE(rules.Add(rule, error));
  ASSERT_TRUE(engine::WriteExcludeRules(path_, rules));
  std::vector<std::string> problems;
  EXPECT_EQ(engine::ReadExcludeRules(path_, problems).Rules(), (std::vector<std::string>{"/only/", "/two/", "/three/"}));
  EXPECT_EQ(shared::ReadProfile(path_).Get("Exclude", "RuleX"), "kept");
}

// Rule2 and Rule3 are refused and reported with their key as prefix, and the rules around them are
// kept. "name" is a valid name pattern. Rule6, after the missing Rule5, is neither kept nor
// reported.
TEST_F(ExcludeRulesFileTest, HandEditedBadRulesAreReportedAndTheRestKept) {
  testing_support::WriteFile(path_, "[Exclude]\nRule1=/ok\nRule2=/bad[\nRule3=rel/path\nRule4=name\nRule6=/after-gap\n");
  std::vector<std::string> problems;
  const ExcludeRules rules = engine::ReadExcludeRules(path_, problems);
  EXPECT_EQ(rules.Rules(), (std::vector<std::string>{"/ok/", "name"}));
  EXPECT_EQ(problems, (std::vector<std::string>{"Rule2: an exclusion pattern with an unclosed '['",
                                                "Rule3: an exclusion path that does not begin with '/'"}));
}

TEST_F(ExcludeRulesFileTest, AnOverlongListKeepsItsFirstRules) {
  std::string text = "[Exclude]\n";
  // Writes Rule1 to Rule(kMaxRules + 5), each naming its own folder.
  for (size_t i = 1; i <= ExcludeRules::kMaxRules + 5; ++i) text += "Rule" + std::to_string(i) + "=/f" + std::to_string(i) + "\n";
  testing_support::WriteFile(path_, text);
  std::vector<std::string> problems;
  const ExcludeRules rules = engine::ReadExcludeRules(path_, problems);
  // The first kMaxRules rules are kept, and the five past the limit produce a single problem at
  // the first key over it rather than one each.
  EXPECT_EQ(rules.Rules().size(), ExcludeRules::kMaxRules);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "Rule1001: more than 1000 exclusion rules");
}

}  // namespace
