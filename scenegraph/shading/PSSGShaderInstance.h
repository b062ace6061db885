// PSSGShaderInstance.h
// PShaderInstance binds a shader group to one set of parameter values: one
// slot per parameter definition of the group, held in the instance's
// parameter block. Binding shares the named global parameters into their
// slots and applies the instance's material; the group's layout version,
// recorded at binding, tells the instance when to bind again. Render
// instances draw with a shader instance and the back end turns its values
// into constant buffers and resource bindings.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvTag.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PMaterial;
class PParser;
class PShaderGroup;

class TV_EXPORT PShaderInstance : public PRenderDeviceBound, public PShaderParameterBlock
{
public:
    // Instances are many: one or more per drawn mesh.
    static constexpr int32_t c_poolGrowth = 100;

    PShaderInstance(PDatabase* database, const char* name);
    // Releases the links and every value.
    ~PShaderInstance() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Releases the user data, the group and material links and the links of
    // the values.
    void removeAllUserData() override;

    // ---- The group --------------------------------------------------------
    PShaderGroup* getShaderGroup() const { return m_group; }
    PMaterial* getMaterial() const { return m_material; }
    // Links group through handler (null: the link resolver) and binds. 23
    // when a group is linked already (nothing changes); the handler's result.
    PResult setShader(PShaderGroup* group, PLinkHandler* handler);
    // Replaces the group: 19 for null, 0 for the current group, 9 when
    // linking the new group fails.
    PResult changeShader(PShaderGroup* group, PLinkHandler* handler);
    // Sizes the slots for the group, shares the globals of the group's
    // parameters into their slots, applies the material and records the
    // group's layout version. Without a group the slots go. 13 when the
    // slots cannot be had.
    PResult bindGroup();
    // Binds again when the group's layout version moved since the last
    // binding: true then, else false.
    bool checkGroupVersion();
    uint32_t getBoundGroupVersion() const { return m_boundGroupVersion; }

    // Links material through handler (null: the link resolver) and applies
    // it when a group is linked. The handler's result.
    PResult setMaterial(PMaterial* material, PLinkHandler* handler);
    // Applies the linked material (if any) when a group is linked and
    // records the group's layout version.
    void applyMaterial();

    // ---- Parameters -----------------------------------------------------
    // The group's index of the parameter named name; -1 without a group or
    // when the group has none of that name.
    int32_t getParameterIndex(const CommonCore::tvTag& name) const;
    // The group's definition at index; null without a group or past the end.
    const PShaderParameterDefinition* getParameterDefinition(int32_t index) const;
    // True when the values changed since the last call, so that the device
    // constant buffers must be refilled; the change counter is then synced.
    // False without platform data (nothing to refill).
    bool syncParameters();
    // Copies every value of this instance into the parameter of the same
    // name in target's group. 21 without a group; 1 for a null target.
    PResult copyParametersTo(PShaderInstance* target, PLinkHandler* handler) const;
    // Copies, slot by slot, the values of source where both hold one. 21
    // without a group; 5 when source is bound to another group.
    PResult copyParametersFrom(const PShaderInstance* source, PLinkHandler* handler);

    uint64_t getUserMask() const { return m_userMask; }
    void setUserMask(uint64_t mask) { m_userMask = mask; }

    // ---- Files and copies -------------------------------------------------
    // Loading does not bind: the recorded version stays 0, so the next
    // checkGroupVersion binds. 6 for a missing attribute or counts that do
    // not fit; link and value errors otherwise.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Creates an instance named name in database, adds it and sets its
    // group through the link resolver. Null with *result (may be null)
    // set when that fails (13 when the new object is incomplete).
    static PShaderInstance* create(PShaderGroup* group, PDatabase* database, const char* name, PResult* result);
    static bool registerSerialization();

    // "SHADERINSTANCE": shaderGroup, shaderMaterial, parameterCount,
    // parameterSavedCount.
    static PElement s_element;
    static int32_t s_shaderGroupIndex;
    static int32_t s_shaderMaterialIndex;
    static int32_t s_parameterCountIndex;
    static int32_t s_parameterSavedCountIndex;

private:
    void releaseLinks();

    PShaderGroup* m_group = nullptr;
    PMaterial* m_material = nullptr;
    uint64_t m_userMask = ~uint64_t(0);
    std::atomic<uint32_t> m_syncedChangeCount{0}; // read and written by recording threads
    uint32_t m_boundGroupVersion = 0;
};

// Writes value into slot index of block as block's own value, never into a
// shared global: resource kinds through their link (made from owner through
// handler), the others as their 64 payload bytes.
TV_EXPORT PResult copyParameterValue(PShaderParameterBlock& block, int32_t index, const PShaderParameterValue& value,
                                     PObject* owner, PLinkHandler* handler);

} // namespace PSSG
