// The PC settings operations: the profile file round trip through the saves
// folder (made when missing), what a missing, empty or damaged file does to
// the profile, and the graphics settings written only over a readable file.
#include "engine/appli/amaSettingsOperationsPC.h"

#include "common/commoncore/tvError.h"
#include "engine/appli/FWGraphicConfig.h"
#include "engine/appli/aprPlayerProfile.h"
#include "platform/win32/plFile.h"
#include "tests/common/utility/uprTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
class amaSettingsOperationsPCTest : public testing::Test
{
protected:
    void TearDown() override { m_profile->release(); }

    std::u16string folder16(const std::string& relative) const
    {
        const std::string path = m_folder.path(relative);
        return std::u16string(path.begin(), path.end());
    }
    std::vector<uint8_t> profileBytes()
    {
        uint32_t size = 0;
        const uint8_t* data = m_profile->getSerializedData(&size);
        return data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }
    // Runs the operation on this thread and answers its result.
    static int32_t runNow(uthAsyncOperation* operation)
    {
        uthAsyncOperation::runInline(operation);
        const int32_t result = operation->getResult();
        operation->release();
        return result;
    }

    uprTestFolder m_folder;
    aprPlayerProfile* m_profile = new aprPlayerProfile();
};
} // namespace

TEST_F(amaSettingsOperationsPCTest, ProfileFileRoundTripsThroughANewSavesFolder)
{
    const std::vector<uint8_t> settings = {1, 2, 3, 0, 255};
    m_profile->setSerializedData(settings.data(), uint32_t(settings.size()));
    const std::u16string saves = folder16("Documents\\Quenmoor");
    EXPECT_EQ(runNow(new amaSaveProfileSettingsOperation(m_profile, saves.c_str())), 0);
    EXPECT_EQ(std::filesystem::file_size(m_folder.path("Documents/Quenmoor/default.profile64")), settings.size());

    m_profile->setSerializedData(nullptr, 0);
    EXPECT_EQ(runNow(new amaLoadProfileSettingsOperation(m_profile, saves.c_str())), 0);
    EXPECT_EQ(profileBytes(), settings);

    // A thread of its own gives the same; the operation keeps the profile
    // alive while it runs.
    auto* load = new amaLoadProfileSettingsOperation(m_profile, saves.c_str());
    ASSERT_EQ(uthAsyncOperation::startThread(load, 0, 1), 0);
    load->wait();
    EXPECT_EQ(load->getResult(), 0);
    load->release();
}

TEST_F(amaSettingsOperationsPCTest, MissingFileLeavesTheProfileAndAnEmptyOneClearsIt)
{
    const std::vector<uint8_t> settings = {9, 8, 7};
    m_profile->setSerializedData(settings.data(), uint32_t(settings.size()));
    const std::u16string saves = folder16("saves");
    EXPECT_EQ(runNow(new amaLoadProfileSettingsOperation(m_profile, saves.c_str())), 1);
    EXPECT_EQ(profileBytes(), settings);

    m_folder.write("saves/default.profile64", "");
    EXPECT_EQ(runNow(new amaLoadProfileSettingsOperation(m_profile, saves.c_str())), 1);
    EXPECT_TRUE(profileBytes().empty());

    // A saves folder that cannot be made fails the save.
    m_folder.write("blocked", "a file");
    EXPECT_EQ(runNow(new amaSaveProfileSettingsOperation(m_profile, folder16("blocked/saves").c_str())), 1);
}

// The profile file is replaced whole or not at all: a save that fails at its
// write or at its close leaves the profile saved before.
TEST_F(amaSettingsOperationsPCTest, AFailedSaveKeepsThePreviousProfile)
{
    const std::vector<uint8_t> saved = {1, 2, 3, 4};
    const std::u16string saves = folder16("saves");
    m_profile->setSerializedData(saved.data(), uint32_t(saved.size()));
    ASSERT_EQ(runNow(new amaSaveProfileSettingsOperation(m_profile, saves.c_str())), 0);

    const std::vector<uint8_t> newer = {5, 6, 7, 8, 9, 10};
    m_profile->setSerializedData(newer.data(), uint32_t(newer.size()));
    for (const Platform::plFileFault fault : {Platform::plFileFault::Write, Platform::plFileFault::Close})
    {
        Platform::plInjectFileFault(fault, 0);
        EXPECT_EQ(runNow(new amaSaveProfileSettingsOperation(m_profile, saves.c_str())), 1);
        Platform::plClearFileFaults();
        m_profile->setSerializedData(nullptr, 0);
        EXPECT_EQ(runNow(new amaLoadProfileSettingsOperation(m_profile, saves.c_str())), 0);
        EXPECT_EQ(profileBytes(), saved);
        m_profile->setSerializedData(newer.data(), uint32_t(newer.size()));
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("saves/default.profile64.tmp")));

    // The graphics settings likewise.
    FWGraphicConfig record;
    record.m_width = 1280;
    record.m_height = 720;
    const std::u16string folder = folder16("config");
    ASSERT_TRUE(writeGraphicConfig(record, folder.c_str()));
    record.m_width = 640;
    Platform::plInjectFileFault(Platform::plFileFault::Write, 0);
    EXPECT_FALSE(writeGraphicConfig(record, folder.c_str()));
    Platform::plClearFileFaults();
    FWGraphicConfig read;
    ASSERT_TRUE(readGraphicConfig(read, folder.c_str()));
    EXPECT_EQ(read.m_width, 1280);
}

TEST_F(amaSettingsOperationsPCTest, GraphicsSettingsAreWrittenOnlyOverAReadableFile)
{
    ASSERT_EQ(CommonCore::getApplicationType(), CommonCore::tvApplicationType_Game);
    const std::u16string folder = folder16("config");
    EXPECT_EQ(runNow(new amaSaveGraphicsSettingsOperation(folder.c_str(), 800, 600, 1, 2, 1)), 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("config/graphicconfig.txt")));

    FWGraphicConfig record;
    record.m_width = 1280;
    record.m_height = 720;
    record.m_refreshRate = 144;
    ASSERT_TRUE(writeGraphicConfig(record, folder.c_str()));
    EXPECT_EQ(runNow(new amaSaveGraphicsSettingsOperation(folder.c_str(), 800, 600, 1, 2, 1)), 0);
    FWGraphicConfig read;
    ASSERT_TRUE(readGraphicConfig(read, folder.c_str()));
    EXPECT_EQ(read.m_width, 800);
    EXPECT_EQ(read.m_height, 600);
    EXPECT_EQ(read.m_monitor, 1);
    EXPECT_EQ(read.m_windowed, 0); // exclusive full screen
    EXPECT_EQ(read.m_textureQuality, 1);
    EXPECT_EQ(read.m_refreshRate, 144); // the rest kept
}
