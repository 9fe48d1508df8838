// The setup script reader as the package tool uses it: what each call gives
// for the awkward scripts, as the Windows profile functions give it.
#include <gtest/gtest.h>

#include "script/rules/ini_reader.h"

namespace {

struct StringCase {
  std::string script;
  const char* section;
  const char* key;
  std::size_t size;
  std::string expected;
};

TEST(IniReader, ReadsValuesAsTheProfileFunctions) {
  const StringCase cases[] = {
      // Names match without regard to case; the first section and key count.
      {"[Sec]\r\nKey=1\r\nkey=2\r\n[SEC]\r\nNew=4\r\n", "SEC", "KEY", 128, "1"},
      {"[Sec]\r\nKey=1\r\n[SEC]\r\nNew=4\r\n", "sec", "New", 128, ""},
      // Blanks around names and values go, inside the brackets too; inside a
      // value they stay; ^Z is a blank, a no-break space is not.
      {"  [ Sec ]  \r\n  Key  =  a  b \t\x1A\r\n", " Sec ", " key ", 128, "a  b"},
      {"[Sec]\r\nKey=\xA0v\xA0\r\n", "Sec", "Key", 128, "\xA0v\xA0"},
      // One pair of equal quotes goes, while the buffer holds the closing one.
      {"[Q]\r\nd=\"quoted\"\r\n", "Q", "d", 128, "quoted"},
      {"[Q]\r\ns='single'\r\n", "Q", "s", 128, "single"},
      {"[Q]\r\nm=\"mismatch'\r\n", "Q", "m", 128, "\"mismatch'"},
      {"[Q]\r\none=\"\r\n", "Q", "one", 128, "\""},
      {"[Q]\r\nq6=\"abcdef\"\r\n", "Q", "q6", 8, "abcdef"},
      {"[Q]\r\nq6=\"abcdef\"\r\n", "Q", "q6", 7, "abcde"},
      {"[Q]\r\nq6=\"abcdef\"\r\n", "Q", "q6", 6, "abcde"},
      // A value is cut to the buffer, less its terminator.
      {"[L]\r\nv=abcdefgh\r\n", "L", "v", 5, "abcd"},
      // Only ASCII letters match without regard to case, as under Wine.
      {"[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n\xA8\xE6=1\r\n", "\xD0\xE0\xE7\xE4\xE5\xEB", "\xA8\xE6", 128, "1"},
      {"[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n\xA8\xE6=1\r\n", "\xF0\xE0\xE7\xE4\xE5\xEB", "\xA8\xE6", 128, ""},
      // A line without "=" is no value; a comment is a key like any other.
      {"[L]\r\nbare\r\n;c=1\r\n", "L", "bare", 128, ""},
      {"[L]\r\nbare\r\n;c=1\r\n", "L", ";c", 128, "1"},
      // A carriage return alone ends a line too.
      {"[A]\ra=1\rb=2\n", "A", "b", 128, "2"},
      // A header is cut at its last "]".
      {"[D]x]\r\ne=5\r\n", "D]x", "e", 128, "5"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.script + " [" + c.section + "] " + c.key + " size " + std::to_string(c.size));
    EXPECT_EQ(SetupIniFile(c.script).getString(c.section, c.key, "", c.size), c.expected);
  }
}

TEST(IniReader, ReadsSectionsAsTheProfileFunctions) {
  using namespace std::string_literals;
  const struct {
    std::string script;
    const char* section;
    std::size_t size;
    std::string expected;  // the whole buffer
    int result;
  } cases[] = {
      {"[S]\r\n a = 1 \r\nb\r\n;c=2\r\n=3\r\nd=4\r\n", "s", 16, "a=1\0b\0=3\0d=4\0\0\0\0"s, 13},
      // Cut: the last line loses its end, the buffer ends in two NULs.
      {"[S]\r\nabc=defgh\r\n", "S", 8, "abc=de\0\0"s, 6},
      {"[S]\r\nabc=defgh\r\nx=1\r\n", "S", 12, "abc=defgh\0\0\0"s, 10},
      {"[S]\r\nabc=1\r\n", "T", 8, std::string(8, '\0'), 0},
      {"[S]\r\nabc=1\r\n", "S", 2, std::string(2, '\0'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + " size " + std::to_string(c.size));
    const SetupIniFile::SectionRead read = SetupIniFile(c.script).getSection(c.section, c.size);
    EXPECT_EQ(read.buffer, c.expected);
    EXPECT_EQ(read.result, c.result);
  }
}

TEST(IniReader, ReadsNumbersAsTheProfileFunctions) {
  const SetupIniFile file("[N]\r\na=42\r\nb= -7\r\nd=12abc\r\ne=\r\nf=\"5\"\r\nh=+3\r\nl=x9\r\n");
  const struct {
    const char* key;
    unsigned expected;
  } cases[] = {{"a", 42}, {"b", 0u - 7}, {"d", 12}, {"e", 99}, {"f", 5}, {"h", 3}, {"l", 0}, {"missing", 99}};
  for (const auto& c : cases) EXPECT_EQ(file.getInt("N", c.key, 99), c.expected) << c.key;
}

TEST(IniReader, ReadsMarkedUnicodeInCodePage1251) {
  EXPECT_EQ(SetupIniFile("\xEF\xBB\xBF[U]\r\nk=\xD0\x9F\xE2\x82\xAC\xE6\xBC\xA2\r\n").getString("U", "k", "", 128),
            "\xCF\x88?");
  EXPECT_EQ(SetupIniFile(std::string("\xFF\xFE[\0U\0]\0\n\0k\0=\0\x1F\x04\n\0", 20)).getString("U", "k", "", 128),
            "\xCF");
}

}  // namespace
