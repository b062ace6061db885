// The textures, samplers and unordered-access objects a pass binds for a
// shader instance: where each comes from, which ones are bound again while
// the device writes them, and the slots and values that are refused.
#include "scenegraph/dx11/PSSGDX11PassResources.h"

#include "scenegraph/dx11/PSSGDX11ConstantContents.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include "tests/scenegraph/dx11/PSSGDX11DrawTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

using namespace PSSG;
using namespace Platform;

namespace
{
using DrawTest::tvTag;

// Group parameters, in this order.
enum Parameter : int32_t
{
    // The values are indices into the group's parameter list, so the enumerators and the list in
    // SetUp must keep the same order. c_sampler is 3, the fourth parameter there.
    c_map = 0,
    c_target,
    c_output,
    c_sampler,
};

// Short form of one resource definition for the pixel stage, which addResources expands.
struct Resource
{
    // For a resource the group knows, this is the parameter's name; the link itself is made by the
    // index table passed to the binding call.
    const char* m_name;
    uint8_t m_type;
    // The slot of the shader stage, counted separately for textures, samplers and unordered
    // access.
    uint32_t m_slot;
};

// Adds to the drawing fixture a shader instance with one parameter per case of interest and a
// pixel shader that stays bound through the test. Tests build a pass with addResources and an
// index table beside it, call the binding functions, flush the list and read the pixel stage back.
class PDX11PassResourcesTest : public DrawTest::DrawFixture
{
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        // The sampler parameter carries the name of one of the default samplers, which lets a test
        // leave it without a value and still expect a sampler to be bound.
        PShaderGroup* group = makeGroup(m_database, "resourceGroup",
                                        {{"map", PSHADERPARAM_TEXTURE, 39},
                                         {"target", PSHADERPARAM_TEXTURE, 39},
                                         {"output", PSHADERPARAM_UAV, 39},
                                         {"g_Sampler_PointClamp", PSHADERPARAM_SAMPLER, 39}});
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        m_instance = PShaderInstance::create(group, m_database, "resourceInstance", &result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, result);
        // Bound resources reach a stage only while it has a shader.
        const std::vector<uint8_t> code = pdxBuildBytecode(PDX_STAGE_PIXEL, {});
        *m_pixelShader.put() = m_device->createPixelShader(code.data(), code.size());
        // Sets the shader in the cache; it reaches the context with the first flush of a test.
        m_list->getStateCache().setPixelShader(m_pixelShader.get());
    }
    void TearDown() override
    {
        // The shader is unbound and the change flushed before it is released, so neither the cache
        // nor the context still refers to it when the base fixture tears down.
        m_list->getStateCache().setPixelShader(nullptr);
        m_list->flushState();
        m_pixelShader.reset();
        DrawFixture::TearDown();
    }

    // A texture with its device objects.
    PTexture* makeTexture(const char* name, bool renderTarget)
    {
        PTexture* texture = make<PTexture>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  texture->setSizeAndFormat(2, 2, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, true));
        // The flag has to be set before prepare, because the device objects are made there from
        // the texture's settings.
        texture->setRenderTargetTexture(renderTarget);
        prepare(texture);
        return texture;
    }
    // Asking the list for platform data creates the device objects. It is separate from
    // makeTexture so that a default texture, which the test does not create, can be prepared too.
    void prepare(PTexture* texture)
    {
        EXPECT_NE(nullptr, m_list->getPlatformData(texture, PPlatformDataRequest())) << PError::getLastError();
    }
    // Gives null when the texture has no platform data or data of another type, so a comparison
    // with a bound slot relies on prepare having run.
    static ID3D11ShaderResourceView* viewOf(PTexture* texture)
    {
        const auto* data = dynamic_cast<const PDX11TextureData*>(texture->getPlatformData());
        return data != nullptr ? data->getShaderResourceView() : nullptr;
    }

    // A pass whose pixel stage reads the given resources.
    static void addResources(PShaderGroupPass& pass, std::initializer_list<Resource> resources)
    {
        // Definitions are appended in order, and the index table of a test must follow that order
        // entry by entry.
        for (const Resource& resource : resources)
        {
            PShaderResourceDefinition definition;
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      definition.set(tvTag(resource.m_name), resource.m_type, 0, resource.m_slot, nullptr));
            pass.m_resources[PShaderGroupPass::c_pixel].push_back(std::move(definition));
        }
    }
    // Counts calls in the log and not slots: one call that sets several slots adds 1. Comparing
    // rfind at position 0 tests for the prefix.
    size_t pixelResourceSends() const
    {
        size_t sends = 0;
        for (const std::string& entry : pdxGetCallLog(m_context))
            sends += entry.rfind("PSSetShaderResources", 0) == 0 ? 1 : 0;
        return sends;
    }

    PShaderInstance* m_instance = nullptr;
    PlatformTest::pdxOwned<ID3D11PixelShader> m_pixelShader;
};

