// PSSGShaderPass.h
// How the passes of a shader group meet the group's shared definitions, and
// which passes run. A pass's programs number their constant-buffer
// parameters, resources and streams themselves, while the group keeps one
// list of parameter definitions and one of stream definitions for all its
// passes: every pass keeps translation tables from its own indices to the
// group's, rebuilt whenever one of its stage programs changes. The group's
// device data holds one such pass per group pass and decides, from a render
// key, which of them draw.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"

#include <cstdint>

namespace PSSG
{
class PDX11CommandList;
class PRenderDeviceBound;
class PRenderInterface;
class PShaderParameterDefinition;
class PShaderProgram;
class PShaderStreamDefinition;

// The definitions a shader group shares among its passes.
struct PShaderGroupDefinitions
{
    const PShaderParameterDefinition* m_parameters = nullptr;
    uint32_t m_parameterCount = 0;
    const PShaderStreamDefinition* m_streams = nullptr;
    uint32_t m_streamCount = 0;
};

// Render-key masks of pass selection. Some key bits mean one thing for the
// flagged kind of drawing and another otherwise, so each kind keeps only its
// own; passes that use bits 10, 32, 46 or 49 are read with the flagged mask.
constexpr uint64_t c_passKeyMaskFlagged = 0xFFFEFFFFFFD5FFF3ull;
constexpr uint64_t c_passKeyMaskPlain = 0xFFFDFFFEFFFFFBFFull;
constexpr uint64_t c_passReducedBits = (1ull << 10) | (1ull << 32) | (1ull << 46) | (1ull << 49);

// Bit i is set when pass i, of configuration mask passMasks[i], draws for
// key: the two share a bit (see the masks above). Only the first 64 passes
// can be selected.
TV_EXPORT uint64_t selectPasses(const uint64_t* passMasks, uint32_t count, uint64_t key, bool flag);

// The four depth-range constants of a view: (near, far, near x far, far - near).
TV_EXPORT void makeDepthRangeConstants(float nearValue, float farValue, float out[4]);

class TV_EXPORT PShaderPass
{
public:
    static constexpr uint32_t c_stageCount = PShaderGroupPass::c_stageCount;

    PShaderPass() = default;
    virtual ~PShaderPass() = default;
    PShaderPass(const PShaderPass&) = delete;
    PShaderPass& operator=(const PShaderPass&) = delete;

    const PShaderGroupPass* getGroupPass() const { return m_groupPass; }
    void setGroupPass(const PShaderGroupPass* pass) { m_groupPass = pass; }

    // True when one of the group pass's stage programs differs from the
    // recorded ones; the new ones are recorded.
    bool recordPrograms();
    // Rebuilds every table against the group's definitions; nothing without
    // a group pass. 0.
    PResult buildTables(const PShaderGroupDefinitions& group);
    // The stage programs and every table into target.
    void copy(PShaderPass& target) const;
    // 22 when the group pass's definitions no longer fit the tables (a
    // stream, resource or constant-buffer parameter was added or removed
    // since they were built); else 0, also without a group pass.
    PResult check() const;

    const PShaderProgram* getProgram(uint32_t stage) const
    {
        return stage < c_stageCount ? m_programs[stage] : nullptr;
    }
    // Group index per pass stream / per resource (stage order) / per
    // constant-buffer parameter of a stage; -1 where the group has none.
    const CommonCore::tvVector<int32_t>& getStreamTable() const { return m_streamTable; }
    const CommonCore::tvVector<int32_t>& getResourceTable() const { return m_resourceTable; }
    const CommonCore::tvVector<int32_t>& getStageTable(uint32_t stage) const;

    // The constant-buffer parameters a stage's program reads: those of the
    // pass's constant-buffer definitions used by the stage, in order.
    static uint32_t countStageParameters(const PShaderGroupPass& pass, uint32_t stage);
    static uint32_t countResources(const PShaderGroupPass& pass);

private:
    const PShaderGroupPass* m_groupPass = nullptr;
    const PShaderProgram* m_programs[c_stageCount] = {};
    CommonCore::tvVector<int32_t> m_streamTable;
    CommonCore::tvVector<int32_t> m_stageTables[c_stageCount];
    CommonCore::tvVector<int32_t> m_resourceTable;
};

// The device data of a shader group: one pass record per group pass, in
// pass order.
class TV_EXPORT PShaderGroupData : public PPlatformData
{
public:
    PShaderGroupData(PRenderInterface* owner, PRenderDeviceBound* group);
    ~PShaderGroupData() override;

    // Follows the group's passes: records one pass per group pass and
    // rebuilds the tables of each whose programs (or group pass) changed.
    // The first error of a rebuild.
    PResult update(const PShaderGroupPass* const* passes, uint32_t count, const PShaderGroupDefinitions& group);

    uint32_t getPassCount() const { return m_passes.size(); }
    PShaderPass* getPass(uint32_t index) const { return index < m_passes.size() ? m_passes[index] : nullptr; }

    // The passes that draw for key (bit i for pass i).
    uint64_t getEnabledPasses(uint64_t key, bool flag) const;
    bool isPassEnabled(uint64_t key, uint32_t index, bool flag) const
    {
        return index < 64 && ((getEnabledPasses(key, flag) >> index) & 1u) != 0;
    }
    // Binds pass index's shaders and state on list. False when the pass has
    // no program object on the device yet. Defined with the back end
    // (dx11/PSSGDX11Draw.cpp).
    bool bindPass(PDX11CommandList& list, uint32_t index) const;

private:
    CommonCore::tvVector<PShaderPass*> m_passes; // owned
};

} // namespace PSSG
