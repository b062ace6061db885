// wcoLocCheckReportTest.cpp
#include "engine/world/worldcore/wcoLocCheckReport.h"
#include "engine/world/worldcore/wcoLocHashEntry.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "engine/world/worldinput/winpCommandManager.h"
#include "platform/win32/plFile.h"
#include "wcoLocTestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Tarvel;
using wcoLocTest::header;

namespace
{
// Reads the whole file as little-endian UTF-16. The byte-order mark is kept as the first
// character, so expected texts must begin with it. A file that can't be opened gives an empty
// string, which then fails the comparison.
std::u16string readUtf16(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    // Two bytes make one character, so the bytes E9 00 become 0x00E9. The casts to unsigned char
    // keep a byte such as E9 from being sign-extended into the upper half. The bound i + 1 drops
    // an odd last byte instead of reading past the end.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

// Commands, presets and fonts as a small game would have them.
class FakeServices : public wcoLocCheckServices
{
public:
    // The numbers returned here are the ones checkCommand tells apart: 5 for "Attack", 7 for
    // "Block". Any other name, such as "Jump", gives -1 and is reported as not being a command.
    int32_t getCommandIndex(const char* name) override
    {
        const std::string text = name;
        return text == "Attack" ? 5 : text == "Block" ? 7 : -1;
    }
    int32_t checkCommand(int32_t command, int32_t preset, int32_t mode) override
    {
        if (command == 5) // no condition with any preset
            return 1;
        // Mode is tested before preset, so mode 4 answers 3 even with preset 0. In the other modes
        // preset 0 gives 0 and the remaining presets give 2.
        if (command == 7) // shown with keyboard preset 0; the pad answers oddly
            return mode == 4 ? 3 : preset == 0 ? 0 : 2;
        return 2;
    }
    uint32_t getFontCount() override { return 3; }
    const char* getFontName(uint32_t index) override
    {
        // Static, so the returned pointers stay valid after the call.
        static const char* const s_names[] = {"Main", "Ghost", "Title"};
        return index < 3 ? s_names[index] : nullptr;
    }
    // A font's index here is not its place in the name list: "Title" is third in the list but has
    // index 1, and "Ghost" is listed but has no index at all. The expected report therefore has no
    // lines for "Ghost", although its total still speaks of 3 fonts.
    int32_t getFontIndex(const char* name) override
    {
        const std::string text = name;
        return text == "Main" ? 0 : text == "Title" ? 1 : -1;
    }
    bool hasGlyph(int32_t fontIndex, char16_t character) override
    {
        // Counts glyph queries, so that a test can tell whether the font check ran.
        ++m_asked;
        if (character == u'\u4E2D')
            return false;
        // U+4E2D is missing from both fonts, U+00E9 only from index 0, "Main". That makes two
        // missing characters for "Main" and one for "Title", the 3 in the report's last line.
        return !(fontIndex == 0 && character == u'\u00E9');
    }
    int m_asked = 0;
};

class wcoLocCheckReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_manager = wcoLocManager::s_create();
        ASSERT_NE(m_manager, nullptr);
        // The environment and the language count are set before a test adds its first language.
        m_manager->setEnvironment(&m_environment);
        m_environment.follow(m_manager);
        m_manager->setLanguageCount(2);
    }
    void TearDown() override
    {
        // A test may have pointed this at a command manager on its own stack, which is gone by the
        // time TearDown runs. Clearing it keeps later tests from using a dead object.
        winpCommandManager::s_instance = nullptr;
        // The manager goes before the fixture's members do, so the environment it was given
        // outlives it.
        wcoLocManager::s_destroy();
    }

    std::filesystem::path reportPath() const { return m_environment.root() / "report.txt"; }

    wcoLocTest::TestEnvironment m_environment;
    wcoLocTest::MessageBoxRecorder m_boxes;
    wcoLocManager* m_manager = nullptr;
};
} // namespace