TEST_F(PDX11PassResourcesTest, TexturesComeFromTheInstanceOrTheDefaultsAndTargetsAreBoundAgain)
{
    PTexture* target = makeTexture("target", true);
    // The target gets a value while "map" gets none, so one pass covers both the instance's
    // texture and the fallback.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->setTexture(c_target, target, PSHADERPARAM_TEXTURE, m_instance, nullptr));
    PTexture* fallback = getDefaultTexture(PE_DEFAULT_TEXTURE_2D);
    ASSERT_NE(nullptr, fallback);
    // Prepared in advance so that viewOf gives a real view to compare with, and not null.
    prepare(fallback);

    PShaderGroupPass pass;
    addResources(pass, {{"map", PSHADERPARAM_TEXTURE, 2},
                        {"target", PSHADERPARAM_TEXTURE, 3},
                        {"g_Sampler_PointClamp", PSHADERPARAM_SAMPLER, 1},
                        {"unmatched", PSHADERPARAM_TEXTURE, 4}});
    // Entry i holds the group parameter for resource i of the pass. The fourth resource has no
    // parameter and gets -1, so its slot 4 must stay untouched.
    CommonCore::tvVector<int32_t> table;
    for (int32_t index : {int32_t(c_map), int32_t(c_target), int32_t(c_sampler), -1})
        table.push_back(index);

    PDrawContext context(m_list);
    // Besides binding, the call sets m_rebindResources on the context when a render-target texture
    // is among the resources; rebindDynamicResources depends on that mark.
    ASSERT_TRUE(bindPassResources(context, pass, *m_instance, table)) << PError::getLastError();
    EXPECT_TRUE(context.m_rebindResources) << "a render-target texture is bound";
    m_list->flushState();
    const pdxStageState& pixel = pdxGetPipelineState(m_context).m_stages[PDX_STAGE_PIXEL];
    EXPECT_EQ(viewOf(fallback), pixel.m_shaderResources[2]) << "no value: the default of the texture type";
    EXPECT_EQ(viewOf(target), pixel.m_shaderResources[3]);
    EXPECT_EQ(nullptr, pixel.m_shaderResources[4]) << "a resource the group does not know is left alone";
    const PDefaultSamplers* samplers = PDefaultSamplers::getInstance();
    ASSERT_NE(nullptr, samplers);
    const auto* samplerData = dynamic_cast<const PDX11SamplerData*>(
        samplers->get(PDefaultSamplers::indexOf("g_Sampler_PointClamp"))->getPlatformData());
    ASSERT_NE(nullptr, samplerData);
    EXPECT_EQ(samplerData->getSamplerState(), pixel.m_samplers[1]);

    // The target is sent again when the context is marked, and only then.
    pdxClearCallLog(m_context);
    // The view in slot 3 is the same as before, so a cache that drops unchanged values would send
    // nothing. One send is expected all the same.
    ASSERT_TRUE(rebindDynamicResources(context, pass, *m_instance, table));
    m_list->flushState();
    EXPECT_EQ(1u, pixelResourceSends());
    // With the mark taken away by hand, the same call succeeds but sends nothing.
    context.m_rebindResources = false;
    pdxClearCallLog(m_context);
    ASSERT_TRUE(rebindDynamicResources(context, pass, *m_instance, table));
    m_list->flushState();
    EXPECT_EQ(0u, pixelResourceSends());
}

TEST_F(PDX11PassResourcesTest, SlotsAndValuesThatCannotBeBoundAreRefused)
{
    // Not a render target, so the refusals below have to do with slots and missing values alone.
    PTexture* texture = makeTexture("plain", false);
    // A single resource with its parameter index, whether the instance holds a value for it, and
    // the text the error must contain.
    struct Case
    {
        const char* name;
        Resource resource;
        int32_t index;
        bool withValue;
        const char* message;
    };
    // Direct3D 11 gives a stage 128 texture slots and 16 sampler slots, and there are 8 for
    // unordered access, so 128, 16 and 8 are the first numbers past the end. The sampler case
    // needs no value because a default exists. Unordered access has no default, so in its own case
    // the missing value is the error and the message names the parameter.
    const Case cases[] = {
        {"texture slot beyond the stage's", {"map", PSHADERPARAM_TEXTURE, 128}, c_map, true, "slot 128"},
        {"sampler slot beyond the stage's",
         {"g_Sampler_PointClamp", PSHADERPARAM_SAMPLER, 16},
         c_sampler,
         false,
         "slot 16"},
        {"unordered access without an object", {"output", PSHADERPARAM_UAV, 0}, c_output, false, "output"},
        {"unordered-access slot beyond the stage's", {"output", PSHADERPARAM_UAV, 8}, c_output, true, "slot 8"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An unordered-access parameter also takes a texture, but it must be set with its own
        // kind.
        const uint8_t kind = c.index == c_output ? uint8_t(PSHADERPARAM_UAV) : uint8_t(PSHADERPARAM_TEXTURE);
        if (c.withValue)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, m_instance->setTexture(c.index, texture, kind, m_instance, nullptr));
        }
        else
        {
            // The instance is shared by the cases, so a value left by an earlier one is dropped
            // here.
            m_instance->releaseValue(c.index);
        }
        PShaderGroupPass pass;
        addResources(pass, {c.resource});
        CommonCore::tvVector<int32_t> table;
        table.push_back(c.index);
        PDrawContext context(m_list);
        // Cleared so that the text checked below comes from this case.
        PError::setLastError("");
        EXPECT_FALSE(bindPassResources(context, pass, *m_instance, table));
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), c.message)) << PError::getLastError();
    }
}

} // namespace
