// dreRenderedMeshList.cpp
#include "engine/display/displayrender/draw/dreRenderedMeshList.h"

#include "engine/display/displayrender/draw/dreStatisticsReport.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/model/dnoGraphicModelSummaryInfo.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/world/worldcore/wcoSpreadsheetReportFile.h"
#include "engine/world/worldcore/wcoSpreadsheetWriter.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cfloat>
#include <cstring>

namespace Tarvel
{
using CommonCore::tvString;
using CommonCore::tvVector;

namespace
{
// The worksheets after "Total", one per recorded statistics pass.
constexpr const char* c_passNames[DRE_STATS_RECORDED_COUNT] = {
    "GBuffer", "Shadow", "Fwd Opaque Lit", "Fwd Opaque Unlit", "Fwd Alpha Lit", "Fwd Alpha Unlit", "Alpha LDR"};
// Column titles, in the order in which writeSheet writes the cells of a row.
constexpr const char* c_headers[] = {
    "FileName",          "LOD",       "Inst. Count",       "Draw Calls by Mesh", "Draw Calls",
    "Triangles by Mesh", "Triangles", "Scale Mean/Min/Max"};
// Render nodes of the undergrowth's pool carry this in their names.
constexpr const char* c_undergrowthNodeName = "terrainUndergrowthProvide";
// Owner chains are short; a longer one is a cycle in damaged data.
constexpr uint32_t c_maxOwnerDepth = 64;

// A null text counts as empty, so two names that differ only in that way still match, and strcmp
// gets two valid strings.
bool sameText(const tvString& a, const tvString& b)
{
    const char* x = a.c_str() != nullptr ? a.c_str() : "";
    const char* y = b.c_str() != nullptr ? b.c_str() : "";
    return std::strcmp(x, y) == 0;
}

// Gives an empty string for a null object or a null name, so callers can assign or append the
// result without a check.
const char* nameOf(const PSSG::PObject* object)
{
    const char* name = object != nullptr ? object->getName() : nullptr;
    return name != nullptr ? name : "";
}

// True when object is owner or lies below it through its owners.
bool isOwnedBy(const PSSG::PObject* object, const PSSG::PObject* owner)
{
    // The object itself is tested first, then up to 63 owners above it. A null object, as from a
    // draw without a data source, gives false.
    for (uint32_t depth = 0; object != nullptr && depth < c_maxOwnerDepth; ++depth)
    {
        if (object == owner)
            return true;
        object = object->getOwnerObject();
    }
    return false;
}

// The primitives one copy of instance draws: its index source's when it has
// one, else its elements taken as a triangle list.
uint32_t primitivesOf(const PSSG::PRenderInstance& instance, const PSSG::PRenderDataSource* source)
{
    const PSSG::PRenderIndexSource* indices = source != nullptr ? source->getIndexSource() : nullptr;
    // An index source with no indices is treated like a missing one, and the draw info of the
    // instance is asked instead.
    if (indices != nullptr && indices->getCount() != 0)
        return dnoGraphicModelSummaryInfo::s_primitiveCount(indices->getPrimitive(), indices->getCount());
    PSSG::PRenderIndexSource* drawIndices = nullptr;
    uint32_t primitive = 0;
    uint32_t count = 0;
    if (!instance.getDrawInfo(&drawIndices, &primitive, &count))
        return 0;
    if (drawIndices != nullptr && drawIndices->getCount() != 0)
        return dnoGraphicModelSummaryInfo::s_primitiveCount(drawIndices->getPrimitive(), drawIndices->getCount());
    // 36 elements without indices give 12 triangles; one or two left over are dropped by the
    // division.
    return count / 3;
}

// The shadow form of a level: shadow-only nodes drawn in the shadow pass.
int32_t shadowLod(int32_t pass, const PSSG::PNode& renderNode, int32_t lod)
{
    if (pass != DRE_STATS_SHADOW || (renderNode.getNodeMask() & PSSG::PLODRenderNode::c_maskShadowOnly) == 0)
        return lod;
    // Level 2 becomes -2. Level 0, "no level", has no negative of its own and becomes -1, the same
    // slot as the shadow form of level 1.
    return lod != 0 ? -lod : -1;
}

// Folds a draw into an existing record when node and level agree but the source differs, so the
// parts of one model count as one instance with several draws. For one node, sources A and then B
// give one record with 2 draws; a second A starts a new record. A fold keeps the first source and
// does not raise m_instanceCount.
void addInstance(tvVector<dreMeshDrawCallStats::TMeshInstance>& instances,
                 const dreMeshDrawCallStats::TMeshInstance& added)
{
    for (dreMeshDrawCallStats::TMeshInstance& instance : instances)
        if (instance.m_node == added.m_node && instance.m_lod == added.m_lod && instance.m_source != added.m_source)
        {
            instance.m_draws += added.m_draws;
            instance.m_triangles += added.m_triangles;
            return;
        }
    instances.push_back(added);
}

// What one row shows of an entry over the passes [first, end).
struct RowValues
{
    int32_t m_instanceCount = 0;
    // The most draws held by a single instance record, shown as "Draw Calls by Mesh".
    int32_t m_largestDraws = 0;
    uint32_t m_drawCalls = 0;
    uint32_t m_triangles = 0;
    float m_scaleMean = 0.0f;
    // Starts at the largest float so that the first instance lowers it. It keeps that value when
    // there are no instances.
    float m_scaleMin = FLT_MAX;
    float m_scaleMax = 0.0f;
};

float meanOf3(const PSSG::PVector4& v) { return (v.x + v.y + v.z) / 3.0f; }

// Adds up the passes without matching nodes between them: a node drawn in two passes has a record
// in each and counts as two instances in a row that covers both.
RowValues rowValues(const dreMeshDrawCallStats& entry, uint32_t first, uint32_t end)
{
    RowValues row;
    float scaleSum = 0.0f;
    for (uint32_t pass = first; pass < end; ++pass)
    {
        row.m_drawCalls += entry.m_drawCalls[pass];
        row.m_triangles += entry.m_triangles[pass];
        for (const dreMeshDrawCallStats::TMeshInstance& instance : entry.m_instances[pass])
        {
            row.m_instanceCount += instance.m_instanceCount;
            if (instance.m_draws > row.m_largestDraws)
                row.m_largestDraws = instance.m_draws;
            // Weights each record by its number of copies. Records of 3 copies at scale 2 and 1
            // copy at scale 4 give (6 + 4) / 4 = 2.5, while the minimum and maximum below ignore
            // the weights.
            scaleSum += meanOf3(instance.m_scaleSum) * float(instance.m_instanceCount);
            const float low = meanOf3(instance.m_scaleMin);
            const float high = meanOf3(instance.m_scaleMax);
            if (low < row.m_scaleMin)
                row.m_scaleMin = low;
            if (high > row.m_scaleMax)
                row.m_scaleMax = high;
        }
    }
    row.m_scaleMean = row.m_instanceCount != 0 ? scaleSum / float(row.m_instanceCount) : 0.0f;
    return row;
}

// Turns the stored level back into a zero-based one: 1 is written as the number 0, -1 as "S0" and
// -3 as "S2". Level 0 is written as "X".
void writeLodCell(wcoSpreadsheetWriter& writer, int32_t lod)
{
    if (lod > 0)
    {
        writer.writeIntCell(lod - 1, nullptr);
        return;
    }
    char text[16];
    if (lod < 0)
        CommonCore::tvSnprintf(text, sizeof(text), "S%d", -lod - 1);
    else
        CommonCore::tvSnprintf(text, sizeof(text), "X");
    writer.writeTextCell(text, nullptr);
}

void writeSheet(wcoSpreadsheetWriter& writer, const char* sheetName, uint32_t first, uint32_t end,
                const tvVector<dreMeshDrawCallStats>& statistics)
{
    static const float c_widths[] = {350.0f, 75.0f, 75.0f, 100.0f, 100.0f, 100.0f, 100.0f, 120.0f};
    static const char* const c_columnStyles[] = {nullptr,           "styleLod",        "styleNumberResult",
                                                 "styleSizeResult", "styleSizeResult", "styleSizeResult",
                                                 "styleSizeResult", "styleLod"};
    // The count 8 has to equal the length of c_widths, c_columnStyles and c_headers. A new column
    // needs an entry in each of them, a cell in the row loop and one in the total row.
    dreBeginReportSheet(writer, sheetName, c_widths, c_columnStyles, 8);
    dreWriteReportHeader(writer, c_headers, nullptr, 8);

    uint64_t instanceTotal = 0;
    uint64_t drawTotal = 0;
    uint64_t triangleTotal = 0;
    for (const dreMeshDrawCallStats& entry : statistics)
    {
        const RowValues row = rowValues(entry, first, end);
        // recordDraw makes entries for all levels of a mesh at once, so many may never have been
        // drawn. Those are left out here, as are entries that were not drawn in the passes of this
        // sheet.
        if (row.m_drawCalls == 0)
            continue;
        instanceTotal += uint64_t(row.m_instanceCount);
        drawTotal += row.m_drawCalls;
        triangleTotal += row.m_triangles;
        wcoSsRow line;
        writer.startElement(line);
        writer.writeTextCell(entry.m_name.c_str() != nullptr ? entry.m_name.c_str() : "", nullptr);
        writeLodCell(writer, entry.m_lod);
        writer.writeIntCell(row.m_instanceCount, nullptr);
        writer.writeIntCell(row.m_largestDraws, nullptr);
        writer.writeUnsignedCell(row.m_drawCalls, nullptr);
        // An average over the instances, rounded down: 1000 triangles over 3 instances give 333.
        // The divisor is at least 1.
        const uint32_t perMesh = row.m_triangles / uint32_t(row.m_instanceCount > 1 ? row.m_instanceCount : 1);
        writer.writeUnsignedCell(perMesh, nullptr);
        writer.writeUnsignedCell(row.m_triangles, nullptr);
        char scale[128];
        CommonCore::tvSnprintf(scale, sizeof(scale), "%.2f / %.2f / %.2f", double(row.m_scaleMean),
                               double(row.m_scaleMin), double(row.m_scaleMax));
        writer.writeTextCell(scale, nullptr);
        (void)writer.endElement();
    }

    dreBeginReportTotalRow(writer);
    writer.writeTextCell("", nullptr);
    // Totals beyond 32 bits are capped rather than wrapped.
    auto capped = [](uint64_t value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value); };
    writer.writeUnsignedCell(capped(instanceTotal), "styleTotalResult");
    // Figures per mesh and scales do not add up across rows, so their columns get a dash in the
    // total row.
    writer.writeTextCell("-", "styleTotalResult");
    writer.writeUnsignedCell(capped(drawTotal), "styleTotalResult");
    writer.writeTextCell("-", "styleTotalResult");
    writer.writeUnsignedCell(capped(triangleTotal), "styleTotalResult");
    writer.writeTextCell("-", "styleTotalResult");
    (void)writer.endElement();
    dreWriteReportSheetEnd(writer, "R1C1:R1C7");
}
} // namespace

