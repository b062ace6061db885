// The PC save files: a save written, listed from its header, read back whole
// and deleted; the names of the save kinds (a second numbered save of the
// same second gets its own name); headers of both versions; saves that are
// left out of the list; failures that keep the previous save.
#include "engine/appli/aprSaveManagerPC.h"

#include "common/commoncore/tvMemoryStream.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utilitythreading/uthAsyncOperation.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/appli/aprPlayerProfile.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "platform/win32/plFile.h"
#include "tests/engine/appli/appScratchDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Drives the PC save manager and its helper against files on disk and checks the results from both
// sides. The fixture brings up file IO, the environment and the manager in that order and takes
// them down in reverse. A test builds a byte image with saveImage, passes it through write to the
// helper, then compares the disk by fileBytes and the manager's list by getSavedGames. The list is
// read after refreshSavedGames, since files change behind it. The clock source, the application
// type and the file faults outlive a single call, so whatever a test changes has to be put back.
std::string narrow(const char16_t* text)
{
    std::string out;
    // Keeps the low byte of each unit, which is enough for the ASCII names and paths compared
    // here. A null pointer gives an empty string.
    for (; text != nullptr && *text != 0; ++text)
        out += char(*text);
    return out;
}

class aprSaveManagerPCTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Remembers whether this fixture started the file IO, so that TearDown does not stop an
        // instance that was already running before the test.
        m_startedFiles = !uioUtilityFileIO::getInstance().isStarted();
        if (m_startedFiles)
        {
            ASSERT_EQ(uioUtilityFileIO::getInstance().start(), 0);
        }
        ASSERT_NE(amaEnvironmentPC::s_create(), nullptr);
        m_manager = aprSaveManagerPC::s_create();
        ASSERT_NE(m_manager, nullptr);
        m_helper = m_manager->getHelper();
        m_saves = narrow(static_cast<amaEnvironmentPC*>(amaEnvironment::s_instance)->getSavesFolder());
        // The folder may hold backslashes: the file stand-in accepts both.
        for (char& c : m_saves)
            if (c == '\\')
                c = '/';
    }
    void TearDown() override
    {
        delete aprSaveManager::s_instance;
        // Cleared by hand because delete leaves the old address in the static pointer, which lives
        // on into the next test.
        aprSaveManager::s_instance = nullptr;
        amaEnvironmentPC::s_destroy();
        if (m_startedFiles)
            uioUtilityFileIO::getInstance().stop();
        // The editor test switches this process-wide setting; without the reset, later tests would
        // run as the editor.
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    }

    // A save file image: a header of the kind with a display text, then the
    // payload.
    static std::vector<uint8_t> saveImage(uint32_t kind, uint64_t fileTime, const std::vector<uint8_t>& payload)
    {
        aprSaveHeader header;
        header.m_magic = aprSaveHeader::c_magic;
        std::snprintf(header.m_buildText, sizeof(header.m_buildText), "1.0.42");
        header.m_saveDataVersion = aprSaveHeader::c_saveDataVersion;
        header.m_fileTime = fileTime;
        const char16_t text[] = u"Chapter 1";
        // The array's end lies after its terminating zero, so 10 units are copied for the 9
        // characters of the text.
        std::copy(std::begin(text), std::end(text), header.m_description.m_displayText);
        header.m_description.m_value96 = 0x01020304;
        header.m_description.m_fullInstallation = 1;
        header.m_payloadSize = uint32_t(payload.size());
        header.m_kind = kind;
        // The header takes exactly c_size bytes (168) and the payload follows directly: a payload
        // of 9 bytes gives an image of 177.
        std::vector<uint8_t> bytes(aprSaveHeader::c_size);
        header.write(bytes.data());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }
    // The caller owns the stream and has to free its buffer and delete it, as write does.
    static CommonCore::tvMemoryStream* streamOf(const std::vector<uint8_t>& bytes)
    {
        auto* stream = new CommonCore::tvMemoryStream();
        stream->write(bytes.data(), uint32_t(bytes.size()));
        return stream;
    }
    // Hands back the helper's result code: the tests expect 0 for a written save and 1 for a
    // failure.
    int32_t write(const aprSavedGame& game, const std::vector<uint8_t>& bytes)
    {
        CommonCore::tvMemoryStream* stream = streamOf(bytes);
        const int32_t result = m_helper->writeSaveFile(nullptr, *stream, game);
        stream->freeBuffer();
        delete stream;
        return result;
    }
    // A missing file gives an empty vector, so comparing with a non-empty image also proves that
    // the file exists. Binary mode keeps Windows from translating line ends within the bytes.
    std::vector<uint8_t> fileBytes(const std::string& name) const
    {
        std::ifstream in(m_saves + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The name is a member of the PC type, while the helper and the list hand out base pointers.
    // The cast gives null for an object of another type.
    static const aprSavedGamePC* pc(const aprSavedGame* game) { return dynamic_cast<const aprSavedGamePC*>(game); }

    appScratchDocuments m_documents;
    bool m_startedFiles = false;
    aprSaveManagerPC* m_manager = nullptr;
    aprSaveManagerHelper* m_helper = nullptr;
    std::string m_saves;
};
} // namespace

