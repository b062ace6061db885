// The application configuration: options from appconfig.txt, then from the
// command line, which overrides; bad options are refused and change nothing.
#include "engine/appli/amaApplicationConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace Tarvel
{
TEST(ApplicationConfig, DefaultsAndOptions)
{
    // A fresh object must hold the defaults without any call to reset or a file read.
    amaApplicationConfig config;
    EXPECT_TRUE(config.getTerminateAtShutdown());
    EXPECT_TRUE(config.getSteamDumps());
    EXPECT_EQ(config.getDLLConfiguration(), 3);
    EXPECT_EQ(config.getDLLChoice(), 0);
    EXPECT_EQ(config.getSoundDevice(), -1);
    EXPECT_STREQ(config.getLevelName(), "");
    // Running to AMA_SWITCH_COUNT keeps a switch added below the count covered: each one has to
    // start off.
    for (int32_t i = 0; i < AMA_SWITCH_COUNT; ++i)
        EXPECT_FALSE(config.isSet(amaEConfigSwitch(i)));

    // The entries cover the accepted forms: a bare switch turns it on, "=0" or "=1" gives its
    // state, upper case matches too, and text without a dash is the level name.
    const char* arguments[] = {"-nomusic",     "-LOCCHECK",      "-quickboot=1",     "-quickboot=0", "-sounddev=2",
                               "-lang=fra",    "-voice=eng",     "-alllang",         "-terminate=0", "-dllconfig=1",
                               "-dllchoice=1", "-exitafterinit", "levels/start.kle", nullptr};
    // The size counts the closing nullptr, so 14 entries go in and applyArguments has to cope with
    // a null one.
    config.applyArguments(int32_t(sizeof(arguments) / sizeof(arguments[0])), arguments);
    EXPECT_TRUE(config.isSet(AMA_SWITCH_NO_MUSIC));
    EXPECT_TRUE(config.isSet(AMA_SWITCH_LOC_CHECK));
    // Arguments apply left to right: "-quickboot=1" sets the switch, then "-quickboot=0" clears it
    // again.
    EXPECT_FALSE(config.isSet(AMA_SWITCH_QUICK_BOOT));
    EXPECT_TRUE(config.isSet(AMA_SWITCH_EXIT_AFTER_INIT));
    EXPECT_EQ(config.getSoundDevice(), 2);
    EXPECT_STREQ(config.getTextLanguage(), "fra");
    EXPECT_STREQ(config.getVoiceLanguage(), "eng");
    EXPECT_EQ(config.getLanguageMode(), AMA_LANGUAGE_ALL);
    EXPECT_FALSE(config.getTerminateAtShutdown());
    EXPECT_EQ(config.getDLLConfiguration(), 1);
    EXPECT_EQ(config.getDLLChoice(), 1);
    EXPECT_STREQ(config.getLevelName(), "levels/start.kle");

    config.reset();
    EXPECT_FALSE(config.isSet(AMA_SWITCH_NO_MUSIC));
    EXPECT_TRUE(config.getTerminateAtShutdown());
}

TEST(ApplicationConfig, BadOptionsAreRefusedAndChangeNothing)
{
    amaApplicationConfig config;
    // One character over the limit, taken from the constant so that the case stays just too long
    // if the limit changes.
    const std::string longLanguage(amaApplicationConfig::c_maxLanguage + 1, 'x');
    const std::string langOption = "-lang=" + longLanguage;
    const std::string longLevel(amaApplicationConfig::c_maxLevelName + 1, 'l');
    // The list holds raw pointers into the strings above, so those must stay alive through the
    // loop. The cases include a number with trailing text (1.5), a switch value that is neither 0
    // nor 1, a value on an option that takes none, and an empty name.
    const char* refused[] = {"-unknown",        "-",
                             "-sounddev=abc",   "-sounddev=",
                             "-sounddev",       "-sounddev=1.5",
                             "-terminate=2",    "-nomusic=yes",
                             "-alllang=1",      langOption.c_str(),
                             longLevel.c_str(), "-=1"};
    for (const char* argument : refused)
        EXPECT_FALSE(config.applyArgument(argument)) << argument;
    // The same object took every refusal with no reset between, so a partial write would show
    // here: "-sounddev=1.5" must not leave 1 behind.
    EXPECT_EQ(config.getSoundDevice(), -1);
    EXPECT_TRUE(config.getTerminateAtShutdown());
    EXPECT_FALSE(config.isSet(AMA_SWITCH_NO_MUSIC));
    EXPECT_EQ(config.getLanguageMode(), AMA_LANGUAGE_ONE);
    EXPECT_STREQ(config.getTextLanguage(), "");
    EXPECT_STREQ(config.getLevelName(), "");
    EXPECT_FALSE(config.applyArgument(nullptr));
}

TEST(ApplicationConfig, FileThenCommandLine)
{
    // One option per line or several on a line, tabs, comments, quotes.
    const char text[] = "# start-up options\n"
                        "-lang=fra\t-nomusic\r\n"
                        "  ; a comment with -surround\n"
                        "-stereo\n"
                        "\"levels/my level.pgz\"\n"
                        "-sounddev=3";
    const std::string path = testing::TempDir() + "amaApplicationConfigTest.txt";
    // Binary mode writes the line ends exactly as given, so the reader meets both "\r\n" and a
    // plain "\n".
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The array's terminator is left out. As the last line has no newline either, the end of the
    // file must close "-sounddev=3".
    std::fwrite(text, 1, sizeof(text) - 1, file);
    std::fclose(file);

    amaApplicationConfig config;
    ASSERT_TRUE(config.readFile(path.c_str()));
    std::remove(path.c_str());
    EXPECT_STREQ(config.getTextLanguage(), "fra");
    EXPECT_TRUE(config.isSet(AMA_SWITCH_NO_MUSIC));
    EXPECT_TRUE(config.isSet(AMA_SWITCH_STEREO));
    // The comment mark follows two blanks, so leading blanks must be skipped before a line is
    // judged a comment.
    EXPECT_FALSE(config.isSet(AMA_SWITCH_SURROUND));
    // The quotes keep the blank inside the name and are not part of it.
    EXPECT_STREQ(config.getLevelName(), "levels/my level.pgz");
    EXPECT_EQ(config.getSoundDevice(), 3);

    const char* line[] = {"-lang=eng", "-nomusic=0"};
    config.applyArguments(2, line);
    EXPECT_STREQ(config.getTextLanguage(), "eng");
    // The later "=0" undoes the switch that the file turned on.
    EXPECT_FALSE(config.isSet(AMA_SWITCH_NO_MUSIC));

    // A missing file changes nothing.
    EXPECT_FALSE(config.readFile((path + ".missing").c_str()));
    EXPECT_FALSE(config.readFile(nullptr));
    EXPECT_STREQ(config.getTextLanguage(), "eng");

    // Text with an embedded terminator and a cut argument.
    const char cut[] = {'-', 's', 't', 'e', 'r', 'e', 'o', '\0', '-', 'n', 'o', 'm', 'u', 's', 'i', 'c'};
    amaApplicationConfig other;
    // The length alone ends this text: 7 characters, the zero byte and 8 more make 16, with no
    // terminator after them. The zero byte must separate two options rather than stop the parse.
    other.applyText(cut, sizeof(cut));
    EXPECT_TRUE(other.isSet(AMA_SWITCH_STEREO));
    EXPECT_TRUE(other.isSet(AMA_SWITCH_NO_MUSIC));
}
} // namespace Tarvel
