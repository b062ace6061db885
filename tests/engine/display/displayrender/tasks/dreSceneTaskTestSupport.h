// dreSceneTaskTestSupport.h
// The fixture of the scene spawner and render task suites: the drawing
// fixture's device over the graphics stand-in, the frame's render targets
// at a small size, a deferred renderer and a task manager whose attached
// worker 0 is the test thread. Every list kind and variant can hold one
// node whose draw tells it apart in the call log: the instance of list
// index i draws 3 (i + 1) indices, with a shader whose one pass draws for
// every pass bit an opaque instance can be drawn with (not the fading
// variants' bits 10, 32, 46 and 49).
#pragma once

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGShaderPass.h"

#include "tests/engine/display/displayrender/draw/dreDrawTaskTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace SceneTaskTest
{
using namespace Tarvel;
using Log = std::vector<std::string>;

// A list kind and variant.
struct dreListRef
{
    int32_t m_kind;
    int32_t m_variant;
};

// The draw of the node filled into a list.
inline std::string drawOf(int32_t kind, int32_t variant)
{
    return "DrawIndexed(" + std::to_string(3 * (dreRenderList::listIndex(kind, variant) + 1)) + ",0,0)";
}

// The draws of a list group's entries (kind, pass bit) on the filled
// lists: entry order, variant 0 before 1 (variants 0: first, 1: second, 2:
// both); an opaque node draws nothing for the fading variants' bits.
inline Log drawsOf(const std::vector<std::pair<int32_t, uint32_t>>& entries, int32_t variants)
{
    Log draws;
    for (const auto& entry : entries)
    {
        if ((PSSG::c_passReducedBits & (uint64_t(1) << entry.second)) != 0)
            continue;
        for (int32_t variant = variants == 1 ? 1 : 0; variant <= (variants == 0 ? 0 : 1); ++variant)
            if (entry.first != dreRenderList::kSingleVariantKind || variant == 0)
                draws.push_back(drawOf(entry.first, variant));
    }
    return draws;
}

// The entries of a call log that show what reached the targets: draws,
// clears, copies and executed command lists.
inline Log effectsOf(const Log& log)
{
    Log effects;
    for (const std::string& entry : log)
        if (entry.rfind("Draw", 0) == 0 || entry.rfind("Clear", 0) == 0 || entry.rfind("Copy", 0) == 0 ||
            entry.rfind("ExecuteCommandList", 0) == 0)
            effects.push_back(entry);
    return effects;
}

class SceneTaskFixture : public DrawTaskTest::DrawTaskFixture
{
protected:
    static constexpr uint32_t c_width = 66;
    static constexpr uint32_t c_height = 37;

    void SetUp() override
    {
        DrawTaskFixture::SetUp();
        m_options = std::make_unique<dreGraphicOptions>();
        dreGraphicOptions::s_instance = m_options.get();
        m_targets = std::make_unique<dreRenderTargetManager>();
        dreRenderTargetManager::s_instance = m_targets.get();
        dreRenderTargetQualities qualities;
        qualities.m_shadowQuality = 0; // the smallest shadow map
        m_targets->setQualities(qualities);
        ASSERT_EQ(0, m_targets->resize(m_device, c_width, c_height, 1.0f, 1.0f));
        m_renderer = std::make_unique<dreDeferredRenderer>();
        m_group = makeDrawGroup("sceneGroup", ~PSSG::c_passReducedBits, false);
        m_shader = makeShader(m_group, "sceneShader");
        m_lists = std::make_unique<dreRenderList>();
    }
    void TearDown() override
    {
        m_lists.reset();
        m_renderer.reset();
        dreRenderTargetManager::s_instance = nullptr;
        m_targets.reset();
        dreGraphicOptions::s_instance = nullptr;
        m_options.reset();
        DrawTaskFixture::TearDown();
    }

    uthTaskWorker* mainWorker() const { return m_manager->getWorker(0); }

    // One node in the list, drawing 3 (list index + 1) indices.
    void fill(int32_t kind, int32_t variant)
    {
        const int32_t index = dreRenderList::listIndex(kind, variant);
        const uint32_t triangles = uint32_t(index + 1);
        PSSG::PRenderStreamInstance* instance = makeStripInstance(m_shader, triangles);
        ASSERT_NE(nullptr, instance);
        dreRenderListTree& list = m_lists->getList(index);
        ASSERT_TRUE(list.insertNode(triangles, instance, m_shader, 1u, 0.0f));
        m_lists->setChunkHead(index, list.flattenIntoChunks(0));
    }
    // Every kind's lists but those of skipKinds.
    void fillAll(const std::vector<int32_t>& skipKinds = {})
    {
        for (int32_t kind = 0; kind < dreRenderList::kKindCount; ++kind)
        {
            if (std::find(skipKinds.begin(), skipKinds.end(), kind) != skipKinds.end())
                continue;
            for (int32_t variant = 0; variant < (kind == dreRenderList::kSingleVariantKind ? 1 : 2); ++variant)
                fill(kind, variant);
        }
    }
    // The list a chunk belongs to (-1, -1 for none).
    dreListRef listOf(const PBTreeNodeForRenderList* chunk) const
    {
        for (int32_t kind = 0; kind < dreRenderList::kKindCount; ++kind)
            for (int32_t variant = 0; variant < 2; ++variant)
                for (const PBTreeNodeForRenderList* c = m_lists->getChunkHead(dreRenderList::listIndex(kind, variant));
                     c != nullptr; c = c->m_nextChunk)
                    if (c == chunk)
                        return {kind, variant};
        return {-1, -1};
    }

    // Every command-list set of the renderer, as the frame graph prepares
    // them.
    void prepareSets(bool inlineMode)
    {
        for (uint32_t i = 0; i < dreDeferredRenderer::CLS_COUNT; ++i)
            m_renderer->getCommandListSet(i).prepare(inlineMode);
    }

    Log effects() { return effectsOf(sent()); }
    // Every colour texel of target cleared to value on all four channels.
    void clearTarget(PSSG::PRenderTarget* target, float value)
    {
        PSSG::PRenderTarget* slots[PSSG::PRenderTargets::c_colourCount] = {target};
        m_list->setRenderTargets(nullptr, slots, PSSG::PDepthSelection{});
        auto* screen = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(m_list);
        ASSERT_NE(nullptr, screen);
        screen->setClearColor(value, value, value, value);
        screen->clear(1);
    }
    // The first bytes bytes of target's texels, read back through a texture
    // of its size and format; empty when nothing came back.
    std::vector<uint8_t> firstTexelBytes(PSSG::PRenderTarget* target, uint32_t bytes)
    {
        PSSG::PTexture* texture =
            make<PSSG::PTexture>((std::string(target->getName()) + "ReadBack" + std::to_string(m_readBacks++)).c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, texture->setSizeAndFormat(target->getWidth(), target->getHeight(),
                                                                      target->getTexelFormat(), 1, false));
        EXPECT_TRUE(m_device->readBack(target, texture));
        const uint8_t* texels = texture->getLevelData(0);
        return texels != nullptr ? std::vector<uint8_t>(texels, texels + bytes) : std::vector<uint8_t>{};
    }

    std::unique_ptr<dreGraphicOptions> m_options;
    std::unique_ptr<dreRenderTargetManager> m_targets;
    std::unique_ptr<dreDeferredRenderer> m_renderer;
    PSSG::PShaderGroup* m_group = nullptr;
    PSSG::PShaderInstance* m_shader = nullptr;
    std::unique_ptr<dreRenderList> m_lists;
    uint32_t m_readBacks = 0;
};

} // namespace SceneTaskTest
