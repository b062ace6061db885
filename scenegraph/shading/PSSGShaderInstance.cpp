// PSSGShaderInstance.cpp
#include "scenegraph/shading/PSSGShaderInstance.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGShaderGroup.h"

namespace PSSG
{
namespace
{
// Ties an instance to a shader group and keeps its parameter slots in step with it. Linking a
// group leads to bindGroup, which sizes the slots, points them at the named globals and then lets
// the material write its values. The group's layout version is recorded at the end of that path
// and compared later by checkGroupVersion. Loading sizes and fills the slots from the file alone
// and leaves binding to the next version check, while cloning binds first and copies the values
// last.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PShaderInstance&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PShaderInstance&>(object).save(parser); }

PAttributeDefinition s_attributes[] = {
    {"shaderGroup", &PShaderInstance::s_shaderGroupIndex, PE_ATTRIBUTE_KIND_STRING},
    {"shaderMaterial", &PShaderInstance::s_shaderMaterialIndex, PE_ATTRIBUTE_KIND_STRING},
    {"parameterCount", &PShaderInstance::s_parameterCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"parameterSavedCount", &PShaderInstance::s_parameterSavedCountIndex, PE_ATTRIBUTE_KIND_INT},
};

const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

PLinkHandler* orResolver(PLinkHandler* handler)
{
    return handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton;
}
} // namespace

int32_t PShaderInstance::s_shaderGroupIndex = 0;
int32_t PShaderInstance::s_shaderMaterialIndex = 0;
int32_t PShaderInstance::s_parameterCountIndex = 0;
int32_t PShaderInstance::s_parameterSavedCountIndex = 0;
PElement PShaderInstance::s_element("SHADERINSTANCE", &PObject::s_create<PShaderInstance>,
                                    &PRenderDeviceBound::s_element, s_attributes,
                                    int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);

// Kinds up to PSHADERPARAM_UAV hold an object and go through setTexture, so that the receiving
// slot gets its own reference. The remaining kinds are copied as a full 64 bytes whatever their
// format, so a single float brings the rest of its payload along.
PResult copyParameterValue(PShaderParameterBlock& block, int32_t index, const PShaderParameterValue& value,
                           PObject* owner, PLinkHandler* handler)
{
    if (value.m_kind <= PSHADERPARAM_UAV)
        return block.setTexture(index, value.getResource(), value.m_kind, owner, handler);
    return block.setMatrix4(index, value.m_payload.m_bytes, value.m_kind, value.m_format);
}

PShaderInstance::PShaderInstance(PDatabase* database, const char* name) : PRenderDeviceBound(database, name) {}

PShaderInstance::~PShaderInstance()
{
    // The links are released in the name of this object, so they go while it is still a whole
    // PShaderInstance. resize then returns the pooled values and only forgets the shared globals.
    releaseLinks();
    resize(0);
}

const PElement* PShaderInstance::getElement() const { return &s_element; }

bool PShaderInstance::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Leaves the slots in place, but with no group, no material and the instance's own values zeroed.
// Slots that share a global keep pointing at it.
void PShaderInstance::releaseLinks()
{
    PLinkProxy<PShaderGroup> group(&m_group);
    PLinkResolver::releaseLink(this, group);
    m_group = nullptr;
    PLinkProxy<PMaterial> material(&m_material);
    PLinkResolver::releaseLink(this, material);
    m_material = nullptr;
    dropResourceLinks();
}

void PShaderInstance::removeAllUserData()
{
    releaseLinks();
    PRenderDeviceBound::removeAllUserData();
}

// ---- The group ------------------------------------------------------------------

PResult PShaderInstance::setShader(PShaderGroup* group, PLinkHandler* handler)
{
    if (m_group != nullptr)
        return PE_RESULT_VALUE_ALREADY_SET;
    PLinkProxy<PShaderGroup> proxy(&m_group);
    const PResult result = orResolver(handler)->link(this, group, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return bindGroup();
}

PResult PShaderInstance::changeShader(PShaderGroup* group, PLinkHandler* handler)
{
    if (group == nullptr)
        return PE_RESULT_OBJECT_NOT_FOUND;
    if (group == m_group)
        return PE_RESULT_NO_ERROR;
    PLinkProxy<PShaderGroup> proxy(&m_group);
    PResult result = PLinkResolver::releaseLink(this, proxy);
    // setShader refuses while m_group is set, so it is cleared even when releaseLink reports an
    // error. From here on a failure leaves the instance without its old group.
    m_group = nullptr;
    if (result == PE_RESULT_NO_ERROR)
        result = setShader(group, handler);
    return result == PE_RESULT_NO_ERROR ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
}

// The order counts: slots first, then globals, then the material, so that the material can still
// replace a shared global in a slot with a value of the instance's own.
PResult PShaderInstance::bindGroup()
{
    if (m_group == nullptr)
    {
        resize(0);
        markDirty(c_dirtyCreate);
        return PE_RESULT_NO_ERROR;
    }
    const uint32_t count = m_group->getParameterCount();
    // resize empties the slots even when the count stays the same, so it is skipped then. This
    // lets a loaded instance keep its values: 6 slots from the file stay for a group of 6
    // parameters, while a group of 7 drops them and gets 7 empty slots.
    const bool resized = count != getCount();
    if (resized)
    {
        const PResult result = resize(count);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    markDirty(c_dirtyUpload | (resized ? c_dirtyCreate : 0));
    for (uint32_t i = 0; i < count; ++i)
    {
        // A parameter whose name matches a listed global points at that global's value from now
        // on, which replaces whatever the slot held, a value from the file included.
        PShaderParameterGlobal* global = PShaderParameterGlobal::find(m_group->getParameterDefinition(i)->getName());
        if (global != nullptr)
            setShared(int32_t(i), &global->getValue());
    }
    applyMaterial();
    return PE_RESULT_NO_ERROR;
}

bool PShaderInstance::checkGroupVersion()
{
    // A loaded instance still records version 0, so a group with any other version is bound here
    // for the first time.
    if (m_group == nullptr || m_group->getLayoutVersion() == m_boundGroupVersion)
        return false;
    bindGroup();
    // A group whose slots could not be had is not tried again every frame.
    m_boundGroupVersion = m_group->getLayoutVersion();
    return true;
}

PResult PShaderInstance::setMaterial(PMaterial* material, PLinkHandler* handler)
{
    PLinkProxy<PMaterial> proxy(&m_material);
    const PResult result = orResolver(handler)->link(this, material, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    applyMaterial();
    return PE_RESULT_NO_ERROR;
}

void PShaderInstance::applyMaterial()
{
    if (m_group == nullptr)
        return;
    if (m_material != nullptr)
        m_material->applyToShaderInstance(this, nullptr);
    m_boundGroupVersion = m_group->getLayoutVersion();
}

// ---- Parameters -------------------------------------------------------------

int32_t PShaderInstance::getParameterIndex(const CommonCore::tvTag& name) const
{
    return m_group != nullptr ? m_group->getParameterIndex(name) : -1;
}

const PShaderParameterDefinition* PShaderInstance::getParameterDefinition(int32_t index) const
{
    if (m_group == nullptr || index < 0)
        return nullptr;
    return m_group->getParameterDefinition(uint32_t(index));
}

bool PShaderInstance::syncParameters()
{
    if (getPlatformData() == nullptr)
        return false;
    const uint32_t count = getChangeCount();
    // exchange reads and records in one step: with 5 synced and a change count of 7, the first
    // call stores 7 and returns true, the next finds 7 and returns false. Of two threads arriving
    // with the same new count, only the first is told to refill.
    return m_syncedChangeCount.exchange(count, std::memory_order_relaxed) != count;
}

PResult PShaderInstance::copyParametersTo(PShaderInstance* target, PLinkHandler* handler) const
{
    if (m_group == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    if (target == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Empty slots and parameters unknown to the target are skipped. The first failing copy ends
    // the loop, and values copied before it stay in the target.
    for (uint32_t i = 0; i < getCount() && i < m_group->getParameterCount(); ++i)
    {
        const PShaderParameterValue* value = getValue(int32_t(i));
        if (value == nullptr)
            continue;
        // The two groups may order their parameters differently, so slot 2 here can land in slot 5
        // there.
        const int32_t index = target->getParameterIndex(m_group->getParameterDefinition(i)->getName());
        if (index < 0 || uint32_t(index) >= target->getCount())
            continue;
        const PResult result = copyParameterValue(*target, index, *value, target, handler);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

PResult PShaderInstance::copyParametersFrom(const PShaderInstance* source, PLinkHandler* handler)
{
    if (m_group == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    if (source == nullptr || source->m_group != m_group)
        return PE_RESULT_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < getCount() && i < source->getCount(); ++i)
    {
        const PShaderParameterValue* value = source->getValue(int32_t(i));
        // An empty slot on this side stays empty. A slot that shares a global counts as filled and
        // gets a value of its own.
        if (value == nullptr || getValue(int32_t(i)) == nullptr)
            continue;
        const PResult result = copyParameterValue(*this, int32_t(i), *value, this, handler);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// ---- Files ------------------------------------------------------------------------

PResult PShaderInstance::load(PParser& parser)
{
    const char* text = nullptr;
    if (!parser.getAttribute(s_shaderGroupIndex, &text) || text == nullptr)
    {
        PError::setLastError("Shader instance %s: shaderGroup is missing", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // The link may be completed only after load returns, so nothing below relies on m_group, and
    // the number of slots comes from the file.
    PLinkProxy<PShaderGroup> group(&m_group);
    PResult result = parser.requestLink(this, text, group);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    text = nullptr;
    if (parser.getAttribute(s_shaderMaterialIndex, &text) && text != nullptr)
    {
        PLinkProxy<PMaterial> material(&m_material);
        result = parser.requestLink(this, text, material);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    int32_t count = 0;
    int32_t saved = 0;
    if (!parser.getAttribute(s_parameterCountIndex, &count) || !parser.getAttribute(s_parameterSavedCountIndex, &saved))
    {
        PError::setLastError("Shader instance %s: parameterCount or parameterSavedCount is missing", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // Each saved value needs a slot of its own, so 5 values of 4 parameters are refused.
    if (count < 0 || uint32_t(count) > c_maxParameters || saved < 0 || saved > count)
    {
        PError::setLastError("Shader instance %s: %d values of %d parameters", nameOf(*this), saved, count);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // The slots must exist before the values are read, because each parameterID is checked against
    // their number. The calls that follow keep the order in which save writes.
    result = resize(uint32_t(count));
    if (result == PE_RESULT_NO_ERROR)
        result = loadDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PShaderParameterBlock::load(parser, this, uint32_t(saved));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return skipRestOfElement(parser);
}

PResult PShaderInstance::save(PParser& parser)
{
    int32_t saved = 0;
    // Shared globals count as well, because the block's save writes each slot that is not null.
    // The count and the elements written must agree for load to find the end of the values.
    for (uint32_t i = 0; i < getCount(); ++i)
        saved += getValue(int32_t(i)) != nullptr ? 1 : 0;
    const int32_t count = int32_t(getCount());
    // Both links are always written (empty when null): the group's is
    // required when the instance is read back.
    PLinkProxy<PShaderGroup> group(&m_group);
    PResult result = parser.writeLinkAttribute(s_shaderGroupIndex, PE_ATTRIBUTE_KIND_LINK, &group);
    PLinkProxy<PMaterial> material(&m_material);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_shaderMaterialIndex, PE_ATTRIBUTE_KIND_LINK, &material);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_parameterCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_parameterSavedCountIndex, PE_ATTRIBUTE_KIND_INT, &saved);
    if (result == PE_RESULT_NO_ERROR)
        result = saveDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PShaderParameterBlock::save(parser);
    return result;
}

PResult PShaderInstance::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderDeviceBound::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PShaderInstance* copy = static_cast<PShaderInstance*>(clone);
    if (m_group != nullptr)
        result = copy->setShader(m_group, handler);
    if (result == PE_RESULT_NO_ERROR && m_material != nullptr)
        result = copy->setMaterial(m_material, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    copy->m_userMask = m_userMask;
    // Comes last because copyFrom empties the slots and refills them from this instance, so its
    // present values win over what binding and the material have just written. Shared globals stay
    // shared in the copy.
    return copy->copyFrom(*this, copy, handler);
}

PShaderInstance* PShaderInstance::create(PShaderGroup* group, PDatabase* database, const char* name, PResult* result)
{
    PResult outcome = PE_RESULT_NO_ERROR;
    PObject* object = createListedObject(database, &s_element, name, &outcome);
    if (object != nullptr)
    {
        // This can still fail after the object was made, in linking or in sizing the slots. The
        // half-bound object is then deleted and the caller gets null with the reason.
        outcome = static_cast<PShaderInstance*>(object)->setShader(group, &PLinkHandlerLinkResolver::s_singleton);
        if (outcome != PE_RESULT_NO_ERROR)
        {
            delete object;
            object = nullptr;
        }
    }
    if (result != nullptr)
        *result = outcome;
    return static_cast<PShaderInstance*>(object);
}

bool PShaderInstance::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
