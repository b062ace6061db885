// The render device as the resource manager's binding uses it: a database's
// textures made on a worker's deferred context and replayed on the immediate
// one, the default samplers made with the device and gone with it, and the
// binding calls refusing what does not belong to them.
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"

#include "common/utility/urm/urmBindTasks.h"
#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderDevice.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGSampler.h"

#include "tests/platform/d3d11/pdxTestSupport.h"
#include "tests/scenegraph/PSSGTextureTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace PSSG;
using Tarvel::uthTaskManager;

namespace
{
// An upper bound on the passes of pumpUntilBound, so that a bind which never completes fails its
// test instead of hanging the run.
constexpr int c_patienceMs = 20000;

PRenderDisplaySettings displaySettings()
{
    PRenderDisplaySettings result;
    result.m_width = 320;
    result.m_height = 200;
    result.m_syncInterval = 1;
    return result;
}

// The descriptors and thread contexts are members because the task manager is given their
// addresses in SetUp; they have to stay in place until TearDown has destroyed the manager.
class PDX11RenderDeviceBindingTest : public PSSGDX11Test::LiveDeviceFixture
{
protected:
    // A task manager with the calling thread as main thread and one worker.
    void SetUp() override
    {
        LiveDeviceFixture::SetUp();
        // The global manager is remembered so that TearDown can put it back for whatever runs next
        // in the process.
        m_previousManager = uthTaskManager::s_get();
        m_manager = std::make_unique<uthTaskManager>();
        uthTaskManager::s_set(m_manager.get());
        // The thread that runs the test is registered as the attached one, and it is also the
        // thread that calls workFor in pumpUntilBound.
        m_main.threadId = PSSGOS::getCurrentThreadID();
        m_main.label = "main thread";
        m_main.threadContext = &m_mainContext;
        m_main.secondContext = &m_secondContext;
        m_worker = Tarvel::uthTaskWorkerDesc{&m_workerContext, false};
        // Each count stands before the array it sizes: one worker at m_worker, one attached thread
        // at m_main.
        Tarvel::uthTaskManagerDesc desc{1, &m_worker, 1, &m_main, 100};
        m_manager->initialize(desc);
        // Binding mode is a static setting that the database test switches several times, so its
        // value is saved here for TearDown.
        m_singleTask = Tarvel::urmLinkResolver::isSingleTaskBinding();
    }
    // The workers stop before the device goes.
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT has left the test early, so the setting is
        // restored on that path too.
        Tarvel::urmLinkResolver::setSingleTaskBinding(m_singleTask);
        // The manager is destroyed while it is still the global one; only then does the previous
        // pointer go back.
        m_manager.reset();
        uthTaskManager::s_set(m_previousManager);
        LiveDeviceFixture::TearDown();
    }

    // The fixture's m_device keeps ownership; the returned pointer is dead once m_device is reset.
    PDX11RenderDevice* create() { return createDevice(displaySettings(), PRenderCreationOptions{}); }

