// wcoLocEditorTest.cpp
#include "engine/world/worldcore/wcoLocFileData.h"
#include "engine/world/worldcore/wcoLocHashEntry.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "engine/world/worldcore/wcoLocParser.h"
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
std::u16string fromUtf16Le(const std::string& bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

class wcoLocEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
        m_manager = wcoLocManager::s_create();
        ASSERT_NE(m_manager, nullptr);
        m_manager->setEnvironment(&m_environment);
        m_environment.follow(m_manager);
        m_manager->setLanguageCount(3);
    }
    void TearDown() override
    {
        wcoLocManager::s_destroy();
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    }

    // The dialog file "intro" in French and English (with a female variant
    // and the key number 12 in use); German is listed but not loaded.
    void loadStandardFiles()
    {
        m_environment.write("fra", "dlg_intro_fra.txt",
                            header("fra") + u"<Key id=\"#DLG_INTRO_12\" ver=\"3\">\r\nDouze\r\n\r\n"
                                            u"<Key id=\"#dlg_intro_7\" ver=\"2\">\r\nBonjour\r\n\r\n"
                                            u"<Key id=\"#dlg_intro_7_f\" ver=\"2\">\r\nBonjour, madame\r\n");
        m_environment.write("eng", "dlg_intro_eng.txt",
                            header("eng") + u"<Key id=\"#dlg_intro_7\" ref=\"2\">\r\nHello\r\n\r\n"
                                            u"<Key id=\"#dlg_intro_12\" ref=\"3\">\r\nTwelve\r\n");
        ASSERT_TRUE(m_manager->addLanguage("fra", false, true));
        ASSERT_TRUE(m_manager->addLanguage("eng", true, true));
        ASSERT_TRUE(m_manager->addLanguage("ger", false, false));
    }

    wcoLocFileData* intro() { return m_manager->findFileData("intro"); }

    std::vector<std::string> pendingKeys(wcoLocFileData* record)
    {
        std::vector<std::string> keys;
        for (const wcoLocPendingChange* change : record->m_pendingChanges)
            keys.push_back(std::to_string(change->m_kind) + ":" + change->m_key.c_str() + ":" +
                           std::to_string(change->m_languageIndex));
        return keys;
    }

    // Reads a language's files again into a fresh manager and answers the
    // text and version of key there.
    std::pair<std::string, int32_t> readBack(const char* code, const char* key)
    {
        wcoLocTest::TestEnvironment& environment = m_environment;
        wcoLocTable table;
        wcoLocParser parser(&environment);
        const int32_t index = m_manager->getLanguageIndex(code);
        EXPECT_TRUE(parser.loadLanguage(index, &table)) << parser.getErrors().c_str();
        const wcoLocHashEntry* entry = table.find(key);
        if (entry == nullptr)
            return {"<none>", -1};
        return {narrow(entry->m_text.c_str()), entry->m_version};
    }

    wcoLocTest::TestEnvironment m_environment;
    wcoLocTest::MessageBoxRecorder m_boxes;
    wcoLocManager* m_manager = nullptr;
};
} // namespace

