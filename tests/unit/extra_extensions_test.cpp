/*
 * Checks how ParseExtensionList turns text into a list of extensions and how
 * ExtensionList::Contains tests single extensions. It also checks that the default extra list only
 * adds to what HasPoorlyCompressingExtension already catches.
 */
#include "engine/extra_extensions.h"

#include <gtest/gtest.h>

#include "engine/file_rules.h"

namespace {

using namespace engine;

// Commas, semicolons, blanks and tabs separate entries. Each entry gets exactly one leading dot
// and is lowered, repeats are kept once in first-seen order, and a lone "." yields nothing.
TEST(ExtraExtensionsTest, ParsesSeparatorsDotsCaseAndRepeats) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {}},
      {" ,; \t", {}},
      {".xz", {".xz"}},
      {"xz", {".xz"}},
      {"XZ,.Zst;7z mkv\tWEBM", {".xz", ".zst", ".7z", ".mkv", ".webm"}},
      {".xz .XZ xz", {".xz"}},
      {"..br", {".br"}},
      {".", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseExtensionList(c.text), c.expected) << c.text;
}

// Contains compares whole extensions with their dot, so prefixes, longer extensions and the empty
// string are not listed.
TEST(ExtraExtensionsTest, MatchesWholeExtensionsOnly) {
  const ExtensionList list(ParseExtensionList("br,xz,mkv"));
  struct Case {
    const char* extension;
    bool listed;
  };
  const Case cases[] = {{".br", true}, {".xz", true}, {".mkv", true}, {".bra", false},
                        {".b", false}, {"", false},   {".txz", false}, {".mk", false}};
  for (const Case& c : cases) EXPECT_EQ(list.Contains(c.extension), c.listed) << c.extension;
}

// The defaults only add: none repeats one the fixed list already catches, and raw images stay out.
TEST(ExtraExtensionsTest, DefaultsAddToTheFixedListWithoutRawImages) {
  const std::vector<std::string> defaults = ParseExtensionList(kDefaultExtraExtensions);
  EXPECT_GE(defaults.size(), 30u);
  for (const std::string& extension : defaults) EXPECT_FALSE(HasPoorlyCompressingExtension(extension)) << extension;
  // DefaultExtraExtensions yields a pointer to the parsed default list. That list must hold the
  // extensions named below and leave out the five after them.
  const ExtensionList& list = *DefaultExtraExtensions();
  for (const char* extension : {".xz", ".zst", ".mkv", ".webm", ".flac", ".woff2", ".deb", ".qcow2", ".jxl"}) {
    EXPECT_TRUE(list.Contains(extension)) << extension;
  }
  for (const char* extension : {".img", ".txt", ".tar", ".raw", ".vdi"}) {
    EXPECT_FALSE(list.Contains(extension)) << extension;
  }
}

}  // namespace
