// PSSGShaderPass.cpp
#include "scenegraph/shading/PSSGShaderPass.h"

#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <new>

namespace PSSG
{
namespace
{
// Named entries match on type, size and name; unnamed ones match only
// other unnamed ones of the same type.
bool namesMatch(const CommonCore::tvTag& a, const CommonCore::tvTag& b)
{
    // A tag with no text on one side only is a mismatch, so the comparison below sees two
    // non-empty tags.
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return a == b;
}

// Searches the group's list from the front and returns the first fit, so among duplicate
// definitions the lowest index wins. A null size leaves the size out of the match, which is how
// resources are looked up. The result is -1 when nothing fits.
int32_t findParameter(const PShaderGroupDefinitions& group, const CommonCore::tvTag& name, uint8_t type,
                      const uint16_t* size)
{
    for (uint32_t i = 0; i < group.m_parameterCount; ++i)
    {
        const PShaderParameterDefinition& candidate = group.m_parameters[i];
        if (candidate.getKind() != type || !namesMatch(candidate.getName(), name))
            continue;
        // A named candidate of another slot size is passed over and the search goes on, so the
        // group may hold one name in several sizes. Unnamed entries skip this test and match on
        // type alone.
        if (size != nullptr && !name.empty() && candidate.getSlotSize() != *size)
            continue;
        return int32_t(i);
    }
    return -1;
}

// Unlike unnamed parameters, an unnamed stream matches nothing, not even another unnamed one.
int32_t findStream(const PShaderGroupDefinitions& group, const PShaderStreamDefinition& stream)
{
    if (stream.m_name.empty())
        return -1;
    for (uint32_t i = 0; i < group.m_streamCount; ++i)
    {
        if (group.m_streams[i].isEqual(stream))
            return int32_t(i);
    }
    return -1;
}

// The table of a stage that does not exist; made on first use rather than
// during static initialisation.
const CommonCore::tvVector<int32_t>& noTable()
{
    static const CommonCore::tvVector<int32_t> s_noTable;
    return s_noTable;
}
} // namespace

// Both sides are masked before they are compared. With flag false, key 0x4 stays 0x4, but a pass
// mask of 0x404 contains bit 10 and is cut to 0x400 by the flagged mask, so that pass stays off.
// Key 0x400 selects it only with flag true, because the plain mask removes bit 10 from the key.
uint64_t selectPasses(const uint64_t* passMasks, uint32_t count, uint64_t key, bool flag)
{
    const uint64_t maskedKey = key & (flag ? c_passKeyMaskFlagged : c_passKeyMaskPlain);
    uint64_t enabled = 0;
    for (uint32_t i = 0; i < count && i < 64; ++i)
    {
        uint64_t passMask = passMasks[i];
        if ((passMask & c_passReducedBits) != 0)
            passMask &= c_passKeyMaskFlagged;
        if ((maskedKey & passMask) != 0)
            enabled |= uint64_t(1) << i;
    }
    return enabled;
}

// For near 0.5 and far 100 the four values are 0.5, 100, 50 and 99.5.
void makeDepthRangeConstants(float nearValue, float farValue, float out[4])
{
    out[0] = nearValue;
    out[1] = farValue;
    out[2] = nearValue * farValue;
    out[3] = farValue - nearValue;
}

// ---- PShaderPass -------------------------------------------------------------

uint32_t PShaderPass::countStageParameters(const PShaderGroupPass& pass, uint32_t stage)
{
    // A buffer used by two stages counts in full for both. A stage out of range gives 0.
    uint32_t count = 0;
    for (const PShaderConstantBufferDefinition& buffer : pass.m_constantBuffers)
    {
        if (stage < c_stageCount && buffer.m_usedBy[stage])
            count += buffer.m_parameters.size();
    }
    return count;
}

uint32_t PShaderPass::countResources(const PShaderGroupPass& pass)
{
    uint32_t count = 0;
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
        count += pass.m_resources[stage].size();
    return count;
}

const CommonCore::tvVector<int32_t>& PShaderPass::getStageTable(uint32_t stage) const
{
    // The caller gets a reference, so an invalid stage needs an empty table that outlives the
    // call.
    return stage < c_stageCount ? m_stageTables[stage] : noTable();
}

// Compares program addresses, not their contents. Without a group pass the recorded programs
// become null, which counts as a change if one was set before.
bool PShaderPass::recordPrograms()
{
    bool changed = false;
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        const PShaderProgram* program = m_groupPass != nullptr ? m_groupPass->getProgram(stage) : nullptr;
        // The |= does not stop at the first difference, so the remaining stages are still
        // recorded.
        changed |= program != m_programs[stage];
        m_programs[stage] = program;
    }
    return changed;
}