// ---- dreMeshDrawCallStats -----------------------------------------------------------------

tvString dreMeshDrawCallStats::s_stripExtension(const char* name)
{
    tvString out;
    if (name == nullptr)
        return tvString("");
    // Only the last extension is cut: "tree.high.mesh" gives "tree.high". A name whose only dot is
    // its first character stays whole instead of becoming empty.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || dot == name)
        out = name;
    else
        out = tvString(name, uint32_t(dot - name));
    return out;
}

// ---- dreRenderedMeshList ------------------------------------------------------------------

void dreRenderedMeshList::reset()
{
    m_statistics.clear();
    m_currentPass = DRE_STATS_BETWEEN;
}

// Files one draw under the current pass. It climbs from the render node to the nearest model,
// light, patch or terrain, notes the detail level on the way, and passes the name, the level and
// the node it found to recordDraw. Draws outside the recorded passes or without a render node are
// ignored.
void dreRenderedMeshList::onDraw(const PSSG::PRenderInstance* instance, uint32_t instances)
{
    const int32_t pass = m_currentPass;
    if (instance == nullptr || pass < 0 || pass >= DRE_STATS_RECORDED_COUNT)
        return;
    const PSSG::PNode* renderNode = instance->getRenderNode();
    if (renderNode == nullptr)
        return;
    // Only stream instances offer a data source. For other kinds source and owner stay null, and
    // primitivesOf falls back to the draw info.
    const auto* streams = dynamic_cast<const PSSG::PRenderStreamInstance*>(instance);
    const PSSG::PRenderDataSource* source = streams != nullptr ? streams->getSource(0) : nullptr;
    // The owner identifies the mesh, so sources under one owner share an entry. A source without
    // an owner stands for itself.
    const PSSG::PObject* owner =
        source != nullptr && source->getOwnerObject() != nullptr ? source->getOwnerObject() : source;

    int32_t lod = 0;
    int32_t lodCount = 1;
    const PSSG::PNode* matched = nullptr;
    tvString name;
    for (const PSSG::PNode* node = renderNode; node != nullptr; node = node->getParent())
    {
        if (node->isTypeOf(&dnoGraphicModel::s_element))
        {
            const auto* model = static_cast<const dnoGraphicModel*>(node);
            name = model->getResources().getBaseMesh();
            // The level is settled only here, because the level nodes lie between the render node
            // and the model and were met on earlier turns of the loop.
            lod = shadowLod(pass, *renderNode, lod);
            matched = node;
            break;
        }
        if (node->isTypeOf(&dnoLight::s_element) || node->isTypeOf(&dnoPatch::s_element))
        {
            name = nameOf(node);
            matched = node;
            break;
        }
        if (node->isTypeOf(&dnoTerrain::s_element))
        {
            // Geometry the terrain owns is listed under the terrain's own name. Other meshes drawn
            // below a terrain are listed as undergrowth or trees, followed by the name of their
            // owner.
            if (isOwnedBy(source, node))
            {
                name = nameOf(node);
            }
            else
            {
                lod = shadowLod(pass, *renderNode, lod);
                name = "Terrain_";
                const char* nodeName = renderNode->getName();
                name += nodeName != nullptr && std::strstr(nodeName, c_undergrowthNodeName) != nullptr ? "Undergrowth/"
                                                                                                       : "Trees/";
                // An owner named "oak.mesh" gives "Terrain_Trees/oak.mesh", which recordDraw
                // shortens to "Terrain_Trees/oak".
                name += nameOf(owner);
            }
            matched = node;
            break;
        }
        if (node->isTypeOf(&PSSG::PLODRenderNode::s_element))
        {
            // The levels of a model of n levels are 1 to n here (0 is "no
            // level"), their shadow forms -1 to -n.
            const auto* lodNode = static_cast<const PSSG::PLODRenderNode*>(node);
            // The climb goes on after a level node, so where several are nested the outermost one
            // below the match decides both level and count.
            lod = int32_t(lodNode->getCurrentLevel()) + 1;
            lodCount = int32_t(lodNode->getLevelCount());
            if (lodCount < 1)
                lodCount = 1;
        }
    }
    if (matched == nullptr)
    {
        // Without a known ancestor the draw is listed under its mesh owner's name, and the render
        // node itself stands for the instance.
        name = nameOf(owner);
        matched = renderNode;
    }
    recordDraw(pass, instances, lod, lodCount, name.c_str(), matched, source, primitivesOf(*instance, source));
}

