// PSSGDX11Draw.cpp
// The operations of scene-graph objects that record straight on a command
// list of the device: a render instance's draw and a shader group's
// pass binding. They live with the back end so that the objects themselves
// never see it.
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11PassProgram.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderPass.h"

namespace PSSG
{
bool PRenderInstance::drawInstanced(PDX11CommandList& context, uint32_t instances) const
{
    PRenderIndexSource* indexSource = nullptr;
    uint32_t primitive = PE_PRIMITIVE_NONE;
    uint32_t count = 0;
    if (!getDrawInfo(&indexSource, &primitive, &count))
        return false;
    // Instance count 0 stands for the plain draw. The indices count, not
    // their local copy: a source bound with discardLocalAfterBind keeps
    // them only on the device.
    bool drawn = false;
    if (indexSource != nullptr && indexSource->getCount() != 0)
        drawn = instances == 0 ? context.drawIndexSource(indexSource)
                               : context.drawIndexSourceInstanced(indexSource, instances);
    else
        drawn = instances == 0 ? context.drawPrimitives(primitive, 0, count)
                               : context.drawPrimitivesInstanced(primitive, 0, count, instances);
    // The context's statistics recorder hears of every draw sent, with the
    // copies it drew.
    PDrawListener* listener = drawn ? context.getDrawListener() : nullptr;
    if (listener != nullptr)
        listener->onDraw(this, instances == 0 ? 1 : instances);
    return drawn;
}

bool PShaderGroupData::bindPass(PDX11CommandList& list, uint32_t index) const
{
    const PShaderPass* pass = getPass(index);
    if (pass == nullptr || pass->getGroupPass() == nullptr)
        return false;
    const PDX11PassProgram* program = PDX11PassProgram::fromPass(*pass->getGroupPass());
    if (program == nullptr)
        return false;
    program->bindShaders(list.getStateCache());
    program->applyState(list);
    return true;
}

} // namespace PSSG
