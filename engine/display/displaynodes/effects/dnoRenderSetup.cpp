// dnoRenderSetup.cpp
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"

#include "common/commoncore/tvTag.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Picks the starting value in dnoReciprocal and dnoReciprocalSqrt. Without it both start from a
// plain division, yet the same Newton steps still run, so the last bits of a matrix can differ
// between the two builds.
#define DNO_HAVE_SSE_ESTIMATES 1
#endif

namespace Tarvel
{
namespace
{
constexpr float c_pi = 3.14159265358979323846f;

// A new object of type named from base (unique in database), added to it and
// marked transient. Null with result set.
PSSG::PObject* createTransient(PSSG::PDatabase* database, const PSSG::PElement* type, const char* base,
                               PSSG::PResult& result)
{
    PSSG::PDatabaseUniqueNameHelper name(database, base);
    PSSG::PObject* object =
        name.getText() != nullptr ? PSSG::createListedObject(database, type, name, &result) : nullptr;
    if (object == nullptr)
    {
        // A missing name or object can leave result at no error, so out of memory is put in. A
        // null return therefore comes with a failure code, and setUpNetwork can hand result
        // straight on.
        result = result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    object->setIsTransient(true);
    return object;
}

// The data source of a render-stream instance (network instances are
// render-stream instances too), or null.
PSSG::PRenderDataSource* sourceOf(PSSG::PRenderInstance* instance)
{
    // The type test has to come before the static_cast, because a node's render instance may be of
    // another type. Just source 0 is looked at.
    if (instance == nullptr || !instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
        return nullptr;
    return static_cast<PSSG::PRenderStreamInstance*>(instance)->getSource(0);
}

PSSG::PModifierNetwork* networkOf(PSSG::PRenderInstance* instance)
{
    if (instance == nullptr || !instance->isTypeOf(&PSSG::PModifierNetworkInstance::s_element))
        return nullptr;
    return static_cast<PSSG::PModifierNetworkInstance*>(instance)->getNetwork();
}

// Visits the data block of every stream of source, each once, with the
// stream that holds it.
template <typename Visit>
void forEachStreamBlock(PSSG::PRenderDataSource* source, Visit visit)
{
    if (source == nullptr)
        return;
    for (uint32_t i = 0; i < source->getStreamCount(); ++i)
    {
        PSSG::PRenderStream* stream = source->getStream(i);
        if (stream != nullptr && stream->getDataBlock() != nullptr)
            visit(*stream, stream->getDataBlock());
    }
}
} // namespace

// ---- Render set-up ------------------------------------------------------------------------------

PSSG::PModifierNetworkInstance* createNetworkInstance(PSSG::PRenderNode* node, const char* name, PSSG::PResult* result)
{
    PSSG::PResult local = PSSG::PE_RESULT_NO_ERROR;
    // Binding code to a local when the caller passes no result lets the rest of the function write
    // and test it without null checks.
    PSSG::PResult& code = result != nullptr ? *result : local;
    PSSG::PDatabase* database = node != nullptr ? node->getDatabase() : nullptr;
    if (database == nullptr || name == nullptr)
    {
        code = PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    // Clears whatever the caller's variable held before. The fallback below tests code for no
    // error and would otherwise pass on an old value.
    code = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object = PSSG::createListedObject(database, &PSSG::PModifierNetworkInstance::s_element, name, &code);
    if (object == nullptr)
    {
        code = code != PSSG::PE_RESULT_NO_ERROR ? code : PSSG::PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    auto* instance = static_cast<PSSG::PModifierNetworkInstance*>(object);
    // A failed add still returns the instance, so a non-null return is not proof of success. A
    // caller that needs the instance on the node has to check the code too, as setUpNetwork does.
    code = node->addRenderInstance(instance);
    return instance;
}

PSSG::PResult setUpNetwork(PSSG::PRenderNode* node, PSSG::PModifier* modifier, PSSG::PShaderInstance* shaderTemplate,
                           PSSG::PShaderGroup* group)
{
    if (node == nullptr || node->getDatabase() == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // The type and contents of the existing instance are not looked at: having one at all ends the
    // call with success, and neither the modifier nor the shader arguments are used.
    if (node->getFirstRenderInstance() != nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PDatabase* database = node->getDatabase();

    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PModifierNetworkInstance* instance = nullptr;
    {
        PSSG::PDatabaseUniqueNameHelper name(database, "networkInstance");
        instance = name.getText() != nullptr ? createNetworkInstance(node, name, &result) : nullptr;
    }
    // When no unique name could be made, createNetworkInstance never ran and result is still no
    // error, so invalid argument stands in for the missing code.
    if (instance == nullptr)
        return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_INVALID_ARGUMENT;
    // Marked before result is tested, so that an instance whose add to the node failed, and which
    // stays in the database, is transient as well.
    instance->setIsTransient(true);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;

    PSSG::PObject* networkObject = createTransient(database, &PSSG::PModifierNetwork::s_element, "network", result);
    if (networkObject == nullptr)
        return result;
    auto* network = static_cast<PSSG::PModifierNetwork*>(networkObject);
    // The order matters: the count makes slot 0 exist, the modifier fills it, prepareModifiers
    // works on the filled network, and the instance receives it last. Each step is skipped once
    // one has failed, so result keeps the first error.
    result = network->setModifierCount(1);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = network->setModifier(0, modifier);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = network->prepareModifiers();
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = instance->setNetwork(network, true);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;

    PSSG::PShaderInstance* shader = nullptr;
    // A template takes precedence and group is then ignored. The copy is made in the node's
    // database under a unique name based on the template's own, so the template stays unattached
    // and can serve several nodes.
    if (shaderTemplate != nullptr)
    {
        PSSG::PDatabaseUniqueNameHelper name(database, shaderTemplate->getName());
        PSSG::PObject* copy = shaderTemplate->cloneObject(database, nullptr, &result, name);
        if (copy == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
        shader = static_cast<PSSG::PShaderInstance*>(copy);
    }
    else
    {
        PSSG::PDatabaseUniqueNameHelper name(database, "shaderInstance");
        shader = PSSG::PShaderInstance::create(group, database, name, &result);
        if (shader == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
    }
    shader->setIsTransient(true);
    return instance->setShader(shader);
}

PSSG::PResult setUpNetworkFromFile(PSSG::PRenderNode* node, PSSG::PModifier* modifier, const char* shaderFile,
                                   const char* technique)
{
    // The lookup comes first, so an unknown file or technique leaves the node and its database
    // untouched.
    PSSG::PShaderGroup* group = PSSG::PDatabase::linkShaderGroup(shaderFile, technique);
    if (group == nullptr)
        return PSSG::PE_RESULT_OBJECT_NOT_FOUND;
    return setUpNetwork(node, modifier, nullptr, group);
}

PSSG::PResult setUpNetworkWithGroup(PSSG::PRenderNode* node, PSSG::PModifier* modifier, PSSG::PShaderGroup* group)
{
    // With no template, setUpNetwork takes its second branch and creates the shader instance from
    // group.
    return setUpNetwork(node, modifier, nullptr, group);
}

void releaseNetwork(PSSG::PRenderNode* node)
{
    PSSG::PRenderInstance* first = node != nullptr ? node->getFirstRenderInstance() : nullptr;
    if (first == nullptr)
        return;
    // Shader, network and source are reached through the first instance, so they must be read
    // before the instances are destroyed. Each may be null, which the deletes and
    // forEachStreamBlock accept.
    PSSG::PShaderInstance* shader = first->getShader();
    PSSG::PModifierNetwork* network = networkOf(first);
    PSSG::PRenderDataSource* source = sourceOf(first);
    // The instances go with the node's list: a detached one would keep its
    // links to the objects destroyed below.
    node->destroyAllRenderInstances();
    delete shader;
    // The blocks are found through the source's streams, so this walk has to run before the source
    // is deleted.
    forEachStreamBlock(source,
                       [](PSSG::PRenderStream& stream, PSSG::PDataBlock* block)
                       {
                           (void)stream.setDataBlock(nullptr, stream.getSubStream(), nullptr);
                           // The stream has let go of the block by now, so it holds no pointer to
                           // freed memory when the source is deleted later.
                           delete block;
                       });
    delete network;
    delete source;
}

void collectNetworkObjects(PSSG::PRenderNode* node, CommonCore::tvVector<PSSG::PObject*>& objects)
{
    if (node == nullptr)
        return;
    // A non-null node adds at least three entries in a fixed order: node, shader, network. A
    // source and its blocks follow, so a source with two filled streams gives six entries. The
    // render instances themselves are neither listed nor destroyed, unlike in releaseNetwork.
    objects.push_back(node);
    PSSG::PRenderInstance* first = node->getFirstRenderInstance();
    // Null is pushed when there is no instance or no shader, which keeps the network in third
    // place. Whoever walks the list must expect null entries.
    objects.push_back(first != nullptr ? first->getShader() : nullptr);
    objects.push_back(networkOf(first));
    PSSG::PRenderDataSource* source = sourceOf(first);
    if (source == nullptr)
        return;
    objects.push_back(source);
    forEachStreamBlock(source,
                       [&objects](PSSG::PRenderStream& stream, PSSG::PDataBlock* block)
                       {
                           // The source stands ahead of its blocks in the list, so the link
                           // between them is cut here, before the caller deletes either.
                           objects.push_back(block);
                           (void)stream.setDataBlock(nullptr, stream.getSubStream(), nullptr);
                       });
}

PSSG::PResult copyNetwork(PSSG::PRenderNode* node, PSSG::PRenderNode* source)
{
    PSSG::PRenderInstance* target = node != nullptr ? node->getFirstRenderInstance() : nullptr;
    PSSG::PRenderInstance* from = source != nullptr ? source->getFirstRenderInstance() : nullptr;
    if (target == nullptr || from == nullptr)
        return PSSG::PE_RESULT_OBJECT_NOT_FOUND;
    PSSG::PDatabase* database = node->getDatabase();
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    // When the source instance has no shader, the target keeps its own and the function goes on to
    // the network. The copy is created in node's database, which may not be the one source lives
    // in.
    if (PSSG::PShaderInstance* shader = from->getShader())
    {
        PSSG::PDatabaseUniqueNameHelper name(database, shader->getName());
        PSSG::PObject* copy = shader->cloneObject(database, nullptr, &result, name);
        if (copy == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
        copy->setIsTransient(true);
        result = target->setShader(static_cast<PSSG::PShaderInstance*>(copy));
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    // This is the target's network, not the source's: modifiers are not carried over from source.
    // A first instance that is no network instance ends here with success, its shader already
    // replaced.
    PSSG::PModifierNetwork* network = networkOf(target);
    if (network == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PDatabaseUniqueNameHelper name(database, "network");
    PSSG::PObject* copy = network->cloneObject(database, nullptr, &result, name);
    if (copy == nullptr)
        return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
    copy->setIsTransient(true);
    return static_cast<PSSG::PModifierNetworkInstance*>(target)->setNetwork(static_cast<PSSG::PModifierNetwork*>(copy),
                                                                            true);
}

PSSG::PNode* findSubtreeNodeByName(PSSG::PNode* root, const char* name)
{
    if (root == nullptr || name == nullptr)
        return nullptr;
    // Nodes may be unnamed, and strcmp must not be given null.
    if (root->getName() != nullptr && std::strcmp(root->getName(), name) == 0)
        return root;
    // Depth first, so a deeper match under an earlier child wins over a later child: with children
    // A and X, where A also holds an X, the X under A is returned. The recursion goes as deep as
    // the tree.
    for (PSSG::PNode* child = root->getFirstChild(); child != nullptr; child = child->getNextSibling())
        if (PSSG::PNode* found = findSubtreeNodeByName(child, name))
            return found;
    return nullptr;
}

// ---- Shader parameters by name ------------------------------------------------------------------

int32_t dnoParameterIndex(const PSSG::PShaderInstance* shader, const char* name)
{
    // The -1 for a missing parameter can be passed straight to the dnoSet functions, which ignore
    // it, so callers need no test of their own.
    return shader != nullptr && name != nullptr ? shader->getParameterIndex(CommonCore::tvTag(name)) : -1;
}

namespace
{
// The declared kind and format of parameter index of shader; false for
// index -1 or a missing definition.
bool parameterLayout(const PSSG::PShaderInstance* shader, int32_t index, uint8_t& kind, uint8_t& format)
{
    // A negative index is refused before the shader is asked for a definition. On false, kind and
    // format are left as they were.
    const PSSG::PShaderParameterDefinition* definition =
        shader != nullptr && index >= 0 ? shader->getParameterDefinition(index) : nullptr;
    if (definition == nullptr)
        return false;
    kind = definition->getKind();
    format = definition->getFormat();
    return true;
}
} // namespace

void dnoSetScalar(PSSG::PShaderInstance* shader, int32_t index, float value)
{
    uint8_t kind = 0, format = 0;
    // The setter's result is dropped, so a value the shader refuses goes unreported. The vector
    // and matrix setters below work the same way.
    if (parameterLayout(shader, index, kind, format))
        (void)shader->setScalar(index, &value, kind, format);
}

void dnoSetVector4(PSSG::PShaderInstance* shader, int32_t index, const PSSG::PVector4& value)
{
    uint8_t kind = 0, format = 0;
    if (parameterLayout(shader, index, kind, format))
        (void)shader->setVector4(index, &value, kind, format);
}

void dnoSetMatrix4(PSSG::PShaderInstance* shader, int32_t index, const PSSG::PMatrix4& value)
{
    uint8_t kind = 0, format = 0;
    if (parameterLayout(shader, index, kind, format))
        (void)shader->setMatrix4(index, &value, kind, format);
}

void dnoSetTexture(PSSG::PShaderInstance* shader, int32_t index, PSSG::PObject* texture)
{
    uint8_t kind = 0, format = 0;
    // A null texture is skipped rather than bound, so the parameter keeps what it had; this
    // function cannot clear a texture.
    if (texture != nullptr && parameterLayout(shader, index, kind, format))
        (void)shader->setTexture(index, texture, kind, shader, nullptr);
}

// ---- Matrices -----------------------------------------------------------------------------------

float dnoReciprocal(float x, uint32_t newtonSteps)
{
#if defined(DNO_HAVE_SSE_ESTIMATES)
    float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
#else
    float r = 1.0f / x;
#endif
    // Each step squares the relative error. For x = 4 and r = 0.24 (4% low), r becomes 0.24 * (2 -
    // 0.96) = 0.2496 (0.16% low), then about 0.2499994. For x = 0 the start is infinite and a step
    // turns it into NaN, so callers must pass a non-zero x.
    for (uint32_t i = 0; i < newtonSteps; ++i)
        r = r * (2.0f - x * r);
    return r;
}

float dnoReciprocalSqrt(float x)
{
#if defined(DNO_HAVE_SSE_ESTIMATES)
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#else
    float r = 1.0f / std::sqrt(x);
#endif
    // Newton's step for 1 / sqrt(x), which needs no division or root. For x = 4 and r = 0.48 it
    // gives 0.48 * (1.5 - 0.4608) = 0.4988, close to 0.5. x must be above zero: 0 ends as NaN.
    for (int i = 0; i < 2; ++i)
        r = r * (1.5f - 0.5f * x * r * r);
    return r;
}

void s_inverseAsLocalMatrix(PSSG::PMatrix4& out, const PSSG::PNode& node)
{
    out = PSSG::PMatrix4::inverse(node.getGlobalMatrix());
    // With row vectors the translation sits in row 3 and this column is (0, 0, 0, 1) for an affine
    // matrix. Writing it outright removes the rounding left by the general inverse, so transformed
    // points keep w = 1.
    out.m_rows[0].w = 0.0f;
    out.m_rows[1].w = 0.0f;
    out.m_rows[2].w = 0.0f;
    out.m_rows[3].w = 1.0f;
}

// The cone angle is held in degrees and converted here. perspectiveMatrix halves its fov, so the
// angle counts as the full opening, not the half angle.
void s_lightProjection(PSSG::PMatrix4& out, const PSSG::PLightNode& light)
{
    const float far = light.m_shadowFarPlane != 0.0f ? light.m_shadowFarPlane : light.m_attenuation;
    // Needs far to be settled first, since the default near plane is derived from it: with both
    // planes 0 and an attenuation of 50, far is 50 and near 0.05.
    const float near = light.m_shadowNearPlane != 0.0f ? light.m_shadowNearPlane : far / 1000.0f;
    // Swapped on purpose: the shadow depth runs from +1 at the near plane.
    out = perspectiveMatrix(light.m_outerConeAngle * (c_pi / 180.0f), 1.0f, far, near);
}

PSSG::PMatrix4 perspectiveMatrix(float fov, float aspect, float zNear, float zFar)
{
    // This is the cotangent of half the field of view: 90 degrees gives k = 1, and a narrower view
    // gives a larger k.
    const float k = std::tan(c_pi * 0.5f - fov * 0.5f);
    // zNear may be larger than zFar, as s_lightProjection uses it, but the two must differ, or the
    // depth terms become NaN.
    const float depth = dnoReciprocal(zNear - zFar, 2);
    PSSG::PMatrix4 out{};
    out.m_rows[0].x = k * dnoReciprocal(aspect, 1);
    out.m_rows[1].y = k;
    // With zNear 1 and zFar 3, depth is -0.5, this term is -2 and the one in row 3 is -3. A point
    // at z = -1 gets 2 - 3 = -1 over w = 1, so -1; one at z = -3 gets 6 - 3 = 3 over w = 3, so +1.
    // Swapping the planes flips both signs.
    out.m_rows[2].z = (zNear + zFar) * depth;
    // Puts -z into w, so the later division by w shrinks distant points; the view looks along
    // negative z.
    out.m_rows[2].w = -1.0f;
    out.m_rows[3].z = 2.0f * zNear * zFar * depth;
    return out;
}

PSSG::PMatrix4 orthographicMatrix(float left, float right, float bottom, float top, float zNear, float zFar)
{
    // Each pair of bounds must differ, since a zero extent turns into NaN in dnoReciprocal.
    // Reversed bounds are accepted and mirror that axis.
    const float width = dnoReciprocal(right - left);
    const float height = dnoReciprocal(top - bottom);
    const float depth = dnoReciprocal(zNear - zFar);
    PSSG::PMatrix4 out{};
    out.m_rows[0].x = 2.0f * width;
    out.m_rows[1].y = 2.0f * height;
    out.m_rows[2].z = 2.0f * depth;
    // The translation row centres the box. With left 0 and right 200, width is 0.005, the x scale
    // 0.01 and the offset -1, so x = 0 lands on -1 and x = 200 on +1. The last element keeps w at
    // 1, so there is no perspective division.
    out.m_rows[3] = PSSG::PVector4{-(right + left) * width, -(top + bottom) * height, (zNear + zFar) * depth, 1.0f};
    return out;
}

} // namespace Tarvel
