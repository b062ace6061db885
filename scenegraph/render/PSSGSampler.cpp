// PSSGSampler.cpp
#include "scenegraph/render/PSSGSampler.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/os/PSSGError.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

namespace PSSG
{
namespace
{
// One row of the default set. anisotropy 0 stands for the setting given at
// creation; shadow samplers get the largest float as border so that a
// lookup outside the map counts as lit.
struct DefaultSamplerRecord
{
    const char* m_name;
    // A PSampler::PFilter value.
    int32_t m_filter;
    // A PSampler::PAddressMode value, used for all three axes.
    int32_t m_address;
    uint32_t m_anisotropy;
    bool m_maxBorder;
    // True makes create add a second sampler, named with the variant suffix, and store it under
    // the same index in m_variants.
    bool m_variant;
};

// A row's position is its public index, so the order must not change: c_opacityIndex (13) and
// c_inShadowPassIndex (22) point into it. For example, row 9 reads as anisotropic filter, wrap,
// anisotropy from the setting, black border, with a variant.
constexpr DefaultSamplerRecord c_defaults[PDefaultSamplers::c_count] = {
    {"g_Sampler_PointClamp", 0, 1, 0, false, false},           {"g_Sampler_PointBorderBlack", 0, 2, 0, false, false},
    {"g_Sampler_LinearClamp", 1, 1, 0, false, false},          {"g_Sampler_LinearBorderBlack", 1, 2, 0, false, false},
    {"g_Sampler_LinearSSAAClamp", 4, 1, 0, false, false},      {"g_Sampler_PointWrap", 0, 0, 0, false, false},
    {"g_Sampler_LinearWrap", 1, 0, 0, false, false},           {"g_Sampler_Anisotropic4xWrap", 5, 0, 4, false, false},
    {"g_Sampler_Anisotropic16xWrap", 5, 0, 16, false, false},  {"g_Sampler_DiffuseSampler", 5, 0, 0, false, true},
    {"g_Sampler_NormalSampler", 5, 0, 0, false, true},         {"g_Sampler_RoughnessSampler", 5, 0, 0, false, true},
    {"g_Sampler_MetalnessSampler", 1, 0, 0, false, true},      {"g_Sampler_OpacitySampler", 5, 0, 0, false, true},
    {"g_Sampler_BlendSampler", 1, 0, 0, false, true},          {"g_Sampler_MaskSampler", 1, 0, 0, false, true},
    {"g_Sampler_DepthSampler", 1, 1, 0, false, false},         {"g_Sampler_ShadowSampler", 0, 2, 0, true, false},
    {"g_Sampler_FilteredShadowSampler", 1, 2, 0, true, false}, {"g_Sampler_EnvMapSampler", 1, 1, 0, false, false},
    {"g_Sampler_BackBufferSampler", 1, 1, 0, false, false},    {"g_Sampler_LUTSampler", 1, 1, 0, false, false},
    {"g_Sampler_InShadowPass", 1, 0, 0, false, true},
};

// The fixed-anisotropy samplers keep their value whatever the setting.
bool hasFixedAnisotropy(uint32_t index) { return c_defaults[index].m_anisotropy != 0; }

// The sampler of that name in database, made and added when absent; null
// when the name belongs to another kind or the object cannot be made.
PSampler* findOrMakeSampler(PDatabase& database, const char* name)
{
    // The element is compared for identity, so an object of a type derived from PSampler is
    // refused as well, and the cast is valid.
    if (PObject* existing = database.link(name))
        return existing->getElement() == &PSampler::s_element ? static_cast<PSampler*>(existing) : nullptr;
    auto* sampler = static_cast<PSampler*>(database.createObject(&PSampler::s_element, name, nullptr));
    if (sampler != nullptr && database.addObject(sampler) != PE_RESULT_NO_ERROR)
    {
        // A sampler the database did not accept has no other holder, so it is deleted here.
        delete sampler;
        sampler = nullptr;
    }
    return sampler;
}

// Sets every sampling field, so a reused sampler loses whatever values it had. The setters mark it
// dirty only where a value really differs.
void configure(PSampler& sampler, const DefaultSamplerRecord& record, uint32_t anisotropy, float mipBias)
{
    sampler.setFilter(record.m_filter);
    sampler.setAddressModes(record.m_address, record.m_address, record.m_address);
    sampler.setMipBias(mipBias);
    // With a setting of 8, g_Sampler_DiffuseSampler (row value 0) gets 8 while
    // g_Sampler_Anisotropic4xWrap keeps its 4.
    sampler.setMaxAnisotropy(record.m_anisotropy != 0 ? record.m_anisotropy : anisotropy);
    const float border = record.m_maxBorder ? FLT_MAX : 0.0f;
    const float colour[4] = {border, border, border, border};
    sampler.setBorderColour(colour);
    sampler.setHasVariant(record.m_variant);
}

// Without a device the sampler just keeps its dirty marks. A failed refresh is not passed on, so
// it does not stop create or the setters of the set.
void refresh(PSamplerDevice* device, PSampler& sampler)
{
    if (device != nullptr)
        (void)device->refreshSampler(sampler);
}
} // namespace

PElement PSampler::s_element("SAMPLER", &PObject::s_create<PSampler>, &PRenderDeviceBound::s_element, nullptr, 0, 0);

PSampler::PSampler(PDatabase* database, const char* name)
    : PRenderDeviceBound(database, name), m_filter(PE_FILTER_POINT), m_addressU(PE_ADDRESS_WRAP),
      m_addressV(PE_ADDRESS_WRAP), m_addressW(PE_ADDRESS_WRAP), m_mipBias(0.0f),
      m_maxAnisotropy(1), m_borderColour{0.0f, 0.0f, 0.0f, 0.0f}, m_hasVariant(false)
{
}

PSampler::~PSampler() = default;

const PElement* PSampler::getElement() const { return &s_element; }

bool PSampler::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

void PSampler::setFilter(int32_t filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    markDirty(c_dirtyCreate);
}

// The three axes count as one change, so a call marks the sampler at most once.
void PSampler::setAddressModes(int32_t u, int32_t v, int32_t w)
{
    if (u == m_addressU && v == m_addressV && w == m_addressW)
        return;
    m_addressU = u;
    m_addressV = v;
    m_addressW = w;
    markDirty(c_dirtyCreate);
}

void PSampler::setMipBias(float bias)
{
    if (bias == m_mipBias)
        return;
    m_mipBias = bias;
    markDirty(c_dirtyCreate);
}

void PSampler::setMaxAnisotropy(uint32_t anisotropy)
{
    if (anisotropy == m_maxAnisotropy)
        return;
    m_maxAnisotropy = anisotropy;
    markDirty(c_dirtyCreate);
}

// Null is ignored. The comparison is by bytes, so 0.0 against -0.0 counts as a change.
void PSampler::setBorderColour(const float colour[4])
{
    if (colour == nullptr || std::memcmp(colour, m_borderColour, sizeof(m_borderColour)) == 0)
        return;
    std::memcpy(m_borderColour, colour, sizeof(m_borderColour));
    markDirty(c_dirtyCreate);
}

// The clone must be a PSampler. Its fields go through the setters, so each difference marks the
// clone dirty for its own platform object; m_hasVariant is copied directly because it marks
// nothing.
PResult PSampler::cloneData(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PRenderDeviceBound::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<PSampler*>(clone);
    copy->setFilter(m_filter);
    copy->setAddressModes(m_addressU, m_addressV, m_addressW);
    copy->setMipBias(m_mipBias);
    copy->setMaxAnisotropy(m_maxAnisotropy);
    copy->setBorderColour(m_borderColour);
    copy->m_hasVariant = m_hasVariant;
    return PE_RESULT_NO_ERROR;
}

// ---- Default samplers -------------------------------------------------------

PDefaultSamplers::PDefaultSamplers()
    : m_samplers{}, m_variants{}, m_inShadowPass(nullptr), m_variantsEnabled(true), m_variantsSuppressed(false),
      m_variantMipBias(-1.0f)
{
    // The latest set constructed takes over the pointer from an earlier one.
    s_instance = this;
}

PDefaultSamplers::~PDefaultSamplers()
{
    // If set B was made after set A, destroying A must leave the pointer at B.
    if (s_instance == this)
        s_instance = nullptr;
}

PResult PDefaultSamplers::create(PSamplerDevice* device, uint32_t anisotropy)
{
    // The first slot stands for the whole set. It is filled in the first pass, so a create that
    // failed later on also blocks another call until destroySamplers empties the slots.
    if (m_samplers[0] != nullptr)
    {
        PError::setLastError("PDefaultSamplers::create: the default samplers exist already");
        return PE_RESULT_INVALID_ARGUMENT;
    }
    // Held until the function returns, so lookup and insertion of all the names happen under one
    // lock.
    PDatabaseWriteLock lock(PDatabase::getInternalDatabaseID());
    PDatabase* database = lock.getDatabase();
    if (database == nullptr)
    {
        PError::setLastError("PDefaultSamplers::create: the internal database cannot be locked");
        return PE_RESULT_UNKNOWN_ERROR;
    }
    for (uint32_t index = 0; index < c_count; ++index)
    {
        const DefaultSamplerRecord& record = c_defaults[index];
        PSampler* sampler = findOrMakeSampler(*database, record.m_name);
        if (sampler == nullptr)
        {
            PError::setLastError("PDefaultSamplers::create: sampler \"%s\" cannot be made", record.m_name);
            return PE_RESULT_OUT_OF_MEMORY;
        }
        configure(*sampler, record, anisotropy, 0.0f);
        refresh(device, *sampler);
        // Stored at once, so that destroySamplers finds this sampler even when a later one fails.
        m_samplers[index] = sampler;
        if (!record.m_variant)
            continue;
        char name[64];
        // The longest name that gets a variant has 26 characters; with the suffix and the
        // terminator it takes 31 of the 64 bytes.
        std::snprintf(name, sizeof(name), "%s%s", record.m_name, c_variantSuffix);
        PSampler* variant = findOrMakeSampler(*database, name);
        if (variant == nullptr)
        {
            PError::setLastError("PDefaultSamplers::create: sampler \"%s\" cannot be made", name);
            return PE_RESULT_OUT_OF_MEMORY;
        }
        // Differs from the main sampler only in the mip bias. A bias given to setVariantMipBias
        // before create is used here.
        configure(*variant, record, anisotropy, m_variantMipBias);
        refresh(device, *variant);
        m_variants[index] = variant;
    }
    // Set only after every sampler was made; until then get answers null for the opacity index in
    // the shadow pass.
    m_inShadowPass = m_samplers[c_inShadowPassIndex];
    return PE_RESULT_NO_ERROR;
}

// The shadow pass rule comes before the variant rule. So get(13, true) gives the plain sampler 22
// even with variants enabled, while get(13) gives the variant of 13 and get(5), which has none,
// gives sampler 5.
PSampler* PDefaultSamplers::get(uint32_t index, bool inShadowPass) const
{
    if (index >= c_count)
        return nullptr;
    if (inShadowPass && index == c_opacityIndex)
        return m_inShadowPass;
    if (m_variantsEnabled && !m_variantsSuppressed && m_variants[index] != nullptr)
        return m_variants[index];
    return m_samplers[index];
}

// Searches the table's names only, so a name with the variant suffix answers c_count. That value
// can go straight to get or nameOf, which answer null for it.
uint32_t PDefaultSamplers::indexOf(const char* name)
{
    if (name == nullptr)
        return c_count;
    for (uint32_t index = 0; index < c_count; ++index)
    {
        if (std::strcmp(c_defaults[index].m_name, name) == 0)
            return index;
    }
    return c_count;
}

const char* PDefaultSamplers::nameOf(uint32_t index) { return index < c_count ? c_defaults[index].m_name : nullptr; }

void PDefaultSamplers::setAnisotropy(PSamplerDevice* device, uint32_t value)
{
    for (uint32_t index = 0; index < c_count; ++index)
    {
        if (hasFixedAnisotropy(index))
            continue;
        // Slots are null before create and, in the second array, for rows without a variant.
        for (PSampler* sampler : {m_samplers[index], m_variants[index]})
        {
            // The filter is read from the sampler, not the table. With the table's filters,
            // indices 9, 10, 11 and 13 and their variants are changed; point and linear samplers
            // keep the value from creation.
            if (sampler == nullptr || sampler->getFilter() != PSampler::PE_FILTER_ANISOTROPIC)
                continue;
            sampler->setMaxAnisotropy(value);
            refresh(device, *sampler);
        }
    }
}

void PDefaultSamplers::setVariantMipBias(PSamplerDevice* device, float bias)
{
    if (bias == m_variantMipBias)
        return;
    // Stored before the loop, so it is kept for a later create even when no variants exist yet.
    m_variantMipBias = bias;
    for (PSampler* variant : m_variants)
    {
        if (variant == nullptr)
            continue;
        variant->setMipBias(bias);
        refresh(device, *variant);
    }
}

void PDefaultSamplers::destroySamplers()
{
    PDatabaseWriteLock lock(PDatabase::getInternalDatabaseID());
    // Variants are destroyed too: left behind they would stay in the
    // internal database and block the names of the next set.
    for (PSampler** array : {m_samplers, m_variants})
    {
        // Each array is seen through a pointer here, so its length comes from c_count and clearing
        // a slot changes the member itself.
        for (uint32_t index = 0; index < c_count; ++index)
        {
            if (array[index] == nullptr)
                continue;
            // The platform object is dropped while the sampler still exists; after the delete
            // nothing here could reach it.
            array[index]->releasePlatformData();
            delete array[index];
            // Emptying the slots lets create run again and makes a second destroySamplers find
            // nothing to delete.
            array[index] = nullptr;
        }
    }
    // This is a second pointer to sampler 22, which the loop has already destroyed, so it is
    // cleared and not deleted.
    m_inShadowPass = nullptr;
}

} // namespace PSSG
