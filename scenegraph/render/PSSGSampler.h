// PSSGSampler.h
// PSampler is a texture sampling state: filter, address modes, mip bias,
// anisotropy and border colour. Like a texture it is bound to the render
// device: its platform object (the device's sampler state) is made on first
// use and refreshed after each change. PDefaultSamplers is the renderer's
// fixed set of named samplers in the internal database, some with a second
// variant (suffix "_taa") that temporal anti-aliasing samples with.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;

class TV_EXPORT PSampler : public PRenderDeviceBound
{
public:
    enum PFilter : int32_t
    {
        PE_FILTER_POINT = 0,                // point minification, magnification and mip
        PE_FILTER_LINEAR = 1,               // linear for all three
        PE_FILTER_POINT_MIP_LINEAR = 2,     // point minification and magnification, linear mip
        PE_FILTER_LINEAR_MIP_POINT = 3,     // linear minification and magnification, point mip
        PE_FILTER_POINT_MIN_LINEAR_MAG = 4, // point minification, linear magnification and mip
        PE_FILTER_ANISOTROPIC = 5,
    };
    enum PAddressMode : int32_t
    {
        PE_ADDRESS_WRAP = 0,
        PE_ADDRESS_CLAMP = 1,
        PE_ADDRESS_BORDER = 2,
    };

    // Point filtering, wrap on every axis, bias 0, anisotropy 1, black border.
    PSampler(PDatabase* database, const char* name);
    ~PSampler() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Each setter marks the sampler changed (dirty flag 1, a new change
    // count) when the value differs, so the device refreshes its state.
    void setFilter(int32_t filter);
    void setAddressModes(int32_t u, int32_t v, int32_t w);
    void setMipBias(float bias);
    void setMaxAnisotropy(uint32_t anisotropy);
    void setBorderColour(const float colour[4]);
    void setHasVariant(bool hasVariant) { m_hasVariant = hasVariant; }

    int32_t getFilter() const { return m_filter; }
    int32_t getAddressU() const { return m_addressU; }
    int32_t getAddressV() const { return m_addressV; }
    int32_t getAddressW() const { return m_addressW; }
    float getMipBias() const { return m_mipBias; }
    uint32_t getMaxAnisotropy() const { return m_maxAnisotropy; }
    const float* getBorderColour() const { return m_borderColour; }
    bool hasVariant() const { return m_hasVariant; }

    // The device-bound part and the object base, then every sampling field.
    // Files hold nothing of a sampler's own: it loads and saves as a plain
    // device-bound object (its bind flags and the object base).
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // "SAMPLER" (parent "RENDERINTERFACEBOUND", no attributes).
    static PElement s_element;

private:
    int32_t m_filter;
    int32_t m_addressU;
    int32_t m_addressV;
    int32_t m_addressW;
    float m_mipBias;
    uint32_t m_maxAnisotropy;
    float m_borderColour[4];
    bool m_hasVariant;
};

// How a render device makes or refreshes a sampler's platform object: under
// the sampler's spin lock a missing object is made and the sampler marked
// fully changed; a change the device must follow updates the object. False
// when making or updating failed (the error is recorded).
class TV_EXPORT PSamplerDevice
{
public:
    virtual ~PSamplerDevice() = default;
    virtual bool refreshSampler(PSampler& sampler) = 0;
};

// The renderer's default samplers. One instance at a time is registered in
// a process-wide pointer while it exists.
class TV_EXPORT PDefaultSamplers
{
public:
    static constexpr uint32_t c_count = 23;
    // The sampler the shadow pass uses instead of the opacity sampler.
    static constexpr uint32_t c_opacityIndex = 13;
    static constexpr uint32_t c_inShadowPassIndex = 22;
    static constexpr const char* c_variantSuffix = "_taa";

    // Empty arrays, variants enabled and not suppressed, variant bias -1.
    PDefaultSamplers();
    // Clears the process-wide pointer when it is this object; the samplers
    // themselves belong to the internal database.
    ~PDefaultSamplers();
    PDefaultSamplers(const PDefaultSamplers&) = delete;
    PDefaultSamplers& operator=(const PDefaultSamplers&) = delete;

    // Makes the 23 samplers and their variants in the internal database
    // (under its write lock), each refreshed on device (null: no device
    // object yet). A name already taken in the internal database is reused
    // when it is a sampler. 0; 13 when a sampler cannot be made (what was
    // made stays and is destroyed with destroySamplers); 5 when called twice.
    PResult create(PSamplerDevice* device, uint32_t anisotropy);
    // Index 23 and beyond answer null; 13 in the shadow pass answers the
    // in-shadow-pass sampler; else the variant when variants are enabled,
    // not suppressed and the index has one; else the sampler of the index.
    PSampler* get(uint32_t index, bool inShadowPass = false) const;
    // The index of the sampler named exactly name; c_count when none (or null).
    static uint32_t indexOf(const char* name);
    // The name of index; null past the table.
    static const char* nameOf(uint32_t index);
    // Every anisotropic sampler (both arrays) but the fixed 4x and 16x ones
    // gets value and is refreshed.
    void setAnisotropy(PSamplerDevice* device, uint32_t value);
    // Nothing when bias is the current one; else every variant gets it and
    // is refreshed.
    void setVariantMipBias(PSamplerDevice* device, float bias);
    // Under the internal database's write lock, every sampler (and variant)
    // drops its platform object and leaves the database destroyed.
    void destroySamplers();

    bool areVariantsEnabled() const { return m_variantsEnabled; }
    void setVariantsEnabled(bool enabled) { m_variantsEnabled = enabled; }
    bool areVariantsSuppressed() const { return m_variantsSuppressed; }
    void setVariantsSuppressed(bool suppressed) { m_variantsSuppressed = suppressed; }
    float getVariantMipBias() const { return m_variantMipBias; }
    // The variant of index without the enable rules; null when it has none.
    PSampler* getVariant(uint32_t index) const { return index < c_count ? m_variants[index] : nullptr; }

    // The registered set, or null.
    static PDefaultSamplers* getInstance() { return s_instance; }

private:
    PSampler* m_samplers[c_count];
    PSampler* m_variants[c_count];
    PSampler* m_inShadowPass;
    bool m_variantsEnabled;
    bool m_variantsSuppressed;
    float m_variantMipBias;

    static inline PDefaultSamplers* s_instance = nullptr;
};

} // namespace PSSG
