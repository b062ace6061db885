// PSSGTextureStreamingTestSupport.h
// What the render-target and texture-streaming suites share: the scene
// fixture with the texture classes registered, and a loader whose requests
// the test finishes by hand, so every step of the streaming state machine
// happens exactly when the test says.
#pragma once

#include "tests/scenegraph/PSSGSceneTestSupport.h"

#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <atomic>
#include <memory>
#include <vector>

namespace TextureStreamingTest
{
using namespace PSSG;

class TextureFixture : public SceneTest::SceneFixture
{
protected:
    static void SetUpTestSuite()
    {
        SceneFixture::SetUpTestSuite();
        for (PElement* record : {&PRenderDeviceBound::s_element, &PTexture::s_element, &PArrayTexture::s_element,
                                 &PRenderTarget::s_element})
            swapIn(*record);
        initialiseRegistry();
    }
};

// Device data whose readiness and failure the test sets.
class FakePlatformData : public PPlatformData
{
public:
    explicit FakePlatformData(bool ready) : m_ready(ready) {}
    bool isReady() const override { return m_ready; }
    bool hasFailed() const override { return m_failed; }

    bool m_ready;
    bool m_failed = false;
};

// A request that finishes when the test (or a cancel) says so. Slices that
// "came back" get fresh device data when taken.
class FakeRequest : public PTextureStreamingRequest
{
public:
    FakeRequest(uint32_t count, std::vector<FakeRequest*>* live) : m_delivered(count, true), m_live(live)
    {
        m_live->push_back(this);
    }
    ~FakeRequest() override { std::erase(*m_live, this); }
    bool isFinished() const override
    {
        if (m_pollsToFinish > 0 && m_polls.fetch_add(1) + 1 >= m_pollsToFinish)
            return true;
        return m_finished;
    }
    PPlatformData* takePlatformData(uint32_t index) override
    {
        if (index >= m_delivered.size() || !m_delivered[index])
            return nullptr;
        m_delivered[index] = false;
        return new FakePlatformData(m_readyData);
    }

    std::atomic<bool> m_finished{false};
    bool m_readyData = true;
    bool m_cancelled = false;
    // When above 0: finished by itself once polled that often.
    int32_t m_pollsToFinish = 0;
    mutable std::atomic<int32_t> m_polls{0};
    std::vector<bool> m_delivered;

private:
    std::vector<FakeRequest*>* m_live;
};

// Records every call; requests stay in flight until finishAll.
class FakeLoader : public PTextureStreamingLoader
{
public:
    PTextureStreamingRequest* startLoad(PTexture* const* textures, uint32_t count, int32_t qualityLevel) override
    {
        (void)textures;
        ++m_starts;
        m_lastQuality = qualityLevel;
        m_lastCount = count;
        if (m_refuse)
            return nullptr;
        FakeRequest* request = new FakeRequest(count, &m_live);
        request->m_readyData = m_readyData;
        request->m_pollsToFinish = m_pollsToFinish;
        if (m_nothingComes)
            request->m_delivered.assign(count, false);
        return request;
    }
    void cancel(PTextureStreamingRequest* request) override
    {
        ++m_cancels;
        FakeRequest* fake = static_cast<FakeRequest*>(request);
        fake->m_cancelled = true;
        fake->m_finished = true;
    }
    void finish(PTextureStreaming* entry) override
    {
        (void)entry;
        ++m_finishes;
    }
    void release(PTextureStreaming* entry) override
    {
        ++m_releases;
        entry->unbind(nullptr);
    }

    void finishAll()
    {
        for (FakeRequest* request : m_live)
            request->m_finished = true;
    }

    int32_t m_starts = 0;
    int32_t m_cancels = 0;
    int32_t m_finishes = 0;
    int32_t m_releases = 0;
    int32_t m_lastQuality = -1;
    uint32_t m_lastCount = 0;
    bool m_refuse = false;
    bool m_nothingComes = false;
    bool m_readyData = true;
    int32_t m_pollsToFinish = 0;
    std::vector<FakeRequest*> m_live;
};

} // namespace TextureStreamingTest