// An edit is kept pending until saved; saving applies it, moves the
// versions and writes the file, which reads back with the new texts.
TEST_F(wcoLocEditorTest, EditsAreSavedAndReadBack)
{
    loadStandardFiles();
    EXPECT_STREQ(m_manager->createLocKey("intro", "fra"), "#dlg_intro_13");
    const std::string created = m_manager->createLocKey("Intro", "fra");
    EXPECT_EQ(created, "#dlg_intro_14");
    EXPECT_EQ(m_manager->getMinimumStartLocKeyIndex("intro"), 14u);
    m_manager->changeLoc("intro", created.c_str(), u"Nouveau 50%", "fra", false, 1);
    m_manager->changeLoc("intro", "#dlg_intro_7", u"Salut", "fra", true, 1);
    m_manager->changeLoc("intro", "#dlg_intro_7", u"Hi", "eng", true, 1);
    EXPECT_TRUE(m_manager->hasReferenceChange("intro", "#dlg_intro_7"));
    // Nothing reaches the tables or the disk before the save.
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", "fra", nullptr)->c_str()), "Bonjour");
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", "fra", nullptr, true)->c_str()), "Salut");

    m_manager->saveFile("intro", "fra");
    EXPECT_EQ(m_manager->getReloadSkips(), 1);
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", "fra", nullptr)->c_str()), "Salut");
    // The English change waits for its own save.
    EXPECT_EQ(pendingKeys(intro()), std::vector<std::string>{"3:#dlg_intro_7:1"});
    EXPECT_EQ(readBack("fra", "#dlg_intro_7"), std::make_pair(std::string("Salut"), 3));
    EXPECT_EQ(readBack("fra", "#dlg_intro_14"), std::make_pair(std::string("Nouveau 50%"), 0));
    EXPECT_EQ(readBack("fra", "#dlg_intro_12"), std::make_pair(std::string("Douze"), 3));
    // The key made without text stays empty; it is still written.
    EXPECT_EQ(readBack("fra", "#dlg_intro_13"), std::make_pair(std::string(""), 0));
    const std::string bytes = m_environment.readBytes("fra", "dlg_intro_fra.txt");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(m_environment.m_refreshedFiles, std::vector<std::string>{"loc\\fra\\data\\text\\dlg_intro_fra.txt"});

    // A translation saved after its reference takes the reference version.
    m_manager->saveFile("intro", "eng");
    EXPECT_EQ(readBack("eng", "#dlg_intro_7"), std::make_pair(std::string("Hi"), 3));
    EXPECT_TRUE(intro()->m_pendingChanges.empty());
    EXPECT_TRUE(m_boxes.m_texts.empty());
}

// Deletions take the female variant along; a creation of a key that exists
// is dropped, and a save with nothing applied writes nothing.
TEST_F(wcoLocEditorTest, DeletionsCreationsAndUnlistedLanguages)
{
    loadStandardFiles();
    EXPECT_STREQ(m_manager->createLocKey("intro", "spa"), "");
    EXPECT_TRUE(intro()->m_pendingChanges.empty());

    m_manager->deleteLocKey("intro", "#dlg_intro_7", "fra");
    EXPECT_EQ(pendingKeys(intro()), (std::vector<std::string>{"2:#dlg_intro_7:0", "2:#dlg_intro_7_f:0"}));
    m_manager->deleteLocKey("intro", "#dlg_intro_12");
    EXPECT_EQ(intro()->m_pendingChanges.size(), 5u); // fra, eng and the unloaded ger
    m_manager->saveFile("intro", "fra");
    EXPECT_EQ(readBack("fra", "#dlg_intro_7"), std::make_pair(std::string("<none>"), -1));
    EXPECT_EQ(readBack("fra", "#dlg_intro_7_f"), std::make_pair(std::string("<none>"), -1));
    EXPECT_EQ(readBack("fra", "#dlg_intro_12"), std::make_pair(std::string("<none>"), -1));
    EXPECT_EQ(m_manager->revertFile("intro"), intro());
    EXPECT_TRUE(intro()->m_pendingChanges.empty());

    const int writes = m_environment.m_writeCount;
    EXPECT_STREQ(m_manager->createFemaleLocKey("intro", "#dlg_intro_7", "eng"), "#dlg_intro_7_f");
    m_manager->changeLoc("intro", "#dlg_intro_7_f", u"Hello, madam", "eng", false, 1);
    m_manager->revertFile("intro");
    intro()->m_pendingChanges.push_back(new wcoLocPendingChange());
    intro()->m_pendingChanges.back()->m_kind = wcoLocPendingChange::eKind_Create;
    intro()->m_pendingChanges.back()->m_key = "#dlg_intro_7";
    intro()->m_pendingChanges.back()->m_languageIndex = 1;
    m_manager->saveFile("intro", "eng");
    EXPECT_EQ(m_environment.m_writeCount, writes);
    EXPECT_TRUE(intro()->m_pendingChanges.empty());
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", "eng", nullptr)->c_str()), "Hello");

    // A listed language whose table failed to load is refused with a
    // message, and so is an unlisted one.
    m_environment.write("spa", "dlg_intro_spa.txt", u"broken");
    ASSERT_TRUE(m_manager->addLanguage("spa", false, true));
    ASSERT_EQ(m_manager->getTable(3), nullptr);
    m_boxes.m_texts.clear();
    m_manager->changeLoc("intro", "#dlg_intro_7", u"Hola", "spa", false, 1);
    m_manager->saveFile("intro", "spa");
    m_manager->saveFile("intro", "jpn");
    EXPECT_EQ(m_boxes.m_texts,
              (std::vector<std::string>{"Didn't save language \"spa\" as the hash map was not loaded",
                                        "Didn't save language \"jpn\" as the hash map was not loaded"}));
    EXPECT_EQ(m_environment.m_writeCount, writes);
    EXPECT_EQ(intro()->m_pendingChanges.size(), 1u);
}

