// PSSGLightNode.h
// PLightNode, the node that describes one light: kind, colour, intensity,
// reach, cone, the box of a directional light and its shadow settings. It is
// loaded, saved and cloned with its scene; a light leaves the light list of
// every root node above it when it is destroyed. Directional intensities in
// files are in thousands unless given unscaled as "intensity_0".
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class TV_EXPORT PLightNode : public PNode
{
public:
    enum ELightType : int32_t
    {
        c_point = 0,
        c_spot = 1,
        c_directionalCull = 2,
        c_directional = 3,
        c_ambient = 4,
        // Types below this load; the file tokens map onto 0..4.
        c_lightTypeCount = 5,
    };
    enum EShadowType : int32_t
    {
        c_shadowNone = 0,
        c_shadowPerspective = 1,
        c_shadowOrthogonal = 2,
    };
    // Largest float: the distance of an empty selectNearest slot.
    static constexpr float c_noDistance = 3.4028235e38f;

    PLightNode(PDatabase* database, const char* name);
    // Leaves the light list of every root node above it, then the node.
    ~PLightNode() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // The reflected type "PLightNode" (parent "PNode"): its fixed identifier
    // and class record.
    static constexpr uint32_t c_reflectedTypeId = 0x3831F318u;
    static const CommonCore::tvReflectedTypeInfo& s_getReflectedTypeInfo();
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override;

    // Reads the light's attributes, then the node. 6 for a missing or
    // unknown "type" or a missing "color", 3 for an unknown "shadowType";
    // node errors are passed on.
    PResult load(PParser& parser) override;
    // Writes the light's attributes (types as tokens, the intensity
    // unscaled as "intensity_0"), then the node.
    PResult save(PParser& parser) override;
    // The node's copying, then every stored setting of the light; the
    // visibility time stamp and the occluded flag are run-time state and
    // keep the copy's values.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Stores the intensity; engine lights also keep what drives them in
    // step.
    virtual void setIntensity(float intensity) { m_intensity = intensity; }
    // Recomputes the node's bounding box from the light's settings; the base
    // leaves the box as it is and answers false.
    virtual bool updateBoundingBox() { return false; }

    // The light's extent in its own space: a cube of the attenuation radius
    // for a point light, the cone's box for a spot, the directional box;
    // zero for any other type.
    void getLocalBounds(float minimum[3], float maximum[3]) const;
    // Picks up to count lights nearest to point (by the translation of
    // their global matrices) from n candidates into chosen (count slots,
    // nearest first) with their squared distances; unused slots are null
    // with c_noDistance. When count >= n the candidates are copied in their
    // order (their distances are not computed).
    static void selectNearest(const float point[3], uint32_t count, uint32_t n, PLightNode* const* candidates,
                              PLightNode** chosen, float* distances);

    // The file tokens: "point", "spot", "directionalCull", "directional",
    // "ambient", and "volume", "ibl", "sblob" which read as ambient; an
    // unknown token reads as c_lightTypeCount.
    static const CommonCore::tvEnumDesc<int32_t> s_lightTypeTokens[];
    // "none", "perspective", "orthogonal"; an unknown token reads as -1.
    static const CommonCore::tvEnumDesc<int32_t> s_shadowTypeTokens[];

    // ---- Settings (the names the tools show) ------------------------------
    float m_color[4];
    float m_intensity;
    float m_attenuation;
    int32_t m_type;         // ELightType
    float m_innerConeAngle; // degrees
    float m_outerConeAngle; // degrees
    float m_radius;
    float m_length;
    float m_angle;
    // The box of a directional light.
    float m_top;
    float m_bottom;
    float m_left;
    float m_right;
    float m_shadowNearPlane;
    float m_shadowFarPlane;
    float m_shadowDistanceBias;
    float m_shadowBlur;
    uint32_t m_minAllowedSplit;
    uint32_t m_nightDayChannel;
    int32_t m_shadowType; // EShadowType
    float m_influenceModifier;
    bool m_isCascaded;
    bool m_isDisabledByQualitySettings;
    bool m_isExcludedFromLightVolume;
    bool m_isBakedInLightVolume;
    // Run-time, not stored: a shadow camera placed by the renderer (a
    // cascade, a cube face) instead of the light's world matrix.
    bool m_hasCustomShadowMatrix;
    PMatrix4 m_customShadowMatrix;
    uint64_t m_timeStampVisibility; // run-time: last frame seen
    void* m_renderData;             // run-time, not stored
    uint16_t m_renderFlags;         // run-time, not stored
    bool m_isOccluded;              // run-time: set by the visibility tests
    // Run-time: the pass stamp of the last light collection that took the
    // light (a light listed in several collections is taken once), and
    // whether that collection found it after at least one frame unseen.
    uint64_t m_collectStamp = 0;
    bool m_newlyVisible = false;
    // Run-time: the colour (red, green, blue, alpha; 0 to 255) in which the
    // debug drawing shows the light.
    uint8_t m_debugColour[4] = {255, 255, 255, 255};

    // Element "LIGHTNODE" (parent "NODE") and its attribute indices, in file
    // order.
    static PElement s_element;
    static constexpr int32_t c_attributeCount = 27;
    static int32_t s_attributeIndices[c_attributeCount];
};

} // namespace PSSG
