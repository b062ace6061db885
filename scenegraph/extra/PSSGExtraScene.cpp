// PSSGExtraScene.cpp
#include "scenegraph/extra/PSSGExtraScene.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"

namespace PSSG
{
namespace Extra
{
namespace
{
// The field of view and aspect a camera switched to perspective starts with.
constexpr float c_defaultFieldOfView = 45.0f;
// A light volume's near plane is a hundredth of its range, kept within these.
constexpr float c_minimumLightNearPlane = 1.0f;
constexpr float c_maximumLightNearPlane = 6.0f;
constexpr float c_lightNearPlaneDivisor = 100.0f;
// Without a shadow near plane, the shadow camera's is a thousandth of its reach.
constexpr float c_shadowNearPlaneDivisor = 1000.0f;

// A new node of type named after baseName (unique in parent's database),
// put under parent. Null when it cannot be made; a node that cannot be put
// under parent is destroyed.
PNode* addChildNode(PNode* parent, const PElement& type, const char* baseName)
{
    // The database comes from parent, so a null parent or one outside any database ends here and
    // the builders can pass their argument on unchecked.
    if (parent == nullptr || parent->getDatabase() == nullptr)
        return nullptr;
    PDatabase* database = parent->getDatabase();
    const PDatabaseUniqueNameHelper name(database, baseName);
    PObject* object = createListedObject(database, &type, name.getText(), nullptr);
    if (object == nullptr)
        return nullptr;
    // The cast is not checked, so type has to name a node type; the builders below pass the camera
    // and light elements.
    auto* node = static_cast<PNode*>(object);
    // Until addChild succeeds the new node has no parent, so a refusal deletes it here instead of
    // leaving it loose in the database.
    if (parent->addChild(node) != PE_RESULT_NO_ERROR)
    {
        delete node;
        return nullptr;
    }
    return node;
}

void moveBy(PNode& node, float x, float y, float z)
{
    // Row 3 of the local matrix holds the translation. The offsets are added to it, so whatever
    // the node already had there is kept, and w is left alone.
    PVector4& translation = node.getLocalMatrix().m_rows[3];
    translation.x += x;
    translation.y += y;
    translation.z += z;
}

// Stores value in field and rebuilds projection when they differ.
void setParameter(PCameraProjection& projection, float& field, float value)
{
    // The comparison is exact, with no tolerance. field has to be a member of projection, because
    // build takes no value and must find the new one in place.
    if (field == value)
        return;
    field = value;
    projection.build();
}

// Makes the camera perspective or orthographic. A camera that changes mode
// starts from a 45-degree, square view or the square -1..1.
void setMode(PCameraProjection& projection, bool perspective)
{
    // A camera already in the wanted mode keeps its parameters. On a switch they are overwritten,
    // so callers choose the mode first and write their own values afterwards.
    if (projection.m_isPerspective == perspective)
        return;
    projection.m_isPerspective = perspective;
    if (perspective)
    {
        projection.m_isSymmetric = true;
        projection.m_parameters[PCameraProjection::c_fov] = c_defaultFieldOfView;
        projection.m_parameters[PCameraProjection::c_aspect] = 1.0f;
    }
    else
    {
        projection.m_top = 1.0f;
        projection.m_parameters[PCameraProjection::c_bottom] = -1.0f;
        projection.m_parameters[PCameraProjection::c_left] = -1.0f;
        projection.m_parameters[PCameraProjection::c_right] = 1.0f;
        projection.m_parameters[PCameraProjection::c_orthoAspect] = 1.0f;
    }
    // All fields are written directly and followed by one build, where going through setParameter
    // would rebuild once per changed field.
    projection.build();
}

// The orthographic bounds top, bottom, left, right, each set only when it
// differs.
void setBounds(PCameraProjection& projection, float top, float bottom, float left, float right)
{
    // Each bound that differs triggers its own rebuild, up to four in a call. The earlier rebuilds
    // mix new and old bounds; the last one sees all four new values.
    setParameter(projection, projection.m_top, top);
    setParameter(projection, projection.m_parameters[PCameraProjection::c_bottom], bottom);
    setParameter(projection, projection.m_parameters[PCameraProjection::c_left], left);
    setParameter(projection, projection.m_parameters[PCameraProjection::c_right], right);
}

void setPlanes(PCameraProjection& projection, float nearPlane, float farPlane)
{
    setParameter(projection, projection.m_nearPlane, nearPlane);
    setParameter(projection, projection.m_farPlane, farPlane);
}

// A square perspective view of the light's cone.
void setConeView(PCameraProjection& projection, const PLightNode& light)
{
    // The outer cone angle is passed on unscaled as the field of view. Aspect 1 gives both axes
    // the same extent, which suits a round cone.
    projection.setFOV(light.m_outerConeAngle);
    setParameter(projection, projection.m_parameters[PCameraProjection::c_aspect], 1.0f);
}

void place(PCamera& camera, const PMatrix4& world)
{
    // The world matrix goes in before updateMatrices so that the update works from the new
    // placement. Both callers have finished the projection by this point.
    camera.setWorldMatrix(world);
    camera.updateMatrices();
}
} // namespace

PResult createSceneDatabase(uint32_t* id, const char* name, const char* sourcePath)
{
    if (id == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PE_RESULT_NO_ERROR;
    *id = PLinkResolver::createDatabase(name, sourcePath, &result);
    // Leaving here matters for a name in use: *id then belongs to an existing database, and going
    // on would add another root and camera to it.
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Nobody loads the new database: it must not wait for a load to lock it.
    PDatabaseWriteLock lock(*id, false);
    PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    PObject* root = createListedObject(database, &PRootNode::s_element, "root", &result);
    if (root == nullptr)
        return result;
    result = PRootNode::addRootNode(root);
    if (result != PE_RESULT_NO_ERROR)
    {
        // The root is deleted but the database stays registered, without having been marked
        // loaded.
        delete root;
        return result;
    }
    PObject* camera = createListedObject(database, &PCameraNode::s_element, "camera", &result);
    if (camera == nullptr)
        return result;
    // The root is already registered at this point, so a failure here deletes the camera alone and
    // leaves the root in the database.
    result = static_cast<PNode*>(root)->addChild(static_cast<PNode*>(camera));
    if (result != PE_RESULT_NO_ERROR)
    {
        delete camera;
        return result;
    }
    // Marking comes last, still under the write lock, so the database is declared loaded after
    // both nodes are in place; the failure returns above skip it.
    database->markLoaded();
    return PE_RESULT_NO_ERROR;
}

PCameraNode* addSimpleCamera(PNode* parent, float x, float y, float z)
{
    PNode* node = addChildNode(parent, PCameraNode::s_element, "simpleCamera");
    if (node != nullptr)
        moveBy(*node, x, y, z);
    // Casting a null pointer gives null, so a failed creation reaches the caller without a branch
    // of its own.
    return static_cast<PCameraNode*>(node);
}

PCameraNode* addSimpleFullScreenCamera(PNode* parent)
{
    auto* camera = static_cast<PCameraNode*>(addChildNode(parent, PCameraNode::s_element, "simpleFullScreenCamera"));
    if (camera == nullptr)
        return nullptr;
    PCameraProjection& projection = camera->getProjection();
    // The mode is set before the bounds because a switch resets them. The bounds are still written
    // out below, since setMode leaves a camera that is already orthographic untouched.
    setMode(projection, false);
    setBounds(projection, 1.0f, -1.0f, -1.0f, 1.0f);
    // With planes at -1 and 1 the depth range lies on both sides of the camera's own position.
    setPlanes(projection, -1.0f, 1.0f);
    return camera;
}

PLightNode* addSimpleLight(PNode* parent, float x, float y, float z, float red, float green, float blue)
{
    auto* light = static_cast<PLightNode*>(addChildNode(parent, PLightNode::s_element, "simpleLight"));
    if (light == nullptr)
        return nullptr;
    moveBy(*light, x, y, z);
    light->m_color[0] = red;
    light->m_color[1] = green;
    light->m_color[2] = blue;
    return light;
}

PResult instanceDatabaseRoots(PNode* node, uint32_t id)
{
    if (node == nullptr || node->getDatabase() == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Refusing node's own database before locking means the walk below reads one database while
    // the copies are created in another.
    if (node->getDatabase()->getID() == id)
        return PE_RESULT_INVALID_ARGUMENT;
    // The read lock covers the source database for the whole walk and is released on every return.
    // node's database, which receives the copies, is not locked here.
    PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() == nullptr)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    for (PRootNode* root = PRootNode::getFirstRootNode(lock.getDatabase()); root != nullptr;
         root = PRootNode::getNextRootNode(root))
    {
        // The copy goes into node's database: a node only takes children of
        // its own database.
        PResult result = PE_RESULT_NO_ERROR;
        PNode* copy = root->clone(node->getDatabase(), &result);
        // A null copy must not be reported as success, so out of memory stands in when clone left
        // no code.
        if (copy == nullptr)
            return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_OUT_OF_MEMORY;
        result = node->addChild(copy);
        if (result != PE_RESULT_NO_ERROR)
        {
            delete copy;
            return result;
        }
    }
    return PE_RESULT_NO_ERROR;
}

PRootNode* getFirstRootNode(const PDatabase* database) { return PRootNode::getFirstRootNode(database); }

void setCameraFromLight(PCamera& camera, const PLightNode& light)
{
    PCameraProjection& projection = camera.getProjection();
    const bool perspective = light.m_type == PLightNode::c_spot;
    // The mode comes first: a switch writes default angle and aspect, or default bounds, which the
    // branches below then replace with the light's values.
    setMode(projection, perspective);
    float nearPlane = 1.0f;
    if (perspective)
    {
        setConeView(projection, light);
        // A range of 300 gives a near plane of 3; a range of 50 gives 0.5, raised to 1; a range of
        // 1000 gives 10, lowered to 6.
        nearPlane = light.m_attenuation / c_lightNearPlaneDivisor;
        nearPlane = nearPlane > c_maximumLightNearPlane ? c_maximumLightNearPlane : nearPlane;
        nearPlane = nearPlane < c_minimumLightNearPlane ? c_minimumLightNearPlane : nearPlane;
    }
    else
    {
        setBounds(projection, light.m_top, light.m_bottom, light.m_left, light.m_right);
    }
    setPlanes(projection, nearPlane, light.m_attenuation);
    place(camera, light.getGlobalMatrix());
}

void setShadowCameraFromLight(PCamera& camera, const PLightNode& light)
{
    PCameraProjection& projection = camera.getProjection();
    // A type that is neither perspective nor orthogonal selects orthographic here and matches no
    // branch below. The bounds then stay as the camera had them, or become setMode's -1..1 square
    // if it was perspective.
    setMode(projection, light.m_shadowType == PLightNode::c_shadowPerspective);
    if (light.m_shadowType == PLightNode::c_shadowPerspective)
        setConeView(projection, light);
    else if (light.m_shadowType == PLightNode::c_shadowOrthogonal)
        setBounds(projection, light.m_top, light.m_bottom, light.m_left, light.m_right);
    // Zero means "not set" for both shadow planes. With a range of 500 and both at zero, reach is
    // 500 and the near plane 0.5; a shadow far plane of 200 gives 200 and 0.2. No limits are
    // applied, unlike in setCameraFromLight.
    const float reach = light.m_shadowFarPlane != 0.0f ? light.m_shadowFarPlane : light.m_attenuation;
    const float nearPlane =
        light.m_shadowNearPlane != 0.0f ? light.m_shadowNearPlane : reach / c_shadowNearPlaneDivisor;
    setPlanes(projection, nearPlane, reach);
    place(camera, light.m_hasCustomShadowMatrix ? light.m_customShadowMatrix : light.getGlobalMatrix());
}

} // namespace Extra
} // namespace PSSG