// Outside the editor a save changes the tables but no file; a write that
// fails is not counted as one the reload should skip.
TEST_F(wcoLocEditorTest, WritesOnlyInTheEditorAndOnlyWhenTheyWork)
{
    loadStandardFiles();
    const std::string before = m_environment.readBytes("eng", "dlg_intro_eng.txt");
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    m_manager->changeLoc("intro", "#dlg_intro_7", u"Hi", "eng", false, 1);
    m_manager->saveFile("intro", "eng");
    EXPECT_EQ(narrow(m_manager->getText("#dlg_intro_7", "eng", nullptr)->c_str()), "Hi");
    EXPECT_EQ(m_environment.m_writeCount, 0);
    EXPECT_EQ(m_manager->getReloadSkips(), 0);

    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    m_environment.m_failWrites = true;
    m_manager->changeLoc("intro", "#dlg_intro_7", u"Hey", "eng", false, 1);
    m_manager->saveFile("intro", "eng");
    EXPECT_EQ(m_environment.m_writeCount, 1);
    EXPECT_EQ(m_manager->getReloadSkips(), 0);
    EXPECT_EQ(m_environment.readBytes("eng", "dlg_intro_eng.txt"), before);
}

// Renumbering deletes every key of the file and recreates the listed ones
// as 1, 2, 3... in every language that has them.
TEST_F(wcoLocEditorTest, RegenerateRenumbersKeys)
{
    loadStandardFiles();
    m_manager->changeLoc("intro", "#dlg_intro_7", u"Hi", "eng", false, 1);
    CommonCore::tvVector<CommonCore::tvString> keys;
    CommonCore::tvVector<CommonCore::tvString> newKeys;
    keys.push_back(CommonCore::tvString("#dlg_intro_12"));
    keys.push_back(CommonCore::tvString("#dlg_intro_99"));
    keys.push_back(CommonCore::tvString("#dlg_intro_7"));
    EXPECT_FALSE(m_manager->regenerateLocKeys("intro", keys, newKeys));
    EXPECT_TRUE(newKeys.empty());
    m_manager->revertFile("intro");

    ASSERT_TRUE(m_manager->regenerateLocKeys("intro", keys, newKeys));
    ASSERT_EQ(newKeys.size(), 3u);
    EXPECT_STREQ(newKeys[0].c_str(), "#dlg_intro_1");
    EXPECT_TRUE(newKeys[1].empty());
    EXPECT_STREQ(newKeys[2].c_str(), "#dlg_intro_2");
    m_manager->saveFile("intro", "fra");
    m_manager->saveFile("intro", "eng");
    // Renumbered keys are new keys: their versions start again.
    EXPECT_EQ(readBack("fra", "#dlg_intro_1"), std::make_pair(std::string("Douze"), 0));
    EXPECT_EQ(readBack("fra", "#dlg_intro_2"), std::make_pair(std::string("Bonjour"), 0));
    EXPECT_EQ(readBack("fra", "#dlg_intro_2_f"), std::make_pair(std::string("Bonjour, madame"), 0));
    EXPECT_EQ(readBack("fra", "#dlg_intro_7"), std::make_pair(std::string("<none>"), -1));
    EXPECT_EQ(readBack("eng", "#dlg_intro_1"), std::make_pair(std::string("Twelve"), 0));
    EXPECT_EQ(readBack("eng", "#dlg_intro_12"), std::make_pair(std::string("<none>"), -1));
    EXPECT_TRUE(m_boxes.m_texts.empty());
}