// A report over a few texts: each kind of error, in table order, with the
// texts' '%' doubled, followed by the fonts' missing characters.
TEST_F(wcoLocCheckReportTest, ReportListsEveryKindOfError)
{
    // The file has to be on disk before addLanguage loads it. The text of a_ref names two keys:
    // #F_FINE is found although the file spells it #f_fine, while #dlg_intro_4 doesn't exist and
    // is the one reported.
    m_environment.write("eng", "menu_eng.txt",
                        header("eng") + u"<Key id=\"a_ref\" ref=\"1\">\r\nSee #dlg_intro_4. And #F_FINE!\r\n"
                                        u"<Key id=\"b_todo\" ref=\"1\">\r\nTODO and WIP: 50%\r\n"
                                        u"<Key id=\"c_jump\" ref=\"1\">\r\nPress @KEY(Jump) now\r\n"
                                        u"<Key id=\"d_attack\" ref=\"1\">\r\n@KEY(Attack) to hit\r\n"
                                        u"<Key id=\"d_attack_pc\" ref=\"1\">\r\nClick @KEY(Attack) \u00E9\r\n"
                                        u"<Key id=\"e_mixed\" ref=\"1\">\r\n@KEY(Block) \u4E2D\r\n"
                                        u"<Key id=\"#f_fine\" ref=\"1\">\r\nAll good\r\n");
    ASSERT_TRUE(m_manager->addLanguage("eng", true, true));

    // Expected lines by key, spelled as getKey returns them. Jump is expected twice for c_jump,
    // whereas d_attack is reported for 'pad' only and d_attack_pc for 'kbm' only.
    const std::map<std::string, std::u16string> lines = {
        {"a_ref", u"ERROR LOC: Can't find key '#dlg_intro_4' in 'A_REF'. Text = See #dlg_intro_4. And #F_FINE!\n"},
        {"b_todo", u"ERROR LOC: 'TODO/WIP' found in key 'b_todo'. Text = TODO and WIP: 50%%\n"},
        {"c_jump", u"ERROR INPUT COMMAND LOC: loc key 'c_jump' contains @KEY(Jump) but 'Jump' is not a command used in "
                   u"the input library.\n"
                   u"ERROR INPUT COMMAND LOC: loc key 'c_jump' contains @KEY(Jump) but 'Jump' is not a command used in "
                   u"the input library.\n"},
        {"d_attack", u"ERROR INPUT COMMAND LOC: loc key 'd_attack' contains @KEY(Attack) but 'Attack' command has no "
                     u"condition with 'pad' preset.\n"},
        {"d_attack_pc", u"ERROR INPUT COMMAND LOC: loc key 'd_attack_pc' contains @KEY(Attack) but 'Attack' command "
                        u"has no condition with 'kbm' preset.\n"},
    };
    std::u16string expected = u"\xFEFF---------------------------------\n"
                              u"Check Localization Keys... (lang = eng)\n"
                              u"---------------------------------\n";
    // Entries are checked in the table's order.
    const wcoLocTable* table = m_manager->getTable(0);
    for (const wcoLocHashEntry* entry = table->first(); entry != nullptr; entry = table->next(entry))
    {
        // e_mixed and #f_fine have no lines in the map and add nothing here.
        const auto found = lines.find(entry->getKey());
        if (found != lines.end())
            expected += found->second;
    }
    // e_mixed's pad answer is an error without a line of its own.
    expected += u"\nERROR LOC: Total error count : 7 (lang = eng)\n\n"
                u"---------------------------------\n"
                u"Check Fonts... (lang = eng)\n"
                u"---------------------------------\n"
                u"ERROR FONT: Main - Character code not found : 0x00e9 (233) \u00E9\n"
                u"ERROR FONT: Main - Character code not found : 0x4e2d (20013) \u4E2D\n"
                u"Total missing characters in font 'Main' : \u00E9\u4E2D\n"
                u"\n"
                u"ERROR FONT: Title - Character code not found : 0x4e2d (20013) \u4E2D\n"
                u"Total missing characters in font 'Title' : \u4E2D\n"
                u"\n"
                u"ERROR FONT: 3 total missing characters in 3 fonts.\n\n";

    FakeServices services;
    // The 7 are key errors: one each for a_ref, b_todo, d_attack, d_attack_pc and e_mixed, and two
    // for c_jump. The 3 missing characters are not part of the result.
    EXPECT_EQ(m_manager->writeCheckReport(reportPath().string().c_str(), &services), 7u);
    EXPECT_EQ(readUtf16(reportPath()), expected);
    // The report's file must be closed again by the time the call returns.
    EXPECT_EQ(Platform::plGetOpenFileCount(), 0u);

    // Without a file the checks still run; a rewrite replaces the report.
    services.m_asked = 0;
    EXPECT_EQ(m_manager->writeCheckReport(nullptr, &services), 7u);
    EXPECT_GT(services.m_asked, 0);
    EXPECT_EQ(m_manager->writeCheckReport(reportPath().string().c_str(), &services), 7u);
    EXPECT_EQ(readUtf16(reportPath()), expected);
}