PResult PShaderPass::buildTables(const PShaderGroupDefinitions& group)
{
    // Tables built earlier stay as they are in this case.
    if (m_groupPass == nullptr)
        return PE_RESULT_NO_ERROR;
    const PShaderGroupPass& pass = *m_groupPass;

    m_streamTable.resize(pass.m_streams.size());
    for (uint32_t i = 0; i < pass.m_streams.size(); ++i)
        m_streamTable[i] = findStream(group, pass.m_streams[i]);

    // Resources carry no slot size: they match on type and name.
    m_resourceTable.resize(countResources(pass));
    // The index runs on across the stages: with 2 resources in stage 0 and 3 in stage 1, those of
    // stage 1 take entries 2 to 4.
    uint32_t entry = 0;
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        for (const PShaderResourceDefinition& resource : pass.m_resources[stage])
            m_resourceTable[entry++] = findParameter(group, resource.m_name, resource.m_type, nullptr);
    }

    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        CommonCore::tvVector<int32_t>& table = m_stageTables[stage];
        // The size comes from the same m_usedBy test as the loop below, so index ends exactly at
        // the table's end. Change the two together.
        table.resize(countStageParameters(pass, stage));
        uint32_t index = 0;
        for (const PShaderConstantBufferDefinition& buffer : pass.m_constantBuffers)
        {
            if (!buffer.m_usedBy[stage])
                continue;
            for (const PShaderParameterDefinition& parameter : buffer.m_parameters)
            {
                const uint16_t size = parameter.getSlotSize();
                table[index++] = findParameter(group, parameter.getName(), parameter.getKind(), &size);
            }
        }
    }
    return PE_RESULT_NO_ERROR;
}

// The group pass is not copied, so check() on the target measures the copied tables against the
// target's own group pass.
void PShaderPass::copy(PShaderPass& target) const
{
    if (&target == this)
        return;
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        target.m_programs[stage] = m_programs[stage];
        target.m_stageTables[stage] = m_stageTables[stage];
    }
    target.m_streamTable = m_streamTable;
    target.m_resourceTable = m_resourceTable;
}

// Only the counts are compared; names, types and sizes are not looked at again.
PResult PShaderPass::check() const
{
    if (m_groupPass == nullptr)
        return PE_RESULT_NO_ERROR;
    if (countResources(*m_groupPass) != m_resourceTable.size() || m_groupPass->m_streams.size() != m_streamTable.size())
        return PE_RESULT_INVALID_LINK;
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        if (countStageParameters(*m_groupPass, stage) != m_stageTables[stage].size())
            return PE_RESULT_INVALID_LINK;
    }
    return PE_RESULT_NO_ERROR;
}

// ---- PShaderGroupData ----------------------------------------------------------

PShaderGroupData::PShaderGroupData(PRenderInterface* owner, PRenderDeviceBound* group) : PPlatformData(owner, group) {}

PShaderGroupData::~PShaderGroupData()
{
    for (PShaderPass* pass : m_passes)
        delete pass;
    m_passes.clear();
}

PResult PShaderGroupData::update(const PShaderGroupPass* const* passes, uint32_t count,
                                 const PShaderGroupDefinitions& group)
{
    // Records are dropped from the end, so those that stay keep their index and their tables.
    while (m_passes.size() > count)
    {
        delete m_passes[m_passes.size() - 1];
        m_passes.resize(m_passes.size() - 1);
    }
    m_passes.reserve(count);
    while (m_passes.size() < count)
    {
        // A new record has no group pass yet, so the loop below sees it as new and builds its
        // tables.
        PShaderPass* pass = new (std::nothrow) PShaderPass();
        if (pass == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        m_passes.push_back(pass);
    }

    PResult result = PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < count; ++i)
    {
        PShaderPass& pass = *m_passes[i];
        // This must be read before setGroupPass overwrites the old pointer. A different group pass
        // may use the same programs, and recordPrograms alone would then miss that its streams and
        // parameters differ.
        const bool newPass = pass.getGroupPass() != passes[i];
        pass.setGroupPass(passes[i]);
        // Record first, so the tables always describe the recorded programs.
        const bool programsChanged = pass.recordPrograms();
        if (newPass || programsChanged)
        {
            const PResult built = pass.buildTables(group);
            // A failure does not end the loop: the later passes are still brought up to date and
            // the first error is kept.
            if (result == PE_RESULT_NO_ERROR)
                result = built;
        }
    }
    return result;
}

uint64_t PShaderGroupData::getEnabledPasses(uint64_t key, bool flag) const
{
    // The result has one bit for each pass, so passes from index 64 on are left out.
    const uint32_t count = m_passes.size() < 64 ? m_passes.size() : 64;
    uint64_t masks[64];
    for (uint32_t i = 0; i < count; ++i)
    {
        const PShaderGroupPass* pass = m_passes[i]->getGroupPass();
        // A record without a group pass gets mask 0, which shares no bit with a key and so is not
        // selected.
        masks[i] = pass != nullptr ? pass->m_passConfigMask : 0;
    }
    return selectPasses(masks, count, key, flag);
}

} // namespace PSSG
