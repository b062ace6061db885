// wcoLocManagerTest.cpp
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/uprTestFolder.h"
#include "engine/world/worldcore/wcoLocFileData.h"
#include "engine/world/worldcore/wcoLocHashEntry.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "wcoLocTestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;
using wcoLocTest::header;
using wcoLocTest::narrow;

namespace
{
// Checks text lookup, file records, pending edits and reloads of the localisation manager against
// language files the tests write themselves. SetUp creates the single manager instance and ties it
// to m_environment, so files written there are the ones addLanguage reads, while m_boxes collects
// the messages meant for the user. Several tests start from loadStandardFiles, which fixes the
// indexes French 0, English 1 and German 2 with English current; bare numbers in later calls rely
// on that. The last test does without this fixture and reads through the global path resolver.
class wcoLocManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_manager = wcoLocManager::s_create();
        ASSERT_NE(m_manager, nullptr);
        // The environment has to be attached before the first addLanguage, because that call may
        // already read files through it.
        m_manager->setEnvironment(&m_environment);
        m_environment.follow(m_manager);
        // Three matches the standard set, but it is no upper limit: the date format test adds four
        // languages under the same setting.
        m_manager->setLanguageCount(3);
    }
    void TearDown() override
    {
        // The instance is static and outlives a test unless destroyed here, so the next SetUp
        // would otherwise not start from an empty manager.
        wcoLocManager::s_destroy();
        EXPECT_EQ(wcoLocManager::s_instance, nullptr);
    }

    // The dialog file "intro" and the file "menu" in French and English;
    // German is listed but not loaded.
    void loadStandardFiles()
    {
        // The keys stand out of order and in mixed case on purpose: the record test expects them
        // sorted and in lower case. French carries "ver" numbers because it is the reference
        // language; translations carry "ref".
        m_environment.write("fra", "dlg_intro_fra.txt",
                            header("fra") + u"<Key id=\"#DLG_INTRO_12\" ver=\"3\">\r\nDouze\r\n\r\n"
                                            u"<Key id=\"#dlg_intro_7\" ver=\"2\">\r\nBonjour\r\n\r\n"
                                            u"<Key id=\"#dlg_intro_b\" ver=\"1\">\r\nBe\r\n");
        m_environment.write("fra", "menu_fra.txt", header("fra") + u"<Key id=\"menu_title\" ver=\"1\">\r\nTitre\r\n");
        // The final false writes this file without a byte-order mark, so one language mixes both
        // forms. The note belongs to #dlg_intro_7 through its key: "#note_" takes the place of the
        // leading '#'.
        m_environment.write("eng", "dlg_intro_eng.txt",
                            header("eng") + u"<Key id=\"#dlg_intro_7\" ref=\"2\">\r\nHello\r\n\r\n"
                                            u"<Key id=\"#note_dlg_intro_7\" ref=\"2\">\r\nSaid softly\r\n",
                            false);
        m_environment.write("eng", "menu_eng.txt", header("eng") + u"<Key id=\"menu_title\" ref=\"1\">\r\nTitle\r\n");
        // The order of these calls gives the language indexes. The second argument makes the
        // language current, the third loads its files, so English ends up current and German has
        // no table.
        ASSERT_TRUE(m_manager->addLanguage("fra", false, true));
        ASSERT_TRUE(m_manager->addLanguage("eng", true, true));
        ASSERT_TRUE(m_manager->addLanguage("ger", false, false));
    }

    // Puts an edit straight into a record's list, without going through the manager. The record's
    // list holds the raw pointer from then on, and the pointer is also returned so that a test can
    // adjust the edit later. A deletion passes null as its text.
    static wcoLocPendingChange* addChange(wcoLocFileData* record, int32_t kind, const char* key, const char16_t* text,
                                          int32_t languageIndex)
    {
        auto* change = new wcoLocPendingChange();
        change->m_kind = kind;
        change->m_key = key;
        change->m_text = text;
        change->m_languageIndex = languageIndex;
        record->m_pendingChanges.push_back(change);
        return change;
    }

    // Copies the manager's keys into standard strings, in the order given, so that gtest can
    // compare and print them. An unknown file or language shows up as an empty list.
    std::vector<std::string> keysOf(const char* file, const char* code)
    {
        CommonCore::tvVector<CommonCore::tvString> keys;
        m_manager->getKeys(file, code, keys);
        std::vector<std::string> out;
        for (const CommonCore::tvString& key : keys)
            out.push_back(key.c_str());
        return out;
    }

    // The manager points at this object, so it must live longer than the manager; TearDown
    // destroys the manager before the fixture's members go.
    wcoLocTest::TestEnvironment m_environment;
    wcoLocTest::MessageBoxRecorder m_boxes;
    wcoLocManager* m_manager = nullptr;
};
} // namespace