    // A 4x4 texture of one level filled with fill.
    PTexture* makeTexture(const char* name, uint8_t fill)
    {
        // make enters the texture in m_database under its name, which is how a bind request for
        // that database reaches it and how the tests find it again with link.
        PTexture* texture = make<PTexture>(name);
        // EXPECT is used because ASSERT cannot return from a function that has a result. The size
        // must be set before the level data below can be filled.
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  texture->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, true));
        // A level of 4 x 4 texels at 4 bytes is 64 bytes, all equal to fill, so a correct row
        // reads back as 16 equal bytes.
        std::memset(texture->getLevelData(0), fill, texture->getLevelSize(0));
        return texture;
    }

    // Lets the calling thread do its share of the bind, since the immediate context is replayed on
    // the main thread. Merely waiting for the worker would leave that part undone.
    bool pumpUntilBound()
    {
        for (int i = 0; i < c_patienceMs && Tarvel::urmBindTasks::getBindTasksInFlight() != 0; ++i)
            m_manager->workFor(1.0, true);
        // The loop also ends when the passes run out, so the count is asked again to tell
        // completion from giving up.
        return Tarvel::urmBindTasks::getBindTasksInFlight() == 0;
    }

    // Null when the texture has no platform data or data of another type. The downcast of the
    // resource holds for the plain 2D textures of these tests only.
    static ID3D11Texture2D* deviceTexture(const PTexture* texture)
    {
        auto* data = dynamic_cast<const PDX11TextureData*>(texture->getPlatformData());
        return data != nullptr ? static_cast<ID3D11Texture2D*>(data->getResource()) : nullptr;
    }

    // rfind with position 0 can match only at the start of the entry, which makes it a prefix
    // test. Log entries carry their arguments, as in "RSSetViewports(1)", so comparing whole
    // strings with a bare call name would miss them.
    static size_t countCalls(ID3D11DeviceContext* context, const std::string& prefix)
    {
        const std::vector<std::string>& log = Platform::pdxGetCallLog(context);
        return size_t(
            std::count_if(log.begin(), log.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }

    std::unique_ptr<uthTaskManager> m_manager;
    // Borrowed, not owned.
    uthTaskManager* m_previousManager = nullptr;
    // Members from here on are destroyed before m_manager, which is declared above them, so
    // TearDown must already have reset the manager that points at them.
    Tarvel::uthAttachedThreadDesc m_main{};
    Tarvel::uthThreadContext m_mainContext{0};
    Tarvel::uthThreadContext m_secondContext{0};
    Tarvel::uthThreadContext m_workerContext{0};
    Tarvel::uthTaskWorkerDesc m_worker{};
    bool m_singleTask = true;
};

// The three cases add one texture each to the same database and leave it there. The later steps
// build on that: they look up textures of the loop by name and count on all the others being clean
// already.
TEST_F(PDX11RenderDeviceBindingTest, DatabaseBindRecordsOnTheWorkerAndReplaysOnTheImmediateContext)
{
    PDX11RenderDevice* device = create();
    ID3D11DeviceContext* immediate = device->getImmediateContext();
    struct Case
    {
        const char* what;
        bool singleTask;
        bool usesCommandList;
    } cases[] = {
        {"split bind with a list", false, true},
        {"one worker task with a list", true, true},
        // Without a list the worker's recording is run at once, so nothing
        // is left waiting in its deferred context.
        {"one worker task without a list", true, false},
    };
    // Each case gets its own byte, 0x10, 0x20 and 0x30, so texels left from an earlier case cannot
    // pass for the new ones.
    uint8_t fill = 0x10;
    for (const Case& c : cases)
    {
        Tarvel::urmLinkResolver::setSingleTaskBinding(c.singleTask);
        // The lookups further down spell these names out, for example "bound split bind with a
        // list", so a changed case text has to be changed there as well.
        const std::string name = std::string("bound ") + c.what;
        PTexture* texture = makeTexture(name.c_str(), fill);
        // The executed count runs on through the whole test and is compared with its value before
        // the bind; the call log is simply cleared for each case.
        const uint32_t executedBefore = Platform::pdxGetStats(immediate).m_executed;
        Platform::pdxClearCallLog(immediate);

        // The request names the database by its ID and is handed over: nothing in the test deletes
        // it.
        Tarvel::urmBindTasks::startBindTasks(new Tarvel::urmBindRequest(m_database->getID(), c.usesCommandList), 2,
                                             nullptr);
        ASSERT_TRUE(pumpUntilBound()) << c.what;

        // One deferred list serves the one worker for every bind.
        ASSERT_EQ(1u, device->getDeferredCommandListCount()) << c.what;
        // Deferred lists are numbered from 1 here: with a count of one, index 1 is the list that
        // exists.
        ID3D11DeviceContext* deferred = device->getDeferredCommandList(1)->getContext();
        // Only the immediate context's log is cleared in the loop, so this count is checked as a
        // lower bound.
        EXPECT_GE(countCalls(deferred, "FinishCommandList"), 1u) << c.what;
        // One bind costs exactly one replay, whether it was split, run as a single task or made
        // without a list.
        EXPECT_EQ(executedBefore + 1, Platform::pdxGetStats(immediate).m_executed) << c.what;
        EXPECT_EQ(1u, countCalls(immediate, "ExecuteCommandList")) << c.what;
        EXPECT_TRUE(Platform::pdxGetErrors(immediate).empty()) << c.what;
        EXPECT_EQ(0u, device->getImmediateCommandList()->getStatistics().m_draws);
        EXPECT_EQ(0u,
                  static_cast<PDX11ImmediateCommandList*>(device->getImmediateCommandList())->getExecutedBindingCount())
            << "the bindings left with their lists";

        ID3D11Texture2D* resource = deviceTexture(texture);
        ASSERT_NE(nullptr, resource) << c.what;
        // Were these bits still set, a later bind would have more to do than the one change the
        // test makes, and the count of one UpdateSubresource below would not hold.
        EXPECT_EQ(0, texture->getDirtyFlags() & PRenderDeviceBound::c_dirtyCreateAndUpload) << c.what;
        // The first row: the texel bytes reached the device.
        EXPECT_EQ(std::vector<uint8_t>(16, fill),
                  PSSGDX11Test::readTexture(device->getDevice(), immediate, resource, 16))
            << c.what;
        fill = uint8_t(fill + 0x10);
    }

    // An object that does not ask to be bound is left alone.
    PTexture* manual = makeTexture("manual", 0x77);
    // The texture is new and unprepared, so the switched-off automatic bind is the only thing that
    // keeps the request from making its device data.
    manual->setAutomaticBind(false);
    Tarvel::urmBindTasks::startBindTasks(new Tarvel::urmBindRequest(m_database->getID(), true), 2, nullptr);
    ASSERT_TRUE(pumpUntilBound());
    EXPECT_EQ(nullptr, manual->getPlatformData());

    // A changed texture uploads through the worker's recording: the bytes
    // reach the device only when the main thread replays it.
    Tarvel::urmLinkResolver::setSingleTaskBinding(false);
    // The second case made this texture with the byte 0x20, so 0xAB below can only come from the
    // new upload.
    PTexture* changed = static_cast<PTexture*>(m_database->link("bound one worker task with a list"));
    ASSERT_NE(nullptr, changed);
    std::memset(changed->getLevelData(0), 0xAB, changed->getLevelSize(0));
    // Writing the level data does not announce the change; the flag does. Asking for an upload
    // alone keeps the device texture, which is why an UpdateSubresource is expected and not a
    // creation.
    changed->markDirty(PRenderDeviceBound::c_dirtyUpload);
    ID3D11DeviceContext* deferred = device->getDeferredCommandList(1)->getContext();
    // Uploads recorded by the earlier binds must not enter the count.
    Platform::pdxClearCallLog(deferred);
    Tarvel::urmBindTasks::startBindTasks(new Tarvel::urmBindRequest(m_database->getID(), true), 2, nullptr);
    ASSERT_TRUE(pumpUntilBound());
    EXPECT_EQ(1u, countCalls(deferred, "UpdateSubresource"));
    EXPECT_EQ(std::vector<uint8_t>(16, 0xAB),
              PSSGDX11Test::readTexture(device->getDevice(), immediate, deviceTexture(changed), 16));

    // Unbinding drops the device data; a second bind makes it again.
    PTexture* first = static_cast<PTexture*>(m_database->link("bound split bind with a list"));
    ASSERT_NE(nullptr, first);
    // Dropping the data also raises the dirty flags again, and that is what lets the next bind
    // remake it without a call to markDirty.
    device->destroyPlatformData(first);
    EXPECT_EQ(nullptr, first->getPlatformData());
    EXPECT_EQ(3, first->getDirtyFlags());
    Tarvel::urmBindTasks::startBindTasks(new Tarvel::urmBindRequest(m_database->getID(), true), 2, nullptr);
    ASSERT_TRUE(pumpUntilBound());
    EXPECT_NE(nullptr, deviceTexture(first));
}

TEST_F(PDX11RenderDeviceBindingTest, BindingCallsRefuseWhatIsNotTheirs)
{
    // Before creation there is nothing to record on or with.
    PDX11RenderDevice bare;
    EXPECT_EQ(nullptr, bare.createCommandList("cmdBinding"));
    EXPECT_EQ(nullptr, bare.getThreadContext());
    // Null does not count as the immediate context, even on a device that has none to compare it
    // with.
    EXPECT_FALSE(bare.isImmediateContext(nullptr));
}

// Follows the ownership of command lists: executeCommandLists takes the lists it is given even
// when it refuses to run them, so the test deletes none of them.
TEST_F(PDX11RenderDeviceBindingTest, ListsHandedToAnotherContextAreFreedWithoutRunning)
{
    PDX11RenderDevice* device = create();
    ASSERT_EQ(device->getImmediateCommandList(), device->getThreadContext()) << "the creating thread";
    EXPECT_TRUE(device->isImmediateContext(device->getThreadContext()));

    // A worker gets a deferred list of its own, the same one each time.
    PRenderContext* workerContext[2] = {};
    // Both calls run on one new thread to show that the context belongs to the thread. The join
    // comes before the results are read, so the writes are complete and visible.
    std::thread worker(
        [&]
        {
            workerContext[0] = device->getThreadContext();
            workerContext[1] = device->getThreadContext();
        });
    worker.join();
    ASSERT_NE(nullptr, workerContext[0]);
    EXPECT_EQ(workerContext[0], workerContext[1]);
    EXPECT_TRUE(workerContext[0]->isDeferred());
    EXPECT_FALSE(device->isImmediateContext(workerContext[0]));

    PCommandList* lists[] = {device->createCommandList("cmdBinding"), device->createCommandList("cmdBinding")};
    ASSERT_NE(nullptr, lists[0]);
    // A known text is put in first, so the message found below must come from the refused call.
    PError::setLastError("none");
    // The worker's context is deferred, and lists can be replayed only on the immediate one.
    device->executeCommandLists(workerContext[0], lists, 2);
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "immediate context"));
    EXPECT_EQ(0u, Platform::pdxGetStats(device->getImmediateContext()).m_executed);

    // Recording on the immediate context runs at once: the list stays empty
    // and executing it replays nothing.
    PCommandList* immediateList = device->createCommandList("cmdBinding");
    device->beginRecording(device->getImmediateCommandList(), immediateList);
    device->endRecording(device->getImmediateCommandList(), immediateList);
    // The address of the single pointer serves as an array of one list.
    device->executeCommandLists(device->getImmediateCommandList(), &immediateList, 1);
    EXPECT_EQ(0u, Platform::pdxGetStats(device->getImmediateContext()).m_executed);
}