// Adds one draw to the entry that matches owner, level and shortened name. The first draw of a
// mesh creates entries for all of its levels side by side, which keeps them together in the
// report, since the sheets list entries in stored order.
void dreRenderedMeshList::recordDraw(int32_t pass, uint32_t instances, int32_t lod, int32_t lodCount, const char* name,
                                     const PSSG::PNode* node, const PSSG::PRenderDataSource* source, uint32_t triangles)
{
    if (pass < 0 || pass >= DRE_STATS_COUNTER_COUNT)
        return;
    if (lodCount < 1)
        lodCount = 1;
    // A hidden level (one past the last) or a damaged count still lands in
    // an entry of the model.
    if (lod > lodCount)
        lod = lodCount;
    if (lod < -lodCount)
        lod = -lodCount;
    const PSSG::PObject* owner =
        source != nullptr && source->getOwnerObject() != nullptr ? source->getOwnerObject() : source;
    m_scratch.m_name = dreMeshDrawCallStats::s_stripExtension(name);
    dreMeshDrawCallStats* entry = nullptr;
    for (dreMeshDrawCallStats& candidate : m_statistics)
        if (candidate.m_meshId == owner && candidate.m_lod == lod && sameText(candidate.m_name, m_scratch.m_name))
        {
            entry = &candidate;
            break;
        }
    if (entry == nullptr)
    {
        const uint32_t first = m_statistics.size();
        // With lodCount 3 this adds 7 entries for levels -3 to 3, and level -2 lands at first + 1.
        // The clamping above keeps that index inside the block. Pointers into the list are taken
        // only after the resize, which may move its storage.
        m_statistics.resize(first + uint32_t(2 * lodCount + 1));
        for (int32_t level = -lodCount; level <= lodCount; ++level)
        {
            dreMeshDrawCallStats& added = m_statistics[first + uint32_t(level + lodCount)];
            added.m_meshId = owner;
            added.m_name = m_scratch.m_name;
            added.m_lod = level;
        }
        entry = &m_statistics[first + uint32_t(lod + lodCount)];
    }
    // A count of 0 is taken as one copy. A draw of 5 copies of a mesh with 12 triangles adds 1
    // draw call and 60 triangles to the entry.
    const uint32_t copies = instances != 0 ? instances : 1;
    entry->m_drawCalls[pass] += 1;
    entry->m_triangles[pass] += copies * triangles;
    dreMeshDrawCallStats::TMeshInstance instance;
    instance.m_node = node;
    instance.m_lod = lod;
    instance.m_source = source;
    instance.m_draws = 1;
    instance.m_instanceCount = int32_t(copies);
    // Unlike the entry's sum, this holds the triangles of one copy.
    instance.m_triangles = int32_t(triangles);
    addInstance(entry->m_instances[pass], instance);
}