// A clone renames the keys for the new file and takes the source's pending
// changes along; the target's old entries leave the tables.
TEST_F(wcoLocEditorTest, CloneRenamesKeysAndMovesPendingChanges)
{
    loadStandardFiles();
    m_manager->changeLoc("intro", "#dlg_intro_7", u"Hi", "eng", false, 1);
    m_manager->cloneFile("intro", "intro2");
    wcoLocFileData* clone = m_manager->findFileData("intro2");
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->m_prefix.c_str(), "dlg");
    EXPECT_TRUE(intro()->m_pendingChanges.empty());
    EXPECT_EQ(pendingKeys(clone),
              (std::vector<std::string>{"1:#dlg_intro2_12:0", "1:#dlg_intro2_7:0", "1:#dlg_intro2_7_f:0",
                                        "1:#dlg_intro2_12:1", "1:#dlg_intro2_7:1", "3:#dlg_intro2_7:1"}));
    m_manager->saveFile("intro2", "eng");
    // No reference text exists for the new keys yet.
    EXPECT_EQ(readBack("eng", "#dlg_intro2_7"), std::make_pair(std::string("Hi"), 0));
    EXPECT_EQ(readBack("eng", "#dlg_intro_7"), std::make_pair(std::string("Hello"), 2));

    // Cloning again over the saved clone first takes its entries out.
    m_manager->cloneFile("nothing", "intro2");
    EXPECT_EQ(m_manager->findEntry(1, "#dlg_intro2_7"), nullptr);
    EXPECT_TRUE(clone->m_pendingChanges.empty());
    m_manager->cloneFile("intro2", "intro2");
    m_manager->releaseFile("intro2");
    EXPECT_EQ(m_manager->findFileData("intro2"), nullptr);
}

