// Samplers as scene-graph objects (files, clones, change tracking) and the
// renderer's default sampler set in the internal database.
#include "scenegraph/render/PSSGSampler.h"

#include "tests/scenegraph/PSSGTextureTestSupport.h"

#include <cfloat>
#include <cstring>
#include <string>

using namespace PSSG;
using namespace TextureTest;

namespace
{
class PSSGSamplerTest : public TextureFixture
{
protected:
    void TearDown() override
    {
        // The default samplers live in the internal database, which outlasts the test body.
        // Dropping it here keeps their names free for the next test even if an ASSERT returned
        // before destroySamplers.
        PDatabase::destroyInternalDatabase();
        TextureFixture::TearDown();
    }
};

// Counts refreshes instead of talking to a device.
struct CountingDevice : PSamplerDevice
{
    bool refreshSampler(PSampler& sampler) override
    {
        ++m_refreshes;
        // Clears every dirty bit, so the sampler counts as up to date once the refresh returns
        // true.
        sampler.clearDirty(0xFF);
        return true;
    }
    int m_refreshes = 0;
};

TEST_F(PSSGSamplerTest, SavesAndLoadsItsDeviceBoundAttributesInBothForms)
{
    PSampler* sampler = make<PSampler>("clampSampler");
    sampler->setAutomaticBind(false);
    // Differs from the point filter a new sampler starts with, so reading point back after the
    // load shows that the filter was not in the file.
    sampler->setFilter(PSampler::PE_FILTER_ANISOTROPIC);
    for (const Form& form : c_forms)
    {
        SCOPED_TRACE(form.m_name);
        const std::vector<char> bytes = save(m_database, form.m_binary);
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        std::unique_ptr<PDatabase> loaded = load(bytes, &result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, result);
        PObject* object = loaded->link("clampSampler");
        ASSERT_NE(nullptr, object);
        // Checks the exact element before the static_cast below, which would not notice an object
        // of another type.
        ASSERT_EQ(&PSampler::s_element, object->getElement());
        auto* copy = static_cast<PSampler*>(object);
        EXPECT_FALSE(copy->isAutomaticBind());
        // The sampling fields are set by code, never stored.
        EXPECT_EQ(PSampler::PE_FILTER_POINT, copy->getFilter());
        EXPECT_EQ(bytes, save(loaded.get(), form.m_binary)) << "the round trip gives the same bytes";
    }
}

TEST_F(PSSGSamplerTest, TruncatedFileIsRefusedWithAnError)
{
    make<PSampler>("s");
    std::vector<char> bytes = save(m_database, true);
    // Cuts the end off a well-formed binary file, so everything before the cut is still valid. The
    // result starts as no error, and the load itself has to report the failure.
    bytes.resize(bytes.size() - 6);
    PResult result = PE_RESULT_NO_ERROR;
    load(bytes, &result);
    EXPECT_NE(PE_RESULT_NO_ERROR, result);
}

TEST_F(PSSGSamplerTest, SettersMarkChangesAndCloneCopiesEveryField)
{
    PSampler* sampler = make<PSampler>("s");
    sampler->setDirtyFlags(0);
    const uint8_t counter = sampler->getChangeCounter();
    sampler->setFilter(PSampler::PE_FILTER_POINT); // unchanged
    // Zero is already the address mode on all three axes, so this call, like the one before it,
    // must leave flags and counter alone.
    sampler->setAddressModes(0, 0, 0);
    EXPECT_EQ(0, sampler->getDirtyFlags());
    EXPECT_EQ(counter, sampler->getChangeCounter());
    sampler->setMipBias(-0.5f);
    EXPECT_NE(0, sampler->getDirtyFlags() & PRenderDeviceBound::c_dirtyCreate);
    EXPECT_NE(counter, sampler->getChangeCounter());

    const float border[4] = {1.0f, 0.5f, 0.25f, FLT_MAX};
    sampler->setFilter(PSampler::PE_FILTER_LINEAR_MIP_POINT);
    // Three different modes, so a clone that mixed up the axes would be noticed. The border colour
    // likewise has four different components.
    sampler->setAddressModes(0, 1, 2);
    sampler->setMaxAnisotropy(8);
    sampler->setBorderColour(border);
    sampler->setHasVariant(true);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PSampler*>(sampler->clone(nullptr, &result));
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(PSampler::PE_FILTER_LINEAR_MIP_POINT, copy->getFilter());
    EXPECT_EQ(0, copy->getAddressU());
    EXPECT_EQ(1, copy->getAddressV());
    EXPECT_EQ(2, copy->getAddressW());
    EXPECT_EQ(-0.5f, copy->getMipBias());
    EXPECT_EQ(8u, copy->getMaxAnisotropy());
    EXPECT_EQ(0, std::memcmp(border, copy->getBorderColour(), sizeof(border)));
    EXPECT_TRUE(copy->hasVariant());
    delete copy;
}

TEST_F(PSSGSamplerTest, DefaultSetIsMadeInTheInternalDatabaseWithItsVariants)
{
    PDefaultSamplers set;
    // The constructor alone registers the set; create has not run yet.
    EXPECT_EQ(&set, PDefaultSamplers::getInstance());
    CountingDevice device;
    // The second argument is the anisotropy for samplers that do not fix their own: the diffuse
    // sampler reads 2 below, while the 4x and 16x ones keep 4 and 16.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set.create(&device, 2));
    // Eight samplers have a variant: 9 to 15 and the in-shadow-pass one.
    EXPECT_EQ(23 + 8, device.m_refreshes) << "every sampler and variant is refreshed";
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, set.create(&device, 2)) << "a second create is refused";