// Lists prepared for a pass start their recording with its targets and the
// viewport at the depth target's size (the colour target's without one)
// times the render scale (halves away from zero); the creating thread
// records on a deferred list of its own.
TEST_F(PDX11RenderDeviceBindingTest, ListsPreparedForAPassRecordWithItsTargets)
{
    PDX11RenderDevice* device = create();
    // The targets differ in size so the viewport tells which one shaped it, and the depth target's
    // odd sides put half scale exactly on a .5.
    PRenderTarget* colour = make<PRenderTarget>("passColour");
    ASSERT_EQ(PE_RESULT_NO_ERROR, colour->setSize(40, 30, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0));
    PRenderTarget* depth = make<PRenderTarget>("passDepth");
    ASSERT_EQ(PE_RESULT_NO_ERROR, depth->setSize(101, 51, PTexture::PE_TEXEL_FORMAT_DEPTH24, 0));

    PRenderPassDescription pass;
    pass.m_colour[0] = colour;
    pass.m_renderScale = 0.5f;
    // 40 * 0.5 = 20; the depth target is not set until the next line.
    EXPECT_EQ(20, pass.getTargets().m_viewport.m_width) << "without depth the colour target sizes the viewport";
    pass.m_depth = depth;
    EXPECT_EQ(colour, pass.getFirstTarget());
    PCommandList* lists[2] = {};
    // Fills the array with two new lists, each carrying the pass's targets and viewport until its
    // recording begins.
    ASSERT_TRUE(device->prepareCommandLists(device->getThreadContext(), lists, 2, "passList", pass));
    for (PCommandList* list : lists)
    {
        const PDX11CommandBinding* binding = PDX11RenderDevice::getCommandBinding(list);
        ASSERT_NE(nullptr, binding);
        EXPECT_STREQ("passList", binding->getName());
        EXPECT_FALSE(binding->hasNoTargets());
        const PRenderTargets& targets = binding->getTargets();
        EXPECT_EQ(colour, targets.m_colour[0]);
        EXPECT_EQ(depth, targets.m_depth);
        EXPECT_EQ(nullptr, targets.m_colour[1]);
        EXPECT_EQ(51, targets.m_viewport.m_width) << "50.5 rounds away from zero";
        // 51 * 0.5 = 25.5, which goes up to 26.
        EXPECT_EQ(26, targets.m_viewport.m_height);
    }
    PCommandList* bare = nullptr;
    ASSERT_TRUE(device->prepareCommandLists(nullptr, &bare, 1, "bare", PRenderPassDescription()));
    EXPECT_TRUE(PDX11RenderDevice::getCommandBinding(bare)->hasNoTargets()) << "a pass without targets sets none";
    // This list is never passed to executeCommandLists, which would have taken it over, so it is
    // deleted by hand.
    delete bare;

    // On the creating thread getThreadContext answers with the immediate list; this call gives a
    // deferred one instead, and the same one on each request.
    PRenderContext* recording = device->getRecordingContext();
    ASSERT_NE(nullptr, recording);
    EXPECT_TRUE(recording->isDeferred());
    EXPECT_EQ(recording, device->getRecordingContext());
    // Starting the recording applies the stored targets and viewport to the context at once,
    // before any other call is recorded.
    device->beginRecording(recording, lists[0]);
    EXPECT_EQ(51, recording->getViewport().m_width);
    device->endRecording(recording, lists[0]);
    // The command list exists once the recording has ended, and its log has to be read before
    // executeCommandLists below takes the lists.
    const std::vector<std::string>& recorded =
        Platform::pdxGetCommandListLog(PDX11RenderDevice::getCommandBinding(lists[0])->getCommandList());
    EXPECT_EQ(1, std::count(recorded.begin(), recorded.end(), "RSSetViewports(1)"));
    device->executeCommandLists(device->getImmediateCommandList(), lists, 2);
    EXPECT_EQ(1u, Platform::pdxGetStats(device->getImmediateContext()).m_executed) << "the unrecorded one is empty";

    // 101 * 0.25 = 25.25 gives 25 and 51 * 0.25 = 12.75 gives 13: the result is the nearest whole
    // number, not a truncation.
    device->getImmediateCommandList()->setScaledViewport(depth, 0.25f);
    EXPECT_EQ(25, device->getImmediateCommandList()->getViewport().m_width) << "25.25";
    EXPECT_EQ(13, device->getImmediateCommandList()->getViewport().m_height) << "12.75";
    // A missing target yields an empty viewport instead of a failure.
    EXPECT_EQ(0, scaledViewport(nullptr, 1.0f).m_width);
}