// The export holds each dialog file's texts; importing it unchanged adds
// nothing, and an edited text comes back as an imported change.
TEST_F(wcoLocEditorTest, ExportAndImportRoundTrip)
{
    loadStandardFiles();
    const std::string path = (m_environment.root() / "export_eng.txt").string();
    const CommonCore::tvVector<CommonCore::tvString> all;
    ASSERT_TRUE(m_manager->exportTexts("eng", path.c_str(), all));
    std::ifstream in(path, std::ios::binary);
    const std::u16string text =
        fromUtf16Le(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    EXPECT_EQ(text, u"\xFEFF<File filename=\"intro\">\r\n\r\n<Language language=\"eng\">\r\n\r\n" + header("eng") +
                        u"<Key id=\"#DLG_INTRO_12\" ref=\"3\">\r\nTwelve\r\n\r\n"
                        u"<Key id=\"#DLG_INTRO_7\" ref=\"2\">\r\nHello\r\n\r\n");
    EXPECT_EQ(m_manager->importTexts(path.c_str()), 0);

    std::u16string edited = text;
    edited.replace(edited.find(u"Hello"), 5, u"Hello there");
    m_environment.writeBytes("eng", "edited.txt", wcoLocTest::toUtf16Le(edited, false));
    const std::string editedPath = (m_environment.root() / "eng" / "edited.txt").string();
    EXPECT_EQ(m_manager->importTexts(editedPath.c_str()), 1);
    ASSERT_EQ(intro()->m_pendingChanges.size(), 1u);
    EXPECT_EQ(intro()->m_pendingChanges[0]->m_batch, 1);
    EXPECT_STREQ(intro()->m_pendingChanges[0]->m_key.c_str(), "#DLG_INTRO_7");

    // Imported changes wait for writeFiles; the editor's save skips them.
    m_manager->discardImportedChanges("fra");
    m_manager->saveFile("intro", "eng");
    EXPECT_EQ(intro()->m_pendingChanges.size(), 1u);
    m_manager->writeAllFiles("eng");
    EXPECT_TRUE(intro()->m_pendingChanges.empty());
    EXPECT_EQ(readBack("eng", "#dlg_intro_7"), std::make_pair(std::string("Hello there"), 2));

    EXPECT_EQ(m_manager->importTexts(path.c_str()), 1);
    m_manager->discardImportedChanges("eng");
    EXPECT_TRUE(intro()->m_pendingChanges.empty());
    EXPECT_TRUE(m_boxes.m_texts.empty());
}

// Import errors stop at the first one with -1; an empty file gives 0.
TEST_F(wcoLocEditorTest, ImportRefusesBadFiles)
{
    loadStandardFiles();
    const std::u16string start = u"\xFEFF<File filename=\"intro\">\r\n<Language language=\"eng\">\r\n";
    const struct
    {
        const char* name;
        std::u16string text;
        int32_t expected;
    } cases[] = {
        {"empty", u"", 0},
        {"unknown file", u"<File filename=\"outro\">\r\n<Language language=\"eng\">\r\n", -1},
        {"unknown language", u"<File filename=\"intro\">\r\n<Language language=\"spa\">\r\n", -1},
        {"key first", u"<Key id=\"#dlg_intro_7\" ref=\"2\">\r\nHey\r\n", -1},
        {"unknown key", start + u"<Key id=\"#dlg_intro_8\" ref=\"2\">\r\nHey\r\n", -1},
        {"lone >", start + u"<Key id=\"#dlg_intro_7\" ref=\"2\">\r\nHey > you\r\n", -1},
        {"bad markup", start + u"<Key id=\"#dlg_intro_7\" ref=\"2\">\r\nHey<Bad>\r\n", -1},
        {"change then error",
         start + u"<Key id=\"#dlg_intro_7\" ref=\"2\">\r\nHey\r\n<Key id=\"#dlg_intro_8\" ref=\"2\">\r\nX\r\n", -1},
    };
    for (const auto& item : cases)
    {
        m_environment.writeBytes("eng", "import.txt", wcoLocTest::toUtf16Le(item.text, false));
        const std::string path = (m_environment.root() / "eng" / "import.txt").string();
        EXPECT_EQ(m_manager->importTexts(path.c_str()), item.expected) << item.name;
    }
    // Changes made before the error stay.
    EXPECT_EQ(intro()->m_pendingChanges.size(), 1u);
    EXPECT_EQ(m_manager->importTexts((m_environment.root() / "missing.txt").string().c_str()), -1);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    EXPECT_EQ(m_manager->importTexts((m_environment.root() / "missing.txt").string().c_str()), 0);
}

// An export for an unlisted language, or outside the editor, fails and
// leaves an earlier export at the path untouched.
TEST_F(wcoLocEditorTest, FailedExportKeepsThePreviousFile)
{
    loadStandardFiles();
    const std::string path = (m_environment.root() / "export.txt").string();
    const CommonCore::tvVector<CommonCore::tvString> all;
    ASSERT_TRUE(m_manager->exportTexts("fra", path.c_str(), all));
    const auto size = std::filesystem::file_size(path);
    EXPECT_FALSE(m_manager->exportTexts("spa", path.c_str(), all));
    EXPECT_EQ(std::filesystem::file_size(path), size);
    CommonCore::tvVector<CommonCore::tvString> other;
    other.push_back(CommonCore::tvString("dlg_outro_fra.txt"));
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    EXPECT_FALSE(m_manager->exportTexts("fra", path.c_str(), other));
    EXPECT_EQ(std::filesystem::file_size(path), size);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // A list that names no file exports only the byte-order mark.
    ASSERT_TRUE(m_manager->exportTexts("fra", path.c_str(), other));
    EXPECT_EQ(std::filesystem::file_size(path), 2u);

    CommonCore::tvUniString folder;
    m_manager->getExportDir(folder);
    EXPECT_EQ(narrow(folder.c_str()), "/home/user/Documents/Ombral/");
}