TEST_F(aprSaveManagerPCTest, SaveIsWrittenListedReadAndDeleted)
{
    // The object belongs to the test, which deletes it at the end; entries of the manager's list
    // are not deleted here.
    aprSavedGame* quick = m_helper->createSavedGame(APR_SAVE_QUICK);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(narrow(pc(quick)->m_name.c_str()), "quicksave");
    // 2026-12-16 14:05:09 UTC as a file time.
    const uint64_t fileTime = 134419035090000000ull;
    const std::vector<uint8_t> payload = {0x1f, 0x8b, 8, 0, 1, 2, 3, 4, 5};
    const std::vector<uint8_t> image = saveImage(APR_SAVE_QUICK, fileTime, payload);
    EXPECT_EQ(write(*quick, image), 0);
    EXPECT_EQ(fileBytes("quicksave.zsav"), image);
    // Nothing of the temporary file stays.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_saves), {}), 1);

    m_manager->refreshSavedGames(nullptr);
    ASSERT_EQ(m_manager->getSavedGames().size(), 1u);
    const aprSavedGame* listed = m_manager->getSavedGames()[0];
    EXPECT_EQ(narrow(pc(listed)->m_name.c_str()), "quicksave");
    EXPECT_EQ(listed->m_kind, uint32_t(APR_SAVE_QUICK));
    EXPECT_EQ(listed->m_fileTime, fileTime);
    EXPECT_FALSE(listed->m_invalid);
    EXPECT_FALSE(listed->m_tooNew);
    EXPECT_EQ(std::u16string(listed->m_description.m_displayText), u"Chapter 1");
    EXPECT_EQ(listed->m_description.m_value96, 0x01020304u);
    EXPECT_EQ(listed->m_description.m_fullInstallation, 1);
    // File times count 100 ns steps from the start of 1601. The year holds in every time zone, as
    // 16 December is more than a day away from the new year.
    EXPECT_EQ(listed->m_date.getYear(), 2026u);

    CommonCore::tvMemoryStream whole;
    ASSERT_EQ(m_helper->readSaveFile(nullptr, whole, *listed, 0), 0);
    // The read gives back header and payload together, not just the payload.
    EXPECT_EQ(std::vector<uint8_t>(whole.getBuffer(), whole.getBuffer() + whole.getDataSize()), image);
    whole.freeBuffer();

    // Deletes through the listed entry rather than through quick, so the name found by the listing
    // must be enough to locate the file.
    EXPECT_EQ(m_helper->deleteSaveFile(*listed), 0);
    EXPECT_FALSE(std::filesystem::exists(m_saves + "/quicksave.zsav"));
    // The file is already gone, so a second delete answers 1. This is the last use of listed
    // before the refresh that empties the list.
    EXPECT_EQ(m_helper->deleteSaveFile(*listed), 1);
    m_manager->refreshSavedGames(nullptr);
    EXPECT_TRUE(m_manager->getSavedGames().empty());
    delete quick;
}