// ---- dreRenderedMeshListManager -----------------------------------------------------------

dreRenderedMeshListManager* dreRenderedMeshListManager::s_singleton = nullptr;

// The manager constructed last is the one the static functions reach.
dreRenderedMeshListManager::dreRenderedMeshListManager() { s_singleton = this; }

dreRenderedMeshListManager::~dreRenderedMeshListManager()
{
    // Contexts hold pointers into m_recorders, so they have to be detached before the array is
    // deleted. A context whose listener has been replaced since is left as it is.
    if (m_capturing)
        for (uint32_t i = 0; i < m_contexts.size(); ++i)
            if (m_contexts[i] != nullptr && m_contexts[i]->getDrawListener() == &m_recorders[i])
                m_contexts[i]->setDrawListener(nullptr);
    delete[] m_recorders;
    // A newer manager may have taken over the pointer, which then has to stay.
    if (s_singleton == this)
        s_singleton = nullptr;
}

// Index 0 is the recorder of the main context and index i that of additional context i - 1, as
// beginFrame assigns them. Null without a manager or for an index past the last recorder.
dreRenderedMeshList* dreRenderedMeshListManager::s_getRecorder(uint32_t index)
{
    if (s_singleton == nullptr || index >= s_singleton->m_recorderCount)
        return nullptr;
    return &s_singleton->m_recorders[index];
}