    // The address mode is compared on U and W, and the border value with the fourth colour
    // component only.
    struct Case
    {
        const char* m_name;
        int32_t m_filter;
        int32_t m_address;
        uint32_t m_anisotropy;
        float m_border;
        bool m_variant;
    };
    const Case cases[] = {
        {"g_Sampler_PointClamp", 0, 1, 2, 0.0f, false},
        {"g_Sampler_LinearSSAAClamp", 4, 1, 2, 0.0f, false},
        {"g_Sampler_Anisotropic4xWrap", 5, 0, 4, 0.0f, false},
        {"g_Sampler_Anisotropic16xWrap", 5, 0, 16, 0.0f, false},
        {"g_Sampler_DiffuseSampler", 5, 0, 2, 0.0f, true},
        {"g_Sampler_MaskSampler", 1, 0, 2, 0.0f, true},
        {"g_Sampler_ShadowSampler", 0, 2, 2, FLT_MAX, false},
        {"g_Sampler_FilteredShadowSampler", 1, 2, 2, FLT_MAX, false},
        {"g_Sampler_LUTSampler", 1, 1, 2, 0.0f, false},
        {"g_Sampler_InShadowPass", 1, 0, 2, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        const uint32_t index = PDefaultSamplers::indexOf(c.m_name);
        ASSERT_LT(index, PDefaultSamplers::c_count);
        EXPECT_STREQ(c.m_name, PDefaultSamplers::nameOf(index));
        // The switch belongs to the set and the previous pass left it on, so it has to go off
        // before get returns the plain sampler.
        set.setVariantsEnabled(false);
        PSampler* sampler = set.get(index);
        ASSERT_NE(nullptr, sampler);
        EXPECT_STREQ(c.m_name, sampler->getName());
        EXPECT_TRUE(sampler->getDatabase()->isInternalDatabase());
        EXPECT_EQ(c.m_filter, sampler->getFilter());
        EXPECT_EQ(c.m_address, sampler->getAddressU());
        EXPECT_EQ(c.m_address, sampler->getAddressW());
        EXPECT_EQ(c.m_anisotropy, sampler->getMaxAnisotropy());
        EXPECT_EQ(c.m_border, sampler->getBorderColour()[3]);
        EXPECT_EQ(0.0f, sampler->getMipBias());
        EXPECT_EQ(c.m_variant, sampler->hasVariant());
        set.setVariantsEnabled(true);
        PSampler* variant = set.get(index);
        // Without a variant, get falls back to the plain sampler even while variants are enabled.
        if (!c.m_variant)
        {
            EXPECT_EQ(sampler, variant);
            continue;
        }
        EXPECT_EQ(std::string(c.m_name) + "_taa", variant->getName());
        EXPECT_EQ(-1.0f, variant->getMipBias());
        EXPECT_EQ(c.m_filter, variant->getFilter());
        // Suppression wins over the enabled switch without changing it. It is lifted again because
        // the next pass and the checks after the loop need variants to show.
        set.setVariantsSuppressed(true);
        EXPECT_EQ(sampler, set.get(index));
        set.setVariantsSuppressed(false);
    }
    // Variants are still enabled here. Passing true replaces index 13, the opacity sampler, with
    // the plain in-shadow-pass one; passing false gives the opacity variant as usual.
    EXPECT_STREQ("g_Sampler_InShadowPass", set.get(13, true)->getName());
    EXPECT_STREQ("g_Sampler_OpacitySampler_taa", set.get(13, false)->getName());
    EXPECT_EQ(nullptr, set.get(23));
    // Valid indices run from 0 to 22. An unknown or null name gives 23, which the ASSERT_LT in the
    // loop would catch and for which get returns null.
    EXPECT_EQ(23u, PDefaultSamplers::indexOf("g_Sampler_Unknown"));
    EXPECT_EQ(23u, PDefaultSamplers::indexOf(nullptr));
    set.destroySamplers();
}

TEST_F(PSSGSamplerTest, SettingsChangeTheWholeSetButTheFixedSamplers)
{
    PDefaultSamplers set;
    CountingDevice device;
    ASSERT_EQ(PE_RESULT_NO_ERROR, set.create(&device, 1));

    // Drops the refreshes counted during create, so the next check sees only those of the setter.
    device.m_refreshes = 0;
    set.setVariantMipBias(&device, -1.0f);
    EXPECT_EQ(0, device.m_refreshes) << "the bias it already has changes nothing";

    set.setAnisotropy(&device, 8);
    // Diffuse, normal, roughness and opacity with their variants.
    EXPECT_EQ(8, device.m_refreshes);
    for (const char* name : {"g_Sampler_DiffuseSampler", "g_Sampler_NormalSampler", "g_Sampler_RoughnessSampler",
                             "g_Sampler_OpacitySampler"})
    {
        const uint32_t index = PDefaultSamplers::indexOf(name);
        EXPECT_EQ(8u, set.getVariant(index)->getMaxAnisotropy()) << name;
        set.setVariantsEnabled(false);
        EXPECT_EQ(8u, set.get(index)->getMaxAnisotropy()) << name;
        // Back on for the mip bias checks below, where get(9) has to return the variant first.
        set.setVariantsEnabled(true);
    }
    EXPECT_EQ(4u, set.get(7)->getMaxAnisotropy());
    EXPECT_EQ(16u, set.get(8)->getMaxAnisotropy());
    // The 1 is the anisotropy passed to create, which setAnisotropy did not replace with 8.
    EXPECT_EQ(1u, set.get(2)->getMaxAnisotropy()) << "a linear sampler keeps its value";

    device.m_refreshes = 0;
    set.setVariantMipBias(&device, -0.25f);
    // Also eight, but made up differently from the anisotropy count: one refresh for each of the
    // eight variants and none for a plain sampler, where before it was four samplers times two.
    EXPECT_EQ(8, device.m_refreshes);
    EXPECT_EQ(-0.25f, set.get(9)->getMipBias());
    set.setVariantsEnabled(false);
    EXPECT_EQ(0.0f, set.get(9)->getMipBias()) << "the plain sampler keeps bias 0";

    // Destruction takes the variants out of the internal database too, so a
    // new set can be made under the same names.
    set.destroySamplers();
    EXPECT_EQ(nullptr, set.get(0));
    PDefaultSamplers second;
    // A set can be created without a device. The first set object still exists at this point, but
    // its samplers are gone.
    ASSERT_EQ(PE_RESULT_NO_ERROR, second.create(nullptr, 1));
    // The new set starts from the default bias of -1, not from the -0.25 given to the first set.
    EXPECT_EQ(-1.0f, second.getVariant(9)->getMipBias());
    second.destroySamplers();
    EXPECT_EQ(&second, PDefaultSamplers::getInstance()) << "the newest set is the registered one";
}

} // namespace