TEST_F(aprSaveManagerPCTest, KindsAreNamedAndANumberedNameIsNeverReused)
{
    EXPECT_EQ(narrow(aprSaveManagerHelperPC::s_makeSaveName(APR_SAVE_NUMBERED, {2026, 12, 16, 14, 5, 9}).c_str()),
              "save_16-12-2026_14-05-09");
    const char* named[] = {"autosave1", "autosave2", "autosave3", "quicksave"};
    // The kinds run from 1 to 4, hence kind - 1 as the index: the quick save, 4, reads named[3].
    // The next value, 5, is no kind and gets an empty name.
    for (uint32_t kind = APR_SAVE_AUTO1; kind <= APR_SAVE_QUICK; ++kind)
        EXPECT_EQ(narrow(aprSaveManagerHelperPC::s_makeSaveName(kind, {}).c_str()), named[kind - 1]);
    EXPECT_TRUE(aprSaveManagerHelperPC::s_makeSaveName(5, {}).isEmpty());

    // Three numbered saves within one second (a clock that stands still):
    // the second gets "_2", the third "_3", and all three files stay.
    aprSaveManagerHelperPC::s_setLocalTimeSource([](Platform::plSystemTime* time)
                                                 { *time = Platform::plSystemTime{2026, 12, 0, 16, 14, 5, 9, 0}; });
    std::vector<std::string> names;
    for (int index = 0; index < 3; ++index)
    {
        // Each object is written and deleted before the next one is made, so no earlier object is
        // still alive when the next name is chosen.
        aprSavedGame* game = m_helper->createSavedGame(APR_SAVE_NUMBERED);
        names.push_back(narrow(pc(game)->m_name.c_str()));
        // The single payload byte is the round's index and ends the file. A save that overwrote
        // another would show up below as a wrong last byte, for example 2 instead of 0 in the
        // first file.
        EXPECT_EQ(write(*game, saveImage(APR_SAVE_NUMBERED, 1, {std::uint8_t(index)})), 0);
        delete game;
    }
    // The source is static and would reach later tests. The checks in the loop do not leave the
    // function on failure, so this line is still run.
    aprSaveManagerHelperPC::s_setLocalTimeSource(nullptr);
    EXPECT_EQ((std::vector<std::string>{"save_16-12-2026_14-05-09", "save_16-12-2026_14-05-09_2",
                                        "save_16-12-2026_14-05-09_3"}),
              names);
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(fileBytes(names[index] + ".zsav").back(), index);
}

TEST_F(aprSaveManagerPCTest, ListingSkipsFoldersShortFilesAndOtherExtensions)
{
    // A folder with the save extension, to be skipped in spite of its name. Missing parent folders
    // are made too, which the file streams below need because they create no folders.
    std::filesystem::create_directories(m_saves + "/folder.zsav");
    const std::vector<uint8_t> image = saveImage(APR_SAVE_AUTO2, 5, {});
    // Exactly a header: listed (with no game data).
    std::ofstream(m_saves + "/autosave2.zsav", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), 168);
    // One byte less than a header, so there is nothing complete to read and the file is left out.
    std::ofstream(m_saves + "/short.zsav", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 167);
    std::ofstream(m_saves + "/other.zsav.tmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), 168);
    // Another magic: listed as invalid, with no time.
    std::vector<uint8_t> bad = image;
    // The last byte of the magic tells the header versions apart: 0x09 is version 9, and 0x0B
    // matches neither version 9 nor 10.
    bad[3] = 0x0B;
    std::ofstream(m_saves + "/bad.zsav", std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), 168);

    m_manager->refreshSavedGames(nullptr);
    std::vector<std::string> names;
    for (const aprSavedGame* game : m_manager->getSavedGames())
    {
        names.push_back(narrow(pc(game)->m_name.c_str()));
        if (names.back() == "bad")
        {
            EXPECT_TRUE(game->m_invalid);
            // The bytes hold a file time of 5, so 0 shows that no field is taken over from a
            // refused header.
            EXPECT_EQ(game->m_fileTime, 0u);
        }
        else
        {
            EXPECT_FALSE(game->m_invalid);
            EXPECT_EQ(game->m_kind, uint32_t(APR_SAVE_AUTO2));
        }
    }
    // A directory is not walked in a guaranteed order, so the names are sorted first. Comparing
    // the whole vector catches missing and surplus entries alike.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"autosave2", "bad"}));
}

