// Crash handling: a fault in a child process (this test program started
// again for one scenario) leaves a dump in the log folder and starts the
// stand-in sender by absolute path with the fault's fields as separate
// arguments; without the dump writer, or when the dump file cannot be
// created, a message says so and no sender starts; a store-profile object
// writes the dump itself; the module callback keeps only the product's own
// data sections. The parts of the filter are also checked in this process.
#include "engine/appli/amaCrashHandler.h"

#include "common/commoncore/tviProfileAPI.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "platform/dbghelp/pdbDbgHelp.h"
#include "platform/win32/plCrash.h"
#include "platform/win32/plLibrary.h"
#include "platform/win32/plModule.h"
#include "tests/engine/appli/appScratchDocuments.h"
#include "tests/engine/appli/aprTestStoreProfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace Tarvel;

namespace
{
constexpr const char* c_scenarioVariable = "OMBRAL_CRASH_SCENARIO";
constexpr const char* c_markerVariable = "OMBRAL_CRASH_MARKER";
constexpr const char* c_documentsVariable = "OMBRAL_CRASH_DOCUMENTS";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A store whose dump writing leaves a marker file.
class DumpingStore final : public aprTestStoreProfile
{
public:
    // Without a marker file the store cannot write dumps.
    bool writeMiniDump(void* pointers) override
    {
        const char* marker = std::getenv(c_markerVariable);
        if (marker == nullptr || marker[0] == 0)
            return false;
        const auto* record = static_cast<Platform::plExceptionPointers*>(pointers)->record;
        std::ofstream(marker) << std::hex << record->code;
        return true;
    }
};

// An environment of the PC whose profile object the test gives.
class StoreEnvironmentPC final : public amaEnvironmentPC
{
public:
    void setStore(tviProfileAPI* store) { m_profile = store; }
};

// Where the runtime sends a call of a pure virtual function.
extern "C" void __cxa_pure_virtual();

// The child's part: set up as the scenario says, then fault.
[[noreturn]] void runScenario(const std::string& scenario)
{
    // The parent's documents folder, in place of this process's own.
    setenv("XDG_DOCUMENTS_DIR", std::getenv(c_documentsVariable), 1);
    if (uioUtilityFileIO::getInstance().start() != 0)
        std::_Exit(98);
    wcoLogManager::s_buildLogFileNames();
    amaApplicationConfig::s_get().set(AMA_SWITCH_CRASH_REPORT, true);
    // A module of the product's own ("GameServerDO"), whose data sections
    // stay in the dump.
    Platform::plSetLibraryFolder(OMBRAL_TEST_PLUGIN_FOLDER);
    if (Platform::plLoadLibrary("GameServerDO.dll") == nullptr)
        std::_Exit(97);
    if (scenario == "nodbghelp")
        Platform::plSetLibraryFolder(std::getenv(c_markerVariable));
    else
        Platform::plSetLibraryFolder(OMBRAL_GAME_LIBRARY_FOLDER);
    // The process ends in the fault: the environment is never destroyed.
    auto* environment = new StoreEnvironmentPC();
    amaEnvironment::s_instance = environment;
    DumpingStore store;
    if (scenario == "store" || scenario == "storedeclines")
        environment->setStore(&store);
    if (scenario == "createfail")
    {
        char16_t folder[600];
        amaGetCrashLogFolder(folder, 600);
        std::string narrow;
        for (const char16_t* p = folder; *p != 0; ++p)
            narrow += *p == u'\\' ? '/' : char(*p);
        std::filesystem::remove(narrow);
        std::ofstream(narrow.substr(0, narrow.size() - 1)) << "not a folder";
    }
    amaInstallCrashHandling();
    if (scenario == "breakpoint")
        raiseCrash();
    else if (scenario == "purecall")
        __cxa_pure_virtual();
    else
        raiseAccessViolation();
    std::_Exit(99); // not reached
}

struct ChildResult
{
    bool crashed = false; // ended by a signal or by a sanitizer's report
    std::string output;
    std::string errors;
};

class amaCrashHandlerTest : public testing::Test
{
protected:
    std::filesystem::path documents() const { return std::getenv("XDG_DOCUMENTS_DIR"); }
    std::filesystem::path logFolder() const { return documents() / "Quenmoor" / "ombral_logs"; }