TEST_F(PDX11RenderDeviceBindingTest, DefaultSamplersAreMadeWithTheDeviceAndLeaveWithIt)
{
    for (int round = 0; round < 2; ++round)
    {
        // A second device makes the set again: the first took its samplers
        // out of the internal database.
        PDX11RenderDevice* device = create();
        PDefaultSamplers& samplers = device->getDefaultSamplers();
        // The global instance is the set owned by the current device, so it changes with each
        // round.
        EXPECT_EQ(&samplers, PDefaultSamplers::getInstance());
        PSampler* pointClamp = samplers.get(0);
        ASSERT_NE(nullptr, pointClamp) << round;
        EXPECT_STREQ("g_Sampler_PointClamp", pointClamp->getName());
        EXPECT_EQ(PDefaultSamplers::c_count + 8u, device->getPlatformDataList(PPLATFORMDATA_LIST_SAMPLER).getCount());
        for (uint32_t index = 0; index < PDefaultSamplers::c_count; ++index)
        {
            // Some indices have no variant and answer null, which is skipped here.
            for (PSampler* sampler : {samplers.get(index), samplers.getVariant(index)})
            {
                if (sampler == nullptr)
                    continue;
                auto* data = dynamic_cast<PDX11SamplerData*>(sampler->getPlatformData());
                ASSERT_NE(nullptr, data) << sampler->getName();
                EXPECT_NE(nullptr, data->getSamplerState()) << sampler->getName();
            }
        }

        // The graphics settings' anisotropy reaches the device state.
        const uint32_t diffuse = PDefaultSamplers::indexOf("g_Sampler_DiffuseSampler");
        device->setSamplerAnisotropy(8);
        PSampler* sampler = samplers.getVariant(diffuse);
        ASSERT_NE(nullptr, sampler);
        D3D11_SAMPLER_DESC desc{};
        // The state is fetched from the platform data again after each setter and not kept, so the
        // check sees whatever state object the sampler holds by then.
        static_cast<PDX11SamplerData*>(sampler->getPlatformData())->getSamplerState()->GetDesc(&desc);
        EXPECT_EQ(8u, desc.MaxAnisotropy);
        device->setSamplerVariantMipBias(-0.5f);
        static_cast<PDX11SamplerData*>(sampler->getPlatformData())->getSamplerState()->GetDesc(&desc);
        EXPECT_EQ(-0.5f, desc.MipLODBias);

        // The device goes before the window it was created on. From here on the sampler pointers
        // taken above are dead.
        m_device.reset();
        m_window.reset();
        // The internal database outlives the device, so it can be searched for leftovers. The lock
        // ends with the round, before the next device is created.
        PDatabaseWriteLock lock(PDatabase::getInternalDatabaseID());
        ASSERT_NE(nullptr, lock.getDatabase());
        EXPECT_EQ(nullptr, lock.getDatabase()->link("g_Sampler_PointClamp")) << round;
        EXPECT_EQ(nullptr, lock.getDatabase()->link("g_Sampler_DiffuseSampler_taa")) << round;
    }
    // Asked inside the test, after both devices are gone, so a sampler state kept by either round
    // shows up here.
    PlatformTest::expectNoLiveObjects();
}

} // namespace
