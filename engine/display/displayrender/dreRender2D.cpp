// dreRender2D.cpp
#include "engine/display/displayrender/dreRender2D.h"

#include "common/commoncore/tvCrt.h"

namespace Tarvel
{
// Keeps a record of each splash frame: beginFrame empties the quad list, drawQuad appends in
// drawing order, and each copy request raises a counter and stores its HDR choice.
dreRender2D::~dreRender2D() { m_frameQuads.destroy(); }

bool dreRender2D::init(PSSG::PRenderInterface* device, const char* name, uint32_t shaderDatabaseId)
{
    if (device == nullptr || shaderDatabaseId == 0)
        return false;
    // Nothing is stored before both arguments have passed, so a refused init leaves the earlier
    // state alone.
    m_device = device;
    m_shaderDatabaseId = shaderDatabaseId;
    CommonCore::tvSnprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
    return true;
}

void dreRender2D::beginFrame() { m_frameQuads.clear(); }

void dreRender2D::drawQuad(const Quad& quad) { m_frameQuads.push_back(quad); }

void dreRender2D::copyMainTargetToBackBuffer(bool hdrOutput)
{
    ++m_copyCount;
    m_lastCopyHdr = hdrOutput;
}

} // namespace Tarvel