// A current language without table: the key check is replaced by a notice
// and no font misses anything. The engine's services take the command
// manager's answers.
TEST_F(wcoLocCheckReportTest, LanguageWithoutTableAndEngineServices)
{
    // The broken file doesn't make addLanguage fail: the language is listed and current, only its
    // table stays null.
    m_environment.write("fra", "menu_fra.txt", u"broken");
    ASSERT_TRUE(m_manager->addLanguage("fra", true, true));
    ASSERT_EQ(m_manager->getTable(0), nullptr);
    EXPECT_EQ(m_manager->writeCheckReport(reportPath().string().c_str(), nullptr), 0u);
    EXPECT_EQ(readUtf16(reportPath()), u"\xFEFF---------------------------------\n"
                                       u"Check Localization Keys... (lang = fra)\n"
                                       u"---------------------------------\n"
                                       u"\n !!! Lang doesn't exist !!!\n\n"
                                       u"---------------------------------\n"
                                       u"Check Fonts... (lang = fra)\n"
                                       u"---------------------------------\n"
                                       u"0 fonts checked. Everything okay.\n\n");

    // The lone '#' is an error whatever the commands are, which accounts for the 1 below. Once a
    // command manager exists, the unknown Jump adds two more, giving 3.
    m_environment.write("eng", "menu_eng.txt", header("eng") + u"<Key id=\"jump\" ref=\"1\">\r\n@KEY(Jump) 100% #\r\n");
    ASSERT_TRUE(m_manager->addLanguage("eng", true, true));
    // No command manager: nothing can be judged.
    EXPECT_EQ(m_manager->writeCheckReport(nullptr, nullptr), 1u);
    winpCommandManager commands;
    winpCommandManager::s_instance = &commands;
    EXPECT_EQ(m_manager->writeCheckReport(reportPath().string().c_str(), nullptr), 3u);
    const std::u16string report = readUtf16(reportPath());
    EXPECT_NE(report.find(u"ERROR LOC: Can't find key '#' in 'JUMP'. Text = @KEY(Jump) 100%% #\n"),
              std::u16string::npos);
    EXPECT_NE(report.find(u"loc key 'jump' contains @KEY(Jump) but 'Jump' is not a command used in the input library."),
              std::u16string::npos);
}

// The report made without a path is named after the local date and time
// and lands in the current folder.
TEST_F(wcoLocCheckReportTest, DefaultReportIsNamedByDateAndTime)
{
    // The language is listed without being loaded, so no text file is needed.
    ASSERT_TRUE(m_manager->addLanguage("eng", true, false));
    const auto listReports = []
    {
        std::set<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(std::filesystem::current_path()))
        {
            const std::string name = item.path().filename().string();
            // True only for names that start with the prefix, since rfind from position 0 can
            // match nowhere else.
            if (name.rfind("LocCheck_", 0) == 0)
                names.insert(name);
        }
        return names;
    };
    // The folder may already hold reports, so the new one is found by comparing the names before
    // and after the call.
    const std::set<std::string> before = listReports();
    m_manager->writeCheckReport();
    std::set<std::string> made;
    for (const std::string& name : listReports())
    {
        if (before.count(name) == 0)
            made.insert(name);
    }
    ASSERT_EQ(made.size(), 1u);
    const std::string name = *made.begin();
    // Removed before the name is checked, so a failed check leaves no report behind.
    std::filesystem::remove(std::filesystem::current_path() / name);
    // LocCheck_dd-mm-yyyy_hh-mm-ss.txt
    ASSERT_EQ(name.size(), std::string("LocCheck_16-12-2026_09-59-11.txt").size());
    // The prefix takes positions 0 to 8 and the day 9 and 10, which puts the date's dashes at 11
    // and 14. The time starts at 20, after the underscore at 19, with its dashes at 22 and 25. The
    // length check above keeps these indexes in range.
    for (size_t i : {11u, 14u, 22u, 25u})
        EXPECT_EQ(name[i], '-') << name;
    EXPECT_EQ(name[19], '_');
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
}