// A key finds its text in the current language (or a named one); a key
// without text answers with itself.
TEST_F(wcoLocManagerTest, TextsAreFoundByKeyAndMissingOnesAnswerWithTheKey)
{
    loadStandardFiles();
    bool found = false;
    // Case does not matter in the key. No language is named, so the current one, English, answers.
    EXPECT_EQ(narrow(m_manager->getText("#DLG_Intro_7", &found)->c_str()), "Hello");
    EXPECT_TRUE(found);
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", "fra", &found)->c_str()), "Bonjour");
    // A code that is not listed falls back to the current language. German in the next check is
    // listed but has no table, and there the key itself comes back instead.
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", "xyz", &found)->c_str()), "Hello");
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", "ger", &found)->c_str()), "#dlg_intro_7");
    EXPECT_FALSE(found);
    // The answer keeps the caller's spelling; it is not turned to lower case as stored keys are.
    EXPECT_EQ(narrow(m_manager->getText("No_Such_Key", &found)->c_str()), "No_Such_Key");
    EXPECT_FALSE(found);
    // Even a null key yields a usable string object, so callers can read the result without a null
    // check.
    EXPECT_EQ(narrow(m_manager->getText(nullptr, &found)->c_str()), "");

    EXPECT_FALSE(m_manager->setCurrentLanguage("spa"));
    EXPECT_STREQ(m_manager->getCurrentLanguage().c_str(), "eng");
    EXPECT_TRUE(m_manager->setCurrentLanguage("fra"));
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7")->c_str()), "Bonjour");

    EXPECT_STREQ(m_manager->getLangByIndex(1), "eng");
    EXPECT_EQ(m_manager->getLangByIndex(3), nullptr);
    // The whole code is compared, not just its first three letters, so "engx" does not match
    // "eng".
    EXPECT_EQ(m_manager->getLanguageIndex("engx"), -1);
    EXPECT_EQ(m_manager->getReferenceLanguageIndex(), 0);
    // The female variant shares its key's reference version.
    EXPECT_EQ(m_manager->getReferenceVersion("#dlg_intro_12_f"), 3);
    EXPECT_EQ(m_manager->getReferenceVersion("#dlg_intro_99"), -1);
    EXPECT_TRUE(m_boxes.m_texts.empty());
}

// Ten missing-text answers live at once; the eleventh reuses the first's.
TEST_F(wcoLocManagerTest, MissingAnswersRotateThroughTenSlots)
{
    // The returned pointers are stored, not copies of the texts, because the test compares
    // addresses to see a slot being reused.
    std::vector<const CommonCore::tvUniString*> answers;
    // No language is loaded, so each call misses and takes the next slot. Calls 0 to 9 fill the
    // ten slots and call 10 overwrites the first, which is why answers[0] then reads "missing_10".
    // A caller that needs such a text for longer must copy it.
    for (int i = 0; i < 11; ++i)
        answers.push_back(m_manager->getText(("missing_" + std::to_string(i)).c_str()));
    EXPECT_EQ(answers[10], answers[0]);
    EXPECT_EQ(narrow(answers[0]->c_str()), "missing_10");
    EXPECT_EQ(narrow(answers[1]->c_str()), "missing_1");
    EXPECT_EQ(narrow(answers[9]->c_str()), "missing_9");
}