void dreRenderedMeshListManager::s_requestCapture()
{
    if (s_singleton != nullptr)
        s_singleton->requestCapture();
}

// The time is copied, so the caller's object need not outlive the call. Null ends the use of a
// fixed time, and endFrame then passes none to the report.
void dreRenderedMeshListManager::setReportTime(const Platform::plSystemTime* time)
{
    m_fixedTime = time != nullptr;
    if (time != nullptr)
        m_time = *time;
}

// Starts a capture if one was requested. Each context gets a recorder of its own as draw listener,
// the frame's draws are counted there, and endFrame collects them.
void dreRenderedMeshListManager::beginFrame(PSSG::PRenderContext* main, PSSG::PRenderContext* const* additional,
                                            uint32_t additionalCount)
{
    if (!m_captureRequested)
        return;
    // One request covers one frame; the next capture needs a new one.
    m_captureRequested = false;
    if (additional == nullptr)
        additionalCount = 0;
    const uint32_t count = additionalCount + 1;
    // Contexts made since the last capture (the back end makes a worker's
    // on first use) would otherwise go unrecorded.
    if (m_recorders == nullptr || count > m_recorderCount)
    {
        delete[] m_recorders;
        m_recorders = new dreRenderedMeshList[count];
        m_recorderCount = count;
    }
    m_contexts.clear();
    // Runs over every recorder, even when there are fewer contexts than in an earlier capture.
    // With 4 recorders and 2 additional contexts, recorder 3 gets a null context but is still
    // reset, since merge reads it too. Pushing the nulls keeps m_contexts and m_recorders matched
    // by index.
    for (uint32_t i = 0; i < m_recorderCount; ++i)
    {
        PSSG::PRenderContext* context = i == 0 ? main : (i - 1 < additionalCount ? additional[i - 1] : nullptr);
        m_recorders[i].reset();
        m_contexts.push_back(context);
        if (context != nullptr)
            context->setDrawListener(&m_recorders[i]);
    }
    m_capturing = true;
}