    // Runs this program again for one scenario and waits for it.
    ChildResult runChild(const std::string& scenario, const std::string& marker = "")
    {
        char self[4096];
        const size_t length = Platform::plGetModuleFileName(nullptr, self, sizeof(self));
        EXPECT_GT(length, 0u);
        const std::filesystem::path output = documents() / "child.out";
        const std::filesystem::path errors = documents() / "child.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable)
            variables.emplace_back(*variable);
        variables.push_back(std::string(c_scenarioVariable) + "=" + scenario);
        variables.push_back(std::string(c_markerVariable) + "=" + marker);
        variables.push_back(std::string(c_documentsVariable) + "=" + documents().string());
        std::vector<char*> environment;
        for (std::string& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        std::string filter = "--gtest_filter=amaCrashHandlerChild.Scenario";
        char* arguments[] = {self, filter.data(), nullptr};
        pid_t child = 0;
        EXPECT_EQ(posix_spawn(&child, self, &actions, nullptr, arguments, environment.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        ChildResult result;
        // A sanitizer reports the fault after our filter and exits instead.
        result.crashed =
            WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 99);
        result.output = readFile(output);
        result.errors = readFile(errors);
        return result;
    }

    std::vector<std::filesystem::path> dumps() const
    {
        std::vector<std::filesystem::path> found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(logFolder(), ignored))
            if (entry.path().extension() == ".dmp")
                found.push_back(entry.path());
        return found;
    }

    // The sender's record of its arguments, once it has written it. The
    // sender runs on after the child has ended, so this is also how a test
    // knows that nothing writes into the log folder any more. The wait is
    // long because a loaded machine may start the sender late; it ends as
    // soon as the record is there.
    static std::vector<std::string> senderRecord(const std::filesystem::path& dump)
    {
        const std::filesystem::path record = dump.string() + ".sender.txt";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::string> lines;
        std::istringstream text(readFile(record));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    appScratchDocuments m_documents;
};

struct DumpContents
{
    Platform::pdbDumpHeader header{};
    std::vector<Platform::pdbDumpModule> modules;
};

DumpContents readDump(const std::filesystem::path& path)
{
    const std::string bytes = readFile(path);
    DumpContents dump;
    if (bytes.size() < sizeof(dump.header))
        return dump;
    std::memcpy(&dump.header, bytes.data(), sizeof(dump.header));
    size_t at = sizeof(dump.header);
    for (uint32_t index = 0; index < dump.header.moduleCount && at + sizeof(Platform::pdbDumpModule) <= bytes.size();
         ++index)
    {
        Platform::pdbDumpModule module;
        std::memcpy(&module, bytes.data() + at, sizeof(module));
        dump.modules.push_back(module);
        at += sizeof(module) + module.dataBytes;
    }
    EXPECT_EQ(at, bytes.size());
    return dump;
}

const Platform::pdbDumpModule* findModule(const DumpContents& dump, const char* fragment)
{
    for (const auto& module : dump.modules)
        if (std::strstr(module.path, fragment) != nullptr)
            return &module;
    return nullptr;
}
} // namespace

// The child's side of the fault tests; skipped in a normal run.
TEST(amaCrashHandlerChild, Scenario)
{
    const char* scenario = std::getenv(c_scenarioVariable);
    if (scenario == nullptr || scenario[0] == 0)
        GTEST_SKIP() << "runs only as the child of the crash tests";
    runScenario(scenario);
}

TEST_F(amaCrashHandlerTest, FaultLeavesADumpAndStartsTheSender)
{
    // Blanks, quotes and a leading dash in the path: the sender still gets
    // it whole, as one argument.
    const std::filesystem::path odd = documents() / "my \"documents\" -x";
    std::filesystem::create_directories(odd);
    setenv("XDG_DOCUMENTS_DIR", odd.c_str(), 1);
    const ChildResult child = runChild("report");
    EXPECT_TRUE(child.crashed) << child.errors;
    const std::vector<std::filesystem::path> found = dumps();
    ASSERT_EQ(found.size(), 1u) << child.errors;
    // "<run prefix>_dump_<HH-MM-SS>_<thread>.dmp", the run prefix being the
    // program's name and its start stamp.
    EXPECT_TRUE(std::regex_match(found[0].filename().string(),
                                 std::regex("test_engine_\\d\\d-\\d\\d-\\d{4}_\\d\\d-\\d\\d-\\d\\d_dump_"
                                            "\\d\\d-\\d\\d-\\d\\d_\\d+\\.dmp")))
        << found[0];

    const DumpContents dump = readDump(found[0]);
    EXPECT_EQ(dump.header.magic, Platform::pdbDumpHeader::c_magic);
    EXPECT_EQ(dump.header.exceptionCode, Platform::plExceptionAccessViolation);
    EXPECT_EQ(dump.header.dumpType,
              uint32_t(Platform::MiniDumpWithDataSegs | Platform::MiniDumpWithIndirectlyReferencedMemory));
    EXPECT_NE(dump.header.exceptionAddress, 0u);
    // The product's library keeps its data sections; the C library does not.
    const Platform::pdbDumpModule* game = findModule(dump, "libGameServerDO.so");
    const Platform::pdbDumpModule* libc = findModule(dump, "libc.so");
    ASSERT_NE(game, nullptr);
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(game->writeFlags & Platform::pdbModuleWriteDataSeg, 0u);
    EXPECT_GT(game->dataBytes, 0u);
    EXPECT_EQ(libc->writeFlags & Platform::pdbModuleWriteDataSeg, 0u);
    EXPECT_EQ(libc->dataBytes, 0u);
    EXPECT_NE(child.output.find("Excluding module data sections: "), std::string::npos);

    // The sender beside the executable, each field an argument of its own.
    const std::vector<std::string> record = senderRecord(found[0]);
    ASSERT_EQ(record.size(), 8u);
    EXPECT_EQ(record[0], found[0].string());
    EXPECT_EQ(record[1], "Quenmoor");
    EXPECT_EQ(record[2], "test_engine");
    EXPECT_EQ(record[3], "Tarvel 1.0.0");
    EXPECT_TRUE(std::regex_match(record[4], std::regex("\\d\\d-\\d\\d-\\d{4}_\\d\\d-\\d\\d-\\d\\d"))) << record[4];
    EXPECT_EQ(record[5], "c0000005");
    EXPECT_EQ(record[6], "0");
    EXPECT_FALSE(record[7].empty());
}

TEST_F(amaCrashHandlerTest, BreakpointAndPureVirtualCallReachTheFilter)
{
    const ChildResult breakpoint = runChild("breakpoint");
    EXPECT_TRUE(breakpoint.crashed);
    std::vector<std::filesystem::path> found = dumps();
    ASSERT_EQ(found.size(), 1u) << breakpoint.errors;
    DumpContents dump = readDump(found[0]);
    EXPECT_EQ(dump.header.exceptionCode, Platform::plExceptionBreakpoint);
    // A forced crash asks for the whole memory: every module's data.
    EXPECT_EQ(dump.header.dumpType, uint32_t(Platform::MiniDumpWithFullMemory));
    // The first sender is done with the folder before it goes.
    std::vector<std::string> record = senderRecord(found[0]);
    ASSERT_EQ(record.size(), 8u);
    EXPECT_EQ(record[5], "80000003");
    std::filesystem::remove_all(logFolder());

    const ChildResult pure = runChild("purecall");
    EXPECT_TRUE(pure.crashed);
    found = dumps();
    ASSERT_EQ(found.size(), 1u) << pure.errors;
    dump = readDump(found[0]);
    EXPECT_EQ(dump.header.exceptionCode, Platform::plExceptionAccessViolation);
    record = senderRecord(found[0]);
    ASSERT_EQ(record.size(), 8u);
    EXPECT_EQ(record[5], "c0000005");
}

TEST_F(amaCrashHandlerTest, WithoutTheDumpWriterOrItsFileNothingIsSent)
{
    const std::filesystem::path empty = documents() / "no-libraries";
    std::filesystem::create_directories(empty);
    const ChildResult missing = runChild("nodbghelp", empty.string());
    EXPECT_TRUE(missing.crashed);
    EXPECT_NE(missing.errors.find("DBGHELP.DLL not found"), std::string::npos) << missing.errors;
    EXPECT_TRUE(dumps().empty());

    const ChildResult refused = runChild("createfail");
    EXPECT_TRUE(refused.crashed);
    EXPECT_NE(refused.errors.find("Failed to create file '"), std::string::npos) << refused.errors;
    // Nothing was written, so no sender record either.
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::is_directory(logFolder(), ignored));
}

TEST_F(amaCrashHandlerTest, StoreProfileWritesTheDumpByDefaultUnlessItCannot)
{
    const std::filesystem::path marker = documents() / "store-dump.txt";
    const ChildResult child = runChild("store", marker.string());
    EXPECT_TRUE(child.crashed);
    EXPECT_EQ(readFile(marker), "c0000005");
    EXPECT_TRUE(dumps().empty());

    // A store that cannot write it leaves the dump to us.
    const ChildResult declined = runChild("storedeclines");
    EXPECT_TRUE(declined.crashed);
    const std::vector<std::filesystem::path> found = dumps();
    ASSERT_EQ(found.size(), 1u) << declined.errors;
    EXPECT_EQ(senderRecord(found[0]).size(), 8u) << "our dump goes to the sender";
}

TEST_F(amaCrashHandlerTest, FilterPartsNameFilesAndModules)
{
    const struct
    {
        const char16_t* path;
        bool own;
    } modules[] = {
        {u"C:\\Games\\GameServerD.dll", true},
        {u"/opt/q/libGame.so", true},
        {u"/opt/q/libgameplay.so.1", true},
        {u"Quenmoor.exe", true},
        {u"ombraleditor.exe", true},
        {u"TarvelWrapperX.dll", true},
        {u"/lib/x86_64-linux-gnu/libc.so.6", false},
        {u"C:\\Windows\\kernel32.dll", false},
        {u"/opt/q/libSteamProfile.so", false},
        {u"/opt/q/liberty/Game.bin", true},
        {u"libGa.so", false},
        {nullptr, false},
    };
    for (const auto& entry : modules)
        EXPECT_EQ(amaIsOwnModule(entry.path), entry.own) << (entry.path != nullptr ? entry.path[0] : 0);

    char16_t wide[4];
    EXPECT_TRUE(widenText("abc", wide, 4));
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_FALSE(widenText("abcd", wide, 4));
    EXPECT_FALSE(widenText(nullptr, wide, 4));

    wcoLogManager::s_buildLogFileNames("/games/Quenmoor.exe");
    char name[256];
    ASSERT_TRUE(amaFormatCrashFileName("memory_stats", "%s_%s_%s_%Iu.memdmp.txt", name, sizeof(name)));
    EXPECT_TRUE(std::regex_match(name, std::regex("Quenmoor_\\d\\d-\\d\\d-\\d{4}_\\d\\d-\\d\\d-\\d\\d_memory_stats_"
                                                  "\\d\\d-\\d\\d-\\d\\d_\\d+\\.memdmp\\.txt")))
        << name;
    EXPECT_FALSE(amaFormatCrashFileName("dump", "%s_%s_%s_%Iu.dmp", name, 10));

    // Without an environment: the documents folder's game folder.
    std::FILE* statistics = openMemoryStatsFile();
    ASSERT_NE(statistics, nullptr);
    std::fclose(statistics);
    std::FILE* snapshot = openSnapshotFile();
    ASSERT_NE(snapshot, nullptr);
    std::fclose(snapshot);
    size_t reports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(logFolder()))
        reports += entry.path().string().find(".memdmp.txt") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 2u);

    // No environment, or the report flag off (its default): no sender.
    EXPECT_FALSE(startCrashReportSender(u"/tmp/x.dmp", nullptr));
    amaApplicationConfig config;
    EXPECT_FALSE(config.isSet(AMA_SWITCH_CRASH_REPORT));
    EXPECT_TRUE(config.getSteamDumps());
    EXPECT_TRUE(config.applyArgument("-crashreport=1"));
    EXPECT_TRUE(config.isSet(AMA_SWITCH_CRASH_REPORT));
}