// Keys are looked up by their first 64 characters.
TEST_F(wcoLocManagerTest, LongKeysAreCutAtSixtyFourCharacters)
{
    const std::string key64(64, 'k');
    const std::string key70(70, 'z');
    m_environment.write("eng", "long_eng.txt",
                        header("eng") + u"<Key id=\"" + wcoLocTest::widen(key64) + u"\" ref=\"1\">\r\nsixty-four\r\n" +
                            u"<Key id=\"" + wcoLocTest::widen(key70) + u"\" ref=\"1\">\r\nseventy\r\n");
    ASSERT_TRUE(m_manager->addLanguage("eng", true, true));
    // The flag starts as true so that the check below proves the call itself writes false.
    bool found = true;
    m_manager->getText(key70.c_str(), &found);
    // The lookup is cut to 64 times 'z' and finds nothing, so the 70-character key of the file was
    // not stored under its shortened form. The load still succeeded.
    EXPECT_FALSE(found);
    // The 69 characters are cut back to the 64 of key64, which the file does contain.
    EXPECT_EQ(narrow(m_manager->getText((key64 + "extra").c_str(), &found)->c_str()), "sixty-four");
    EXPECT_TRUE(found);
}

// Refused codes change nothing; a language whose files do not load stays
// listed without a table, the user is told, and lookups answer the key.
TEST_F(wcoLocManagerTest, AddLanguageRefusesBadCodesAndSurvivesBadFiles)
{
    ASSERT_TRUE(m_manager->addLanguage("fra", false, false));
    // In turn: a code that is too long, one already listed, an empty one and a null pointer.
    for (const char* code : {"engl", "fra", "", static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(code != nullptr ? code : "null");
        EXPECT_FALSE(m_manager->addLanguage(code, true, true));
        EXPECT_EQ(m_manager->getLanguageListSize(), 1u);
        // The refused calls all asked to become current, yet there is still no current language,
        // since French was added without that request.
        EXPECT_EQ(m_manager->getCurrentLanguageIndex(), -1);
    }

    // A single '>' inside a text is a parse error; a bracket meant as text has to be doubled.
    m_environment.write("eng", "broken_eng.txt", header("eng") + u"<Key id=\"a\" ref=\"1\">\r\n2 > 1\r\n");
    // The call reports that the language was listed, not that its files loaded. Only the missing
    // table and the message tell of the failed load.
    ASSERT_TRUE(m_manager->addLanguage("eng", true, true));
    EXPECT_EQ(m_manager->getTable(1), nullptr);
    ASSERT_EQ(m_boxes.m_texts.size(), 1u);
    EXPECT_EQ(m_boxes.m_texts[0],
              "Lang \"eng\" could not load properly, check your log file to find how to correct the errors.");
    bool found = true;
    EXPECT_EQ(narrow(m_manager->getText("a", &found)->c_str()), "a");
    EXPECT_FALSE(found);
}

// The format depends on the current language's code alone: English gives 1 and 0, Japanese 2 and
// 1, while German and Polish get the same 0 and 1 as having no language. The code's case is
// ignored, as "ENG" shows.
TEST_F(wcoLocManagerTest, DateTimeFormatFollowsTheCurrentLanguage)
{
    struct Row
    {
        const char* code;
        uint32_t date;
        uint32_t time;
    };
    const CommonCore::tvDateTimeFormat none = m_manager->getDateTimeFormat();
    EXPECT_EQ(none.m_dateFormat, 0u);
    EXPECT_EQ(none.m_timeFormat, 1u);
    for (const Row& row : {Row{"ENG", 1, 0}, Row{"jpn", 2, 1}, Row{"ger", 0, 1}, Row{"pol", 0, 1}})
    {
        SCOPED_TRACE(row.code);
        // Each row adds a further language and makes it current. Nothing is loaded, so no files
        // are needed.
        ASSERT_TRUE(m_manager->addLanguage(row.code, true, false));
        const CommonCore::tvDateTimeFormat format = m_manager->getDateTimeFormat();
        EXPECT_EQ(format.m_dateFormat, row.date);
        EXPECT_EQ(format.m_timeFormat, row.time);
    }
}

TEST_F(wcoLocManagerTest, FemaleMaleAndNoteKeys)
{
    loadStandardFiles();
    CommonCore::tvString key;
    wcoLocManager::s_getFormatedFemaleLocKey("#dlg_intro_7", key);
    EXPECT_STREQ(key.c_str(), "#dlg_intro_7_f");
    wcoLocManager::s_getFormatedMaleLocKey("#dlg_intro_7_f", key);
    EXPECT_STREQ(key.c_str(), "#dlg_intro_7");
    // The key still holds the result of the call before, so this also shows that a key without
    // "_f" clears the output instead of leaving the old value.
    wcoLocManager::s_getFormatedMaleLocKey("#dlg_intro_7", key);
    EXPECT_TRUE(key.empty());

    CommonCore::tvUniString note;
    EXPECT_TRUE(m_manager->getNoteText("#dlg_intro_7", "eng", note));
    EXPECT_EQ(narrow(note.c_str()), "Said softly");
    // Without the leading '#' no note key can be matched. The output is reset on failure, and an
    // empty string of this type returns null from c_str().
    EXPECT_FALSE(m_manager->getNoteText("dlg_intro_7", "eng", note));
    EXPECT_EQ(note.c_str(), nullptr);
    EXPECT_FALSE(m_manager->getNoteText("#dlg_intro_7", "fra", note));
    // Unlike getText, the note lookup does not fall back to the current language for an unlisted
    // code, although English has this note.
    EXPECT_FALSE(m_manager->getNoteText("#dlg_intro_7", "spa", note));
}

// Loading builds one record per source file with its keys per language in
// byte order; reference keys set the next key number.
TEST_F(wcoLocManagerTest, RecordsListEachFilesKeysPerLanguage)
{
    loadStandardFiles();
    // Four files were loaded, but the French and English files of one name share a record.
    ASSERT_EQ(m_manager->getFiles().size(), 2u);
    // Both the case and the extension of the name are ignored in the search.
    wcoLocFileData* intro = m_manager->findFileData("Intro.kdg");
    ASSERT_NE(intro, nullptr);
    EXPECT_STREQ(intro->m_prefix.c_str(), "dlg");
    // The French keys end in 12, 7 and b. The highest number counts, so the later 7 does not lower
    // it, and b is no number.
    EXPECT_EQ(intro->m_nextKeyIndex, 12u);
    // Byte order compares '1' with '7' first, so key 12 comes before key 7, and letters follow the
    // digits.
    EXPECT_EQ(keysOf("intro", "fra"), (std::vector<std::string>{"#dlg_intro_12", "#dlg_intro_7", "#dlg_intro_b"}));
    EXPECT_EQ(keysOf("intro", "eng"), (std::vector<std::string>{"#dlg_intro_7", "#note_dlg_intro_7"}));
    EXPECT_TRUE(keysOf("intro", "ger").empty());
    EXPECT_TRUE(keysOf("intro", "spa").empty());
    EXPECT_TRUE(keysOf("nothing", "fra").empty());

    CommonCore::tvString name;
    intro->getLanguageFileName("eng", name);
    EXPECT_STREQ(name.c_str(), "dlg_intro_eng.txt");
    wcoLocFileData* menu = m_manager->findFileData("menu");
    ASSERT_NE(menu, nullptr);
    // The name is put together from prefix, record name and code, so it can be asked for a
    // language that was never loaded. An empty prefix leaves out its underscore too.
    menu->getLanguageFileName("ger", name);
    EXPECT_STREQ(name.c_str(), "menu_ger.txt");

    // A deletion waiting in any language hides the key from the list.
    addChange(intro, wcoLocPendingChange::eKind_Delete, "#dlg_intro_7", nullptr, 1);
    // The deletion was entered for index 1, English, yet the key also leaves the French list.
    EXPECT_EQ(keysOf("intro", "fra"), (std::vector<std::string>{"#dlg_intro_12", "#dlg_intro_b"}));

    // The editor treats a record named by a dialog graph as dialog texts.
    wcoLocFileData* scene = m_manager->createFileData("scene_fra.txt", "scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->m_prefix.empty());
    EXPECT_EQ(m_manager->findFileData("scene.kdg"), scene);
    EXPECT_TRUE(scene->m_prefix.empty());
    // The application type is global, so it is switched only for this one lookup and set to Game
    // right after; otherwise later tests would run as the editor.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    EXPECT_EQ(m_manager->findFileData("scene.kdg"), scene);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    // The search itself changed the record: finding it by its .kdg name in the editor filled in
    // the prefix.
    EXPECT_STREQ(scene->m_prefix.c_str(), "dlg");
}

// Pending edits answer before the tables when asked for, and a pending
// deletion hides a key unless ignored.
TEST_F(wcoLocManagerTest, LookupsSeePendingEdits)
{
    loadStandardFiles();
    wcoLocFileData* intro = m_manager->findFileData("intro");
    ASSERT_NE(intro, nullptr);
    wcoLocPendingChange* change = addChange(intro, wcoLocPendingChange::eKind_Change, "#dlg_intro_7", u"Changed", 1);

    bool found = false;
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", &found, false)->c_str()), "Hello");
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", &found, true)->c_str()), "Changed");
    EXPECT_TRUE(found);
    // Naming the file brings its pending edits into the lookup even though the flag is false.
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", &found, false, "intro")->c_str()), "Changed");
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", "fra", &found, true)->c_str()), "Bonjour");

    EXPECT_FALSE(m_manager->isExistingId("#dlg_intro_new", true, nullptr, "eng", false));
    // An empty text is enough; what counts for existence is the pending creation, not its content.
    addChange(intro, wcoLocPendingChange::eKind_Create, "#dlg_intro_new", u"", 1);
    EXPECT_TRUE(m_manager->isExistingId("#dlg_intro_new", true, nullptr, "eng", false));
    EXPECT_TRUE(m_manager->isExistingId("#dlg_intro_new", false, "intro", nullptr, false));
    EXPECT_FALSE(m_manager->isExistingId("#dlg_intro_new", false, nullptr, "eng", false));
    // Creation and deletion of the key are now both pending, and the deletion wins. With the last
    // argument true it is ignored and the creation shows again.
    addChange(intro, wcoLocPendingChange::eKind_Delete, "#dlg_intro_new", nullptr, 1);
    EXPECT_FALSE(m_manager->isExistingId("#dlg_intro_new", true, nullptr, "eng", false));
    EXPECT_TRUE(m_manager->isExistingId("#dlg_intro_new", true, nullptr, "eng", true));
    EXPECT_FALSE(m_manager->isExistingId("#dlg_intro_new", false, "intro", "eng", false));
    EXPECT_TRUE(m_manager->isExistingId("menu_title", false, nullptr, "fra", false));
    EXPECT_FALSE(m_manager->isExistingId("menu_title", false, nullptr, "spa", false));

    // A vote for a new reference version marks the translation as changed.
    change->m_updateVersion = true;
    change->m_versionVote = 1;
    CommonCore::tvVector<bool> wanted;
    // One flag per language, in index order. German is not wanted, but its place is still filled
    // with an empty text, version -1 and false, so the three result lists stay aligned with the
    // indexes.
    wanted.push_back(true);
    wanted.push_back(true);
    wanted.push_back(false);
    CommonCore::tvVector<CommonCore::tvUniString> texts;
    CommonCore::tvVector<int32_t> versions;
    CommonCore::tvVector<bool> changed;
    m_manager->getTextsOfAllLanguages("#dlg_intro_7", wanted, texts, versions, changed, true, nullptr);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(narrow(texts[0].c_str()), "Bonjour");
    EXPECT_EQ(versions[0], 2);
    EXPECT_FALSE(changed[0]);
    EXPECT_EQ(narrow(texts[1].c_str()), "Changed");
    // The vote only sets the changed flag; the version reported is still the 2 from the file's
    // "ref".
    EXPECT_EQ(versions[1], 2);
    EXPECT_TRUE(changed[1]);
    EXPECT_EQ(narrow(texts[2].c_str()), "");
    EXPECT_EQ(versions[2], -1);
    EXPECT_FALSE(changed[2]);
}

// Reloading picks up changed files; a language that no longer loads keeps
// its previous texts; reloads caused by the manager's own saves are skipped.
TEST_F(wcoLocManagerTest, ReloadReplacesTablesAndKeepsThemOnFailure)
{
    loadStandardFiles();
    m_environment.write("eng", "menu_eng.txt", header("eng") + u"<Key id=\"menu_title\" ref=\"1\">\r\nNew title\r\n");
    m_manager->reloadLanguages();
    // The count tells whether a reload really ran: it is 1 here and still 1 after the skipped one.
    EXPECT_EQ(m_environment.m_refreshCount, 1);
    EXPECT_EQ(narrow(m_manager->getText("menu_title")->c_str()), "New title");
    EXPECT_STREQ(m_manager->getCurrentLanguage().c_str(), "eng");
    wcoLocFileData* menu = m_manager->findFileData("menu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getList(1)->size(), 1u);
    EXPECT_EQ(narrow((*menu->getList(1))[0]->m_text.c_str()), "New title");
    EXPECT_TRUE(m_boxes.m_texts.empty());

    // One skip cancels exactly one reload and is used up by it, so the broken file below is first
    // read by the reload after that.
    m_manager->addReloadSkip();
    m_environment.write("eng", "menu_eng.txt", header("eng") + u"Broken\r\n");
    m_manager->reloadLanguages();
    EXPECT_EQ(m_environment.m_refreshCount, 1);
    EXPECT_EQ(m_manager->getReloadSkips(), 0);

    // The edit is entered before the failing reload so that both messages appear: one for the
    // language, then one for the file with unsaved changes.
    addChange(menu, wcoLocPendingChange::eKind_Change, "menu_title", u"Edited", 1);
    m_manager->reloadLanguages();
    EXPECT_EQ(narrow(m_manager->getText("menu_title")->c_str()), "New title");
    ASSERT_EQ(m_boxes.m_texts.size(), 2u);
    EXPECT_EQ(m_boxes.m_texts[0],
              "Lang \"eng\" could not load properly, check your log file to find how to correct the errors.\n"
              "Changes were not saved, but are kept for current session.");
    EXPECT_EQ(m_boxes.m_texts[1].rfind("menu : this file still has pending changes.", 0), 0u);
    EXPECT_NE(m_boxes.m_texts[1].find("(dlg_menu_eng.txt)"), std::string::npos);
    // The same record pointer is used as before the reload: the record and its pending edit both
    // survive a failed load.
    EXPECT_EQ(menu->m_pendingChanges.size(), 1u);
}

// A record list that disagrees with its table is reported and rebuilt.
TEST_F(wcoLocManagerTest, CheckFileListsRepairsInconsistentLists)
{
    loadStandardFiles();
    m_manager->checkFileLists(-1, "Before");
    EXPECT_TRUE(m_boxes.m_texts.empty());

    wcoLocFileData* intro = m_manager->findFileData("intro");
    ASSERT_NE(intro, nullptr);
    // Takes #dlg_intro_7 out of the French list of 12, 7 and b while the table still holds it. The
    // check then rebuilds the list from the table, in sorted order.
    intro->getList(0)->remove(1);
    m_manager->checkFileLists(-1, "After a bad edit");
    ASSERT_EQ(m_boxes.m_texts.size(), 1u);
    EXPECT_NE(m_boxes.m_texts[0].find("\t\t\t\tLanguage : fra\n\t\t\t\tStep : After a bad edit\n"), std::string::npos);
    EXPECT_EQ(keysOf("intro", "fra"), (std::vector<std::string>{"#dlg_intro_12", "#dlg_intro_7", "#dlg_intro_b"}));
}

// Without an environment of its own the manager reads through the path
// resolver's mounted folders.
TEST(wcoLocManagerResolverTest, LoadsThroughThePathResolver)
{
    ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
    {
        // The directory below works on this folder's file system, so the folder must outlive it;
        // the resolver is therefore terminated inside this scope.
        uprTestFolder folder;
        folder.write("loc/eng/data/text/menu_eng.txt",
                     wcoLocTest::toUtf16Le(header("eng") + u"<Key id=\"Menu_Title\" ref=\"1\">\r\nTitle", true));
        auto* directory = new uprDirectory(3000, folder.fileSystem(), "<loc eng>");
        ASSERT_EQ(directory->addRoot("loc/eng/data"), PSSG::PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(directory);

        wcoLocManager* manager = wcoLocManager::s_create();
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(manager->addLanguage("eng", true, true));
        bool found = false;
        EXPECT_EQ(narrow(manager->getText("menu_title", &found)->c_str()), "Title");
        EXPECT_TRUE(found);
        // The manager goes first because it reads through the resolver, which is shut down next.
        wcoLocManager::s_destroy();
        uprPathResolver::terminate();
    }
}