// Joins the recorders' lists into m_merged. Entries with the same owner, level and name are added
// up, and the first one met is copied whole, so the order follows the recorders from the main
// context on.
void dreRenderedMeshListManager::merge()
{
    m_merged.clear();
    for (uint32_t r = 0; r < m_recorderCount; ++r)
        for (const dreMeshDrawCallStats& entry : m_recorders[r].getStatistics())
        {
            dreMeshDrawCallStats* target = nullptr;
            for (dreMeshDrawCallStats& candidate : m_merged)
                if (candidate.m_meshId == entry.m_meshId && candidate.m_lod == entry.m_lod &&
                    sameText(candidate.m_name, entry.m_name))
                {
                    target = &candidate;
                    break;
                }
            if (target == nullptr)
            {
                m_merged.push_back(dreMeshDrawCallStats());
                dreMeshDrawCallStats& copy = m_merged[m_merged.size() - 1];
                copy.m_meshId = entry.m_meshId;
                copy.m_name = entry.m_name;
                copy.m_lod = entry.m_lod;
                for (uint32_t pass = 0; pass < DRE_STATS_COUNTER_COUNT; ++pass)
                {
                    copy.m_drawCalls[pass] = entry.m_drawCalls[pass];
                    copy.m_triangles[pass] = entry.m_triangles[pass];
                    copy.m_instances[pass] = entry.m_instances[pass];
                }
                continue;
            }
            for (uint32_t pass = 0; pass < DRE_STATS_RECORDED_COUNT; ++pass)
            {
                target->m_drawCalls[pass] += entry.m_drawCalls[pass];
                target->m_triangles[pass] += entry.m_triangles[pass];
                // Goes through addInstance again, so a node whose parts were drawn through
                // different contexts still counts as one instance.
                for (const dreMeshDrawCallStats::TMeshInstance& instance : entry.m_instances[pass])
                    addInstance(target->m_instances[pass], instance);
            }
        }
}

// Ends a running capture and writes its report. Returns true when there was nothing to capture,
// and false only when the report could not be opened, written or committed.
bool dreRenderedMeshListManager::endFrame()
{
    if (!m_capturing)
        return true;
    // Detaching comes before merging, so no further draw reaches the lists while they are read.
    for (uint32_t i = 0; i < m_contexts.size(); ++i)
        if (m_contexts[i] != nullptr && m_contexts[i]->getDrawListener() == &m_recorders[i])
            m_contexts[i]->setDrawListener(nullptr);
    m_contexts.clear();
    // Cleared before the report is written, so a failed report still ends the capture.
    m_capturing = false;
    merge();
    wcoSpreadsheetReportFile report;
    if (!dreOpenStatisticsReport(report, m_fileSystem, c_reportName, m_fixedTime ? &m_time : nullptr))
        return false;
    // The commit is reached only when the whole workbook was written without error.
    if (!s_writeWorkbook(report, m_merged) || !report.commit())
    {
        TV_ERROR_MSG("Rendered mesh list: writing the report \"%s\" failed.", report.getPath().c_str());
        return false;
    }
    return true;
}

// Writes the styles first and then the sheets, whose cells refer to those styles by name. A style
// renamed here has to be renamed in writeSheet as well.
bool dreRenderedMeshListManager::s_writeWorkbook(PSSG::PStream& stream,
                                                 const tvVector<dreMeshDrawCallStats>& statistics)
{
    wcoSpreadsheetWriter writer(stream);
    if (!writer.beginDocument())
        return false;
    wcoSsStyles styles;
    writer.startElement(styles);
    static const dreReportStyle c_styles[] = {
        {"styleHeader", nullptr, "#ffc000", true, true, WCO_SS_HORIZONTAL_CENTER, true, true, nullptr},
        {"styleTotalRow", nullptr, "#ff0000", true, true, WCO_SS_HORIZONTAL_LEFT, false, false, nullptr},
        {"styleSizeResult", nullptr, nullptr, true, true, WCO_SS_HORIZONTAL_RIGHT, false, false, "#,##0"},
        {"styleTotalResult", nullptr, "#ff0000", true, true, WCO_SS_HORIZONTAL_RIGHT, false, false, "#,##0"},
        {"styleLod", nullptr, nullptr, false, true, WCO_SS_HORIZONTAL_CENTER, false, false, nullptr},
        {"styleNumberResult", nullptr, nullptr, false, true, WCO_SS_HORIZONTAL_CENTER, false, false, "#,##0"},
    };
    for (const dreReportStyle& style : c_styles)
        dreWriteReportStyle(writer, style);
    (void)writer.endElement();
    // "Total" covers all counters in one sheet; the sheets after it cover one recorded pass each,
    // in the order of c_passNames.
    writeSheet(writer, "Total", 0, DRE_STATS_COUNTER_COUNT, statistics);
    for (uint32_t pass = 0; pass < DRE_STATS_RECORDED_COUNT; ++pass)
        writeSheet(writer, c_passNames[pass], pass, pass + 1, statistics);
    (void)writer.endDocument();
    // The results of the single elements are discarded above, so this final state is what tells
    // the caller of a failed write.
    return writer.isGood();
}

} // namespace Tarvel
