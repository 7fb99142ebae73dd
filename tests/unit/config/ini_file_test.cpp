/*
 * Checks IniFile, an in-memory INI document that parses text, answers section and key lookups
 * ignoring case, edits values in place and gives the whole text back, plus Load and Save against
 * real files. TempDir gives a scratch folder, and AsUnprivilegedUser runs a save under an account
 * that file permissions apply to. Edits keep unknown lines, comments and blank lines as they were.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace tonegate {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(IniFileTest, LookupIgnoresCaseAndKeepsWhatItDoesNotKnow) {
  IniFile ini;
  ini.Parse("; a comment\r\n[Init]\r\nPTT = COM3 \r\nfoo=bar\r\n\r\n[Other]\r\nx=1\r\n[init]\r\nPTT=COM9\r\n");
  // The first section of a name wins, and later ones are reported in their own spelling; blanks
  // around the value are trimmed.
  EXPECT_EQ(ini.Value("INIT", "ptt"), "COM3");  // the first section of a name counts
  EXPECT_EQ(ini.RepeatedSections(), std::vector<std::string>{"init"});
  EXPECT_EQ(ini.Value("other", "X"), "1");
  EXPECT_EQ(ini.Value("Init", "missing"), std::nullopt);
  EXPECT_EQ(ini.ReadString("Nowhere", "Key", "fallback"), "fallback");

  ini.WriteString("Init", "SCO", "1");
  ini.WriteString("New", "Key", "va\nlue");
  // A new key goes after the last line of its section, before the blank line; a new section comes
  // at the end after a blank line, and a line break in a value becomes a blank.
  EXPECT_EQ(ini.Text(),
            "; a comment\r\n[Init]\r\nPTT = COM3 \r\nfoo=bar\r\nSCO=1\r\n\r\n[Other]\r\nx=1\r\n[init]\r\nPTT=COM9\r\n"
            "\r\n[New]\r\nKey=va lue\r\n");
  // Rewriting an existing key keeps the file's spelling of section and key but drops the blanks
  // around the equals sign.
  ini.WriteString("init", "ptt", "NONE");
  EXPECT_NE(ini.Text().find("[Init]\r\nPTT=NONE\r\n"), std::string::npos);
}

TEST(IniFileTest, IntegersAndQuotedValues) {
  IniFile ini;
  ini.Parse("[S]\na=42\nb=-7\nc=0x10\nd=12abc\ne=\nf=\"quoted text\"\n");
  EXPECT_EQ(ini.ReadInteger("S", "a"), 42);
  EXPECT_EQ(ini.ReadInteger("S", "b"), -7);
  EXPECT_EQ(ini.ReadInteger("S", "c"), 16);
  // The value must be an integer as a whole; trailing letters or nothing at all give no value.
  EXPECT_EQ(ini.ReadInteger("S", "d"), std::nullopt);
  EXPECT_EQ(ini.ReadInteger("S", "e"), std::nullopt);
  // Surrounding double quotes are removed.
  EXPECT_EQ(ini.ReadString("S", "f", ""), "quoted text");
}

TEST(IniFileTest, FloatsAreWrittenPlainAndReadBackUnchanged) {
  IniFile ini;
  ini.WriteFloat("M", "a", 1700.0f);
  ini.WriteFloat("M", "b", 0.1f);
  ini.WriteFloat("M", "c", 1e-7f);
  EXPECT_EQ(ini.Value("M", "a"), "1700");
  EXPECT_EQ(ini.Value("M", "b"), "0.1");
  // Floats are written without exponents, even 1e-7.
  EXPECT_EQ(ini.Value("M", "c"), "0.0000001");

  std::mt19937 random(7);
  std::uniform_real_distribution<float> frequency(-30000.0f, 30000.0f);
  // Each written float must read back exactly equal.
  for (int i = 0; i < 2000; ++i) {
    const float value = frequency(random);
    ini.WriteFloat("M", "v", value);
    ASSERT_EQ(ini.ReadFloat("M", "v"), value) << *ini.Value("M", "v");
  }

  // Reading accepts a comma as decimal point and a leading plus; a second point or an empty value
  // give no value.
  ini.Parse("[M]\ncomma=1700,5\nplus=+3\nbad=1.2.3\nempty=\n");
  EXPECT_EQ(ini.ReadFloat("M", "comma"), 1700.5f);
  EXPECT_EQ(ini.ReadFloat("M", "plus"), 3.0f);
  EXPECT_EQ(ini.ReadFloat("M", "bad"), std::nullopt);
  EXPECT_EQ(ini.ReadFloat("M", "empty"), std::nullopt);
}

TEST(IniFileTest, SaveReplacesTheFileWholeAndKeepsItsMode) {
  const TempDir dir("ini-save");
  const auto path = dir / "tonegate.ini";
  WriteFile(path, "[Init]\nPTT=COM1\n");
  ::chmod(path.c_str(), 0640);

  IniFile ini;
  std::string error;
  ASSERT_TRUE(ini.Load(path, error)) << error;
  ini.WriteString("Init", "PTT", "LPT1");
  ASSERT_TRUE(ini.Save(path, error)) << error;
  EXPECT_EQ(ReadFile(path), "[Init]\nPTT=LPT1\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Save must replace the file whole, keep its 0640 mode and leave no other file behind.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Nothing but the settings file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

  IniFile missing;
  // A missing file loads as an empty document without error.
  EXPECT_TRUE(missing.Load(dir / "absent.ini", error));
  EXPECT_EQ(missing.Text(), "");
}

// Saving into a folder the program may not write fails with a reason and leaves the old
// file exactly as it was.
TEST(IniFileTest, ReadOnlyFolderLeavesTheOldFileIntact) {
  const TempDir dir("ini-readonly");
  const auto path = dir / "tonegate.ini";
  const std::string old = "[Init]\nPTT=COM1\n[Mine]\nkeep=me\n";
  WriteFile(path, old);
  ::chmod(dir.Path().c_str(), 0555);

  const auto attempt = [&]() -> std::string {
    IniFile ini;
    std::string error;
    if (!ini.Load(path, error)) return "load failed: " + error;
    ini.WriteString("Init", "PTT", "COM2");
    if (ini.Save(path, error)) return "saved";
    return error;
  };

  // Runs without privileges, since a privileged user could write into the 0555 folder anyway.
  const std::string error = test::AsUnprivilegedUser(attempt);
  EXPECT_NE(error.find("Cannot save settings to"), std::string::npos) << error;
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), old);
  ::chmod(dir.Path().c_str(), 0755);
  // Counted after write permission is back: no leftover file from the failed save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Random text from characters that matter to INI syntax must parse, and parsing its Text() again
// must give the same text; reads and writes on the parsed document must not break either.
TEST(IniFileTest, RandomTextNeverBreaksTheReader) {
  std::mt19937 random(11);
  const std::string alphabet = "[]=;#\r\n \tabcXYZ019-,.\"'\x01\xff";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 200);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    IniFile ini;
    ini.Parse(text);
    const std::string once = ini.Text();
    ini.ReadInteger("abc", "X");
    ini.ReadFloat("a", "b");
    ini.WriteString("abc", "key", "v");
    IniFile again;
    again.Parse(once);
    ASSERT_EQ(again.Text(), once) << "text: " << text;
  }
}

}  // namespace
}  // namespace tonegate
