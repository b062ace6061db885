// BenchRenderSupport.cpp
// The scene pieces the renderer's benchmarks build their scenes of.
#include "BenchRenderSupport.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

namespace BenchRender
{
// The result code is not examined here; callers judge success by whether the returned pointer is
// null.
PSSG::PDatabase* createDatabase(const char* name)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    return PSSG::PLinkResolver::findDatabase(PSSG::PLinkResolver::createDatabase(name, nullptr, &result));
}

// On false, shader has not been touched, so callers should set it to null beforehand. On true it
// may still be null, because only the group decides the return value.
bool addShader(PSSG::PDatabase& database, const std::string& group, const std::string& instanceName, uint32_t passBit,
               PSSG::PShaderInstance*& shader)
{
    auto* made = static_cast<PSSG::PShaderGroup*>(
        database.createAndAddObject(&PSSG::PShaderGroup::s_element, group.c_str(), nullptr));
    if (made == nullptr || made->setPassCount(1) != PSSG::PE_RESULT_NO_ERROR)
        return false;
    // One bit selects the pass: passBit 3 gives mask 8. The 64-bit constant allows bits 0 to 63.
    // The pass must exist before its mask is set, and the group's masks are rebuilt after that.
    made->getPass(0)->setPassConfigMask(uint64_t(1) << passBit);
    made->rebuildPassMasks();
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    shader = PSSG::PShaderInstance::create(made, &database, instanceName.c_str(), &result);
    return true;
}

// When the node cannot be made, the function returns before writing to instance, so the caller's
// pointer keeps its old value.
PSSG::PRenderNode* addRenderNode(PSSG::PDatabase& database, uint32_t n, const PSSG::PMatrix4& matrix, float halfSize,
                                 PSSG::PShaderInstance* shader, PSSG::PRenderInstance** instance)
{
    auto* node = static_cast<PSSG::PRenderNode*>(
        database.createAndAddObject(&PSSG::PRenderNode::s_element, ("node" + std::to_string(n)).c_str()));
    if (node == nullptr)
        return nullptr;
    // Both matrices are set directly to the same value, with no parent transform applied. The
    // inverse is updated only after the global matrix is in place.
    node->setLocalMatrix(matrix);
    node->setGlobalMatrix(matrix);
    node->setBounds({-halfSize, -halfSize, -halfSize, 0}, {halfSize, halfSize, halfSize, 0});
    node->updateInverseGlobalMatrix();
    auto* made = static_cast<PSSG::PRenderInstance*>(
        node->createRenderInstance(&PSSG::PRenderStreamInstance::s_element, ("rsi" + std::to_string(n)).c_str()));
    // A missing shader is allowed: the instance is still created and handed back, just without
    // one.
    if (made != nullptr && shader != nullptr)
        (void)made->setShaderInstance(shader, nullptr);
    if (instance != nullptr)
        *instance = made;
    return node;
}

// The projection parameters are written before updateProjection(), and the world matrix before
// updateMatrices(), so each update works from the new values.
PSSG::PCamera perspectiveCamera(float nearPlane, float farPlane, const PSSG::PMatrix4& world, float fov, float aspect)
{
    PSSG::PCamera camera;
    camera.getProjection().m_nearPlane = nearPlane;
    camera.getProjection().m_farPlane = farPlane;
    camera.getProjection().m_parameters[PSSG::PCameraProjection::c_fov] = fov;
    camera.getProjection().m_parameters[PSSG::PCameraProjection::c_aspect] = aspect;
    camera.updateProjection();
    camera.setWorldMatrix(world);
    camera.updateMatrices();
    return camera;
}
} // namespace BenchRender