TEST_F(aprSaveManagerPCTest, VersionNineHeaderIsConverted)
{
    // Numbers in this header are stored high byte first, so each small value is set in the last
    // byte of its field: 200 for the payload size goes to 156 + 3. The kind is a single byte at
    // 160.
    std::vector<uint8_t> bytes(168, 0);
    const uint8_t magic[] = {0xAB, 0xCD, 0x00, 0x09};
    std::copy(std::begin(magic), std::end(magic), bytes.begin());
    std::memcpy(bytes.data() + 4, "0.9.7", 6);
    bytes[36 + 3] = 77;     // discarded
    bytes[40 + 7] = 0x10;   // file time 16
    bytes[48 + 1] = 'A';    // display text "A"
    bytes[48 + 96 + 3] = 5; // description value at 96
    bytes[152] = 1;         // full installation
    bytes[156 + 3] = 200;   // payload size
    bytes[160] = APR_SAVE_AUTO3;
    aprSaveHeader header;
    ASSERT_TRUE(header.read(bytes.data(), bytes.size()));
    EXPECT_STREQ(header.m_buildText, "0.9.7");
    // The 77 at byte 36 must not turn up as the save data version; an old header reads as version
    // 0.
    EXPECT_EQ(header.m_saveDataVersion, 0u);
    EXPECT_EQ(header.m_fileTime, 16u);
    EXPECT_EQ(header.m_description.m_displayText[0], u'A');
    EXPECT_EQ(header.m_description.m_value96, 5u);
    // In the old layout the full installation flag sits at byte 152, which is 104 bytes into the
    // description (152 - 48). The 0 shows that its 1 is not mistaken for this value.
    EXPECT_EQ(header.m_description.m_value104, 0u);
    EXPECT_EQ(header.m_description.m_fullInstallation, 1);
    EXPECT_EQ(header.m_payloadSize, 200u);
    EXPECT_EQ(header.m_kind, uint32_t(APR_SAVE_AUTO3));
    aprSaveHeader shortHeader;
    EXPECT_FALSE(shortHeader.read(bytes.data(), 167));

    // Version 10 round trip, save data version above 6 is too new.
    header.m_saveDataVersion = 7;
    std::vector<uint8_t> again(168);
    // write needs room for the full 168 bytes, so the vector is sized beforehand.
    header.write(again.data());
    aprSaveHeader reread;
    ASSERT_TRUE(reread.read(again.data(), again.size()));
    aprSavedGame game;
    game.setFromHeader(reread, true);
    EXPECT_TRUE(game.m_tooNew);
    // Being too new does not blank the entry: the kind is still taken from the header.
    EXPECT_EQ(game.m_kind, uint32_t(APR_SAVE_AUTO3));
}

