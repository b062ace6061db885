// dliAnimTreeDesc.h
// The animation library's slots and its tree and blender descriptions. Tree
// and blender descriptions are polymorphic records: the element name of a
// record in the file picks its type (without regard to case), and
// getTypeRegistration gives the concrete type back, which leads to the
// scene-graph element that realises it. Records belong to the loaded library
// and are never freed one by one; their keep-fields constructors give a
// loaded record its virtual table and must not touch any field.
#pragma once

#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibPointerValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "engine/display/displayanim/library/danLibraryEnums.h"

#include <cstdint>

namespace Tarvel
{
// An animation slot: its position in the library's slots is its
// animation-type value.
struct dliSlotDesc
{
    CommonCore::tvLibTextKey m_id;

    static CommonCore::tvTypeRegistration& s_type();
};

// A per-body-part blending rule of a blender.
struct dliBodyPartBlenderDesc
{
    uint32_t m_mask;           // danEBodyPart bits (required)
    danEBlendMode m_blendMode; // OVERRIDE when absent
    bool m_include;            // true when absent
    float m_fadeInDuration;    // seconds, 0.1 when absent
    float m_fadeOutDuration;   // seconds, 0.1 when absent

    static CommonCore::tvTypeRegistration& s_type();
};

// Base of the blender descriptions (itself a usable "baseBlender").
class dliBaseBlenderDesc
{
public:
    dliBaseBlenderDesc() = default;
    explicit dliBaseBlenderDesc(CommonCore::tvKeepFieldsTag) {}
    virtual ~dliBaseBlenderDesc();
    // The record's concrete reflected type.
    virtual CommonCore::tvTypeRegistration* getTypeRegistration() const;

    uint32_t getBodyPartCount() const { return m_bodyParts.m_count; }
    const dliBodyPartBlenderDesc& getBodyPart(uint32_t index) const
    {
        return static_cast<const dliBodyPartBlenderDesc*>(m_bodyParts.m_data)[index];
    }

    static CommonCore::tvTypeRegistration& s_type();

    CommonCore::tvLibString m_slot;          // id of the slot the blender fills
    CommonCore::tvLibArrayValue m_bodyParts; // dliBodyPartBlenderDesc
};

// A blender that mixes animation sources ("animBlender").
class dliAnimBlenderDesc : public dliBaseBlenderDesc
{
public:
    dliAnimBlenderDesc() = default;
    explicit dliAnimBlenderDesc(CommonCore::tvKeepFieldsTag tag) : dliBaseBlenderDesc(tag) {}
    ~dliAnimBlenderDesc() override;
    CommonCore::tvTypeRegistration* getTypeRegistration() const override;

    static CommonCore::tvTypeRegistration& s_type();

    int32_t m_sourceCount;
};

// The blender that plays lip sync ("lipSyncBlender").
class dliLipSyncBlenderDesc : public dliBaseBlenderDesc
{
public:
    dliLipSyncBlenderDesc() = default;
    explicit dliLipSyncBlenderDesc(CommonCore::tvKeepFieldsTag tag) : dliBaseBlenderDesc(tag) {}
    ~dliLipSyncBlenderDesc() override;
    CommonCore::tvTypeRegistration* getTypeRegistration() const override;

    static CommonCore::tvTypeRegistration& s_type();
};

// Base of the animation-tree descriptions (itself a usable "animTree").
class dliAnimTreeDesc
{
public:
    dliAnimTreeDesc() = default;
    explicit dliAnimTreeDesc(CommonCore::tvKeepFieldsTag) {}
    virtual ~dliAnimTreeDesc();
    // The record's concrete reflected type.
    virtual CommonCore::tvTypeRegistration* getTypeRegistration() const;

    uint32_t getBlenderCount() const { return m_blenders.m_count; }
    // Never null in a loaded library.
    const dliBaseBlenderDesc* getBlender(uint32_t index) const
    {
        return static_cast<const dliBaseBlenderDesc*>(m_blenders.m_data[index]);
    }

    static CommonCore::tvTypeRegistration& s_type();

    CommonCore::tvLibTextKey m_id;
    CommonCore::tvLibPtrArrayValue m_blenders; // dliBaseBlenderDesc and derived, in order
};

// A simple animation tree ("simpleAnimTree").
class dliSimpleAnimTreeDesc : public dliAnimTreeDesc
{
public:
    dliSimpleAnimTreeDesc() = default;
    explicit dliSimpleAnimTreeDesc(CommonCore::tvKeepFieldsTag tag) : dliAnimTreeDesc(tag) {}
    ~dliSimpleAnimTreeDesc() override;
    CommonCore::tvTypeRegistration* getTypeRegistration() const override;

    static CommonCore::tvTypeRegistration& s_type();
};

// A body-part animation tree ("bodyPartTree").
class dliBodyPartDesc : public dliAnimTreeDesc
{
public:
    dliBodyPartDesc() = default;
    explicit dliBodyPartDesc(CommonCore::tvKeepFieldsTag tag) : dliAnimTreeDesc(tag) {}
    ~dliBodyPartDesc() override;
    CommonCore::tvTypeRegistration* getTypeRegistration() const override;

    static CommonCore::tvTypeRegistration& s_type();

    bool m_useLookAt;
    bool m_useMoveTrack;
    CommonCore::tvLibString m_moveTrackNickname; // "" when absent
};

} // namespace Tarvel
