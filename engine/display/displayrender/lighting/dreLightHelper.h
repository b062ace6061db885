// dreLightHelper.h
// The light helper: the component of an entity whose graphic model stands
// for light in the world (a lamp shade, a lit window, a fake light cone).
// Four keyed colours, intensities and alphas are blended by one of the
// level's light-helper channel values; the render manager hands every
// helper of the level its channel's value once a frame. Entities named
// "hpr_light_..." get one on request. Main thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvStaticArray.h"
#include "engine/world/worldactor/wacComponent.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
}

namespace PSSG
{
class PParser;
}

namespace Tarvel
{
class TV_EXPORT dreLightHelper : public wacComponent
{
public:
    // The component kind the gameplay library knows it by.
    static constexpr int32_t c_kind = 29;
    static constexpr uint32_t c_keyCount = 4;
    // The reflected type "dreLightHelper" (parent "wacComponent").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("dreLightHelper");
    // The shader file whose groups draw light helpers.
    static constexpr const char* c_shaderFile = "unl_light_helper.pgz";
    // The entity names that ask for a light helper.
    static constexpr const char* c_entityPrefix = "hpr_light_";

    explicit dreLightHelper(PSSG::PDatabase* database = nullptr, const char* name = nullptr)
        : wacComponent(database, name)
    {
    }

    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // The object's clone data, then the 17 values.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // What a channel value gives: the two keys around it (wrapping from the
    // last key to the first), intensity and alpha blended linearly, the
    // colour in linear light (gamma 2.2).
    struct Blend
    {
        float m_colour[3] = {};
        float m_intensity = 0.0f;
        float m_alpha = 1.0f;
    };
    Blend blend(float channelValue) const;

    // Drives the helper with its channel's value; force drives one that is
    // not enabled for the player (the editor's light-helper display). When
    // its entity's root is a graphic model, the model's instances of the
    // light-helper shader ("unl_light_helper.pgz") take the blend's colour
    // (red, green and blue), intensity and alpha, each when the shader has
    // it. True when it was driven; the blend it was driven with is kept for
    // the debug views.
    bool apply(float channelValue, bool force);
    const Blend& getLastBlend() const { return m_lastBlend; }
    // The channel value of the last apply, or below 0 when never driven.
    float getLastChannelValue() const { return m_lastChannelValue; }

    // The two cube-map and probe-volume flags are required (6 without
    // them); a missing colour keeps its value, a missing intensity is 0 and
    // a missing alpha 1. Then the object's own attributes.
    PSSG::PResult load(PSSG::PParser& parser);
    // The 17 attributes (stopping at the first failure of the flags, layer
    // and channel), then the object's own.
    PSSG::PResult save(PSSG::PParser& parser);
    // Its load and save join the serialization table; false when full.
    static bool s_registerSerialization();

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // An entity whose name starts with "hpr_light_" gets one more light
    // helper, named "LightHelper" made unique in its database, on every
    // call: whether it has one already is not checked. The new helper, or
    // null (no entity, another name, no helper made).
    static dreLightHelper* s_addLightHelperComponentIfNecessary(wacEntity* entity);

    // Element "LIGHTHELPER" (parent "COMPONENT"); part of the engine's
    // element-type list with its editor description (17 properties).
    static PSSG::PElement s_element;
    static void s_registerElementType();
    // "dreLightHelper": the flags, layer and channel, and the three key
    // arrays.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);

    bool m_enableForCubeMaps = false;
    bool m_enableForLightProbeVolumes = true;
    bool m_enableForPlayer = false;
    uint32_t m_lightHelperLayer = 0;
    // The index of the level's light-helper value that drives the helper.
    uint32_t m_lightHelperChannel = 0;
    CommonCore::tvStaticArray<float, c_keyCount> m_intensities = {};
    CommonCore::tvStaticArray<float, c_keyCount> m_alphas = {1.0f, 1.0f, 1.0f, 1.0f};
    // Red, green, blue and a fourth value that files leave at 0.
    CommonCore::tvStaticArray<CommonCore::tvStaticArray<float, 4>, c_keyCount> m_colours = {};

private:
    Blend m_lastBlend;
    float m_lastChannelValue = -1.0f;
};

} // namespace Tarvel