TEST_F(aprSaveManagerPCTest, FailuresAnswerOneAndKeepThePreviousSave)
{
    // No name: no "NULL Pointer.zsav" and every operation fails.
    aprSavedGame* unnamed = m_helper->createSavedGame(9);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(write(*unnamed, {1, 2, 3}), 1);
    CommonCore::tvMemoryStream stream;
    EXPECT_EQ(m_helper->readSaveFile(nullptr, stream, *unnamed, 0), 1);
    EXPECT_EQ(m_helper->deleteSaveFile(*unnamed), 1);
    EXPECT_FALSE(std::filesystem::exists(m_saves + "/NULL Pointer.zsav"));
    delete unnamed;

    // A path of 260 units or more.
    aprSavedGamePC longName;
    longName.m_name = std::u16string(300, u'x').c_str();
    EXPECT_EQ(write(longName, {1}), 1);
    char16_t path[aprSaveManagerHelperPC::c_pathSize];
    EXPECT_FALSE(aprSaveManagerHelperPC::s_buildSavePath(longName.m_name.c_str(), path, false));

    // A write that fails half-way leaves the previous save whole.
    aprSavedGame* auto1 = m_helper->createSavedGame(APR_SAVE_AUTO1);
    const std::vector<uint8_t> first = saveImage(APR_SAVE_AUTO1, 1, {1, 1, 1});
    ASSERT_EQ(write(*auto1, first), 0);
    Platform::plInjectFileFault(Platform::plFileFault::Write, 0);
    // This image differs from the first in file time and payload (2 bytes against 3), so any part
    // of it reaching the old file would break the comparison below.
    EXPECT_EQ(write(*auto1, saveImage(APR_SAVE_AUTO1, 2, {2, 2})), 1);
    Platform::plClearFileFaults();
    EXPECT_EQ(fileBytes("autosave1.zsav"), first);
    // A missing file does not read; an empty one does not either.
    EXPECT_EQ(m_helper->deleteSaveFile(*auto1), 0);
    EXPECT_EQ(m_helper->readSaveFile(nullptr, stream, *auto1, 0), 1);
    // Opening and closing the stream leaves a file of zero bytes under the save's name.
    std::ofstream(m_saves + "/autosave1.zsav").close();
    EXPECT_EQ(m_helper->readSaveFile(nullptr, stream, *auto1, 0), 1);
    stream.freeBuffer();
    delete auto1;
}

TEST_F(aprSaveManagerPCTest, SavedGameIdServesTheEditorAndSettingsGoThroughTheEnvironment)
{
    aprSavedGame* quick = m_helper->createSavedGame(APR_SAVE_QUICK);
    ASSERT_EQ(write(*quick, saveImage(APR_SAVE_QUICK, 3, {})), 0);
    delete quick;
    m_manager->refreshSavedGames(nullptr);
    // The save is in the list by now, yet the answer is -1 while the application type is not the
    // editor.
    EXPECT_EQ(m_manager->getSavedGameID(u"quicksave"), -1);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // The ID is the position in the list, 0 for the only entry; a name that is not listed gives -1
    // even in the editor.
    EXPECT_EQ(m_manager->getSavedGameID(u"quicksave"), 0);
    EXPECT_EQ(m_manager->getSavedGameID(u"autosave1"), -1);
    EXPECT_TRUE(m_manager->hasStorage());

    // The profile's settings file through the environment's operation.
    aprPlayerProfile* profile = new aprPlayerProfile();
    const uint8_t settings[] = {4, 5, 6};
    profile->setSerializedData(settings, 3);
    uthAsyncResult* saved = m_manager->startSaveProfileSettings(profile);
    ASSERT_NE(saved, nullptr);
    // The operation runs asynchronously: wait comes before the result is read, and release comes
    // last because the result must not be used after it.
    saved->wait();
    EXPECT_EQ(saved->getResult(), 0);
    saved->release();
    EXPECT_EQ(fileBytes("default.profile64"), std::vector<uint8_t>(settings, settings + 3));
    // Empties the profile first, so the 3 bytes found after loading can only come from the file.
    profile->setSerializedData(nullptr, 0);
    uthAsyncResult* loaded = m_manager->startLoadProfileSettings(profile);
    ASSERT_NE(loaded, nullptr);
    loaded->wait();
    EXPECT_EQ(loaded->getResult(), 0);
    loaded->release();
    uint32_t size = 0;
    EXPECT_NE(profile->getSerializedData(&size), nullptr);
    EXPECT_EQ(size, 3u);
    // The profile is given up through release, not delete, and only after both operations using it
    // have ended.
    profile->release();
    uthAsyncResult* graphics = m_manager->startSaveGraphicsSettings(1280, 720, 0, 0, 1);
    ASSERT_NE(graphics, nullptr);
    graphics->wait();
    graphics->release();
}
