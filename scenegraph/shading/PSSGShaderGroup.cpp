// PSSGShaderGroup.cpp
#include "scenegraph/shading/PSSGShaderGroup.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderLayer.h"

#include <new>

namespace PSSG
{
namespace
{
// The serialization registry works on PObject, so these two adapters cast back to the group. The
// cast is unchecked and holds because registerSerialization pairs them with the group's own
// element.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PShaderGroup&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PShaderGroup&>(object).save(parser); }

// Each row ties an attribute name to the static that holds its index. load and save address the
// attributes through those statics, so a new count needs a row here, a static and code in both.
PAttributeDefinition s_attributes[] = {
    {"parameterCount", &PShaderGroup::s_parameterCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"parameterStreamCount", &PShaderGroup::s_parameterStreamCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"cbInstancingCount", &PShaderGroup::s_cbInstancingCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"passCount", &PShaderGroup::s_passCountIndex, PE_ATTRIBUTE_KIND_INT},
};

// Every definition and pass is a child element of at least this many bytes,
// so counts that the rest of the file cannot hold are refused before they
// size anything.
constexpr uint64_t c_minChildElementBytes = 8;

// An object may have no name, and a null passed to %s is undefined, so messages get an empty text
// instead.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }
} // namespace

int32_t PShaderGroup::s_parameterCountIndex = 0;
int32_t PShaderGroup::s_parameterStreamCountIndex = 0;
int32_t PShaderGroup::s_cbInstancingCountIndex = 0;
int32_t PShaderGroup::s_passCountIndex = 0;
// Objects of this element are made by s_create<PShaderGroup>, which is what lets create cast its
// result without a type test.
PElement PShaderGroup::s_element("SHADERGROUP", &PObject::s_create<PShaderGroup>, &PRenderDeviceBound::s_element,
                                 s_attributes, int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);

PShaderGroup::PShaderGroup(PDatabase* database, const char* name) : PRenderDeviceBound(database, name) {}

// The links must go while the group is still whole: the group is their linking object, and the
// base destructor runs only after the member vectors are gone. Passes are held by raw pointer, so
// setPassCount(0) is what deletes them; the definitions go with their vectors.
PShaderGroup::~PShaderGroup()
{
    releasePassLinks();
    setPassCount(0);
    for (uint32_t i = 0; i < m_parameters.size(); ++i)
        m_parameters[i].dropResourceLinks();
    for (uint32_t i = 0; i < m_instancingBuffers.size(); ++i)
    {
        for (uint32_t p = 0; p < m_instancingBuffers[i].m_parameters.size(); ++p)
            m_instancingBuffers[i].m_parameters[p].dropResourceLinks();
    }
}

const PElement* PShaderGroup::getElement() const { return &s_element; }

bool PShaderGroup::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Unlinks every pass but keeps the pass objects and their definitions, so the group can still be
// walked, refilled or destroyed afterwards.
void PShaderGroup::releasePassLinks()
{
    for (uint32_t i = 0; i < m_passes.size(); ++i)
    {
        m_passes[i]->releasePrograms(this);
        m_passes[i]->dropResourceLinks();
    }
}

// Does the same unlinking as the destructor but deletes no pass and no definition. The group's own
// links are dropped before the base class clears its part.
void PShaderGroup::removeAllUserData()
{
    releasePassLinks();
    for (uint32_t i = 0; i < m_parameters.size(); ++i)
        m_parameters[i].dropResourceLinks();
    for (uint32_t i = 0; i < m_instancingBuffers.size(); ++i)
    {
        for (uint32_t p = 0; p < m_instancingBuffers[i].m_parameters.size(); ++p)
            m_instancingBuffers[i].m_parameters[p].dropResourceLinks();
    }
    PRenderDeviceBound::removeAllUserData();
}

PResult PShaderGroup::fixup()
{
    // A group without passes has nothing that could require instancing.
    bool instancingOnly = m_passes.size() != 0;
    // One pass with any other capability clears the result: REQUIRE_INSTANCING next to SUPPORT_ANY
    // gives false, two REQUIRE_INSTANCING passes give true.
    for (uint32_t i = 0; i < m_passes.size(); ++i)
        instancingOnly = instancingOnly && m_passes[i]->m_instancingCapabilities == PSHADERPASS_REQUIRE_INSTANCING;
    m_instancingOnly = instancingOnly;
    m_hasOpacityTexture = getParameterIndex(CommonCore::tvTag("OpacityTexture")) >= 0;
    return PE_RESULT_NO_ERROR;
}

// ---- Passes -------------------------------------------------------------------

PResult PShaderGroup::setPassCount(uint32_t count)
{
    // Passes below both counts are left as they are. Going from 3 to 1 deletes passes 1 and 2 and
    // skips the second loop; going from 1 to 3 creates passes 1 and 2. The mask list is not
    // touched here, so load and cloneData call rebuildPassMasks after filling the passes.
    const uint32_t old = m_passes.size();
    for (uint32_t i = count; i < old; ++i)
    {
        // Links are released before the delete because the pass destructor does not release them.
        m_passes[i]->releasePrograms(this);
        m_passes[i]->dropResourceLinks();
        delete m_passes[i];
        m_passes[i] = nullptr;
    }
    m_passes.resize(count);
    for (uint32_t i = old; i < count; ++i)
    {
        m_passes[i] = new (std::nothrow) PShaderGroupPass(this);
        if (m_passes[i] == nullptr)
        {
            // Keep only the passes that exist: nothing may see a null slot.
            m_passes.resize(i);
            PError::setLastError("Shader group %s: no memory for pass %u", nameOf(*this), i);
            return PE_RESULT_OUT_OF_MEMORY;
        }
    }
    return PE_RESULT_NO_ERROR;
}

// Needed whenever pass masks changed without setPassConfigMask, as after load and cloneData. Masks
// 1 and 4 give the list {1, 4} and the union 5; without passes the union is 0, not the initial 1.
void PShaderGroup::rebuildPassMasks()
{
    m_passMasks.clear();
    const uint32_t wanted = m_passes.size() < 8 ? 8 : m_passes.size();
    if (m_passMasks.capacity() < wanted)
        m_passMasks.reserve(wanted);
    uint64_t unionMask = 0;
    for (uint32_t i = 0; i < m_passes.size(); ++i)
    {
        m_passMasks.push_back(m_passes[i]->m_passConfigMask);
        unionMask |= m_passes[i]->m_passConfigMask;
    }
    m_unionMask = unionMask;
}

void PShaderGroup::passChanged() { markDirty(c_dirtyUpload); }

void PShaderGroup::passConfigurationChanged() { rebuildPassMasks(); }

// Compares addresses, not contents, so two passes with equal settings are still told apart.
int32_t PShaderGroup::findPass(const PShaderGroupPass* pass) const
{
    for (uint32_t i = 0; i < m_passes.size(); ++i)
    {
        if (m_passes[i] == pass)
            return int32_t(i);
    }
    return -1;
}

// ---- Definitions --------------------------------------------------------------

int32_t PShaderGroup::getParameterIndex(const CommonCore::tvTag& name) const
{
    for (uint32_t i = 0; i < m_parameters.size(); ++i)
    {
        if (m_parameters[i].getName() == name)
            return int32_t(i);
    }
    return -1;
}

PResult PShaderGroup::setParameterFromResource(uint32_t index, const PShaderResourceDefinition& resource, uint8_t kind,
                                               uint8_t format, const PShaderParameterValue* value)
{
    if (index >= m_parameters.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return m_parameters[index].set(resource.m_name, kind, format, 0, 0, value);
}

// ---- Files ----------------------------------------------------------------------

PResult PShaderGroup::load(PParser& parser)
{
    int32_t parameterCount = 0;
    int32_t bufferCount = 0;
    int32_t streamCount = 0;
    int32_t passCount = 0;
    if (!parser.getAttribute(s_parameterCountIndex, &parameterCount) ||
        !parser.getAttribute(s_parameterStreamCountIndex, &streamCount) ||
        !parser.getAttribute(s_passCountIndex, &passCount))
    {
        PError::setLastError("Shader group %s: parameterCount, parameterStreamCount or passCount is missing",
                             nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // The only optional count: its result is not tested, and 0 is the value meant for a file
    // without it.
    parser.getAttribute(s_cbInstancingCountIndex, &bufferCount);
    // Each count goes through uint32_t before it is widened, so neither the 64-bit sum nor the
    // product below can overflow. A negative count looks huge here, but the sign tests come first.
    // Example: 10 parameters, 2 streams and 1 pass make 13 children, which need at least 104
    // remaining bytes.
    const uint64_t children =
        uint64_t(uint32_t(parameterCount)) + uint32_t(bufferCount) + uint32_t(streamCount) + uint32_t(passCount);
    if (parameterCount < 0 || bufferCount < 0 || streamCount < 0 || passCount < 0 ||
        children * c_minChildElementBytes > remainingBytes(parser))
    {
        PError::setLastError("Shader group %s: counts %d, %d, %d, %d do not fit the rest of the file", nameOf(*this),
                             parameterCount, bufferCount, streamCount, passCount);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // All lists get their final size, and the passes are created, before any child is read,
    // because the loops below load into existing slots.
    m_parameters.resize(uint32_t(parameterCount));
    m_instancingBuffers.resize(uint32_t(bufferCount));
    m_streams.resize(uint32_t(streamCount));
    PResult result = setPassCount(uint32_t(passCount));
    if (result == PE_RESULT_NO_ERROR)
        result = loadDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    // The children are read in the order save writes them: parameters, instancing buffers,
    // streams, layer mask, passes. Changing the order on one side makes files already written
    // unreadable.
    for (uint32_t i = 0; i < m_parameters.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_parameters[i].load(parser, this);
    // A definition that cannot be read leaves the parser out of step with
    // the children that follow: its failure ends the load.
    for (uint32_t i = 0; i < m_instancingBuffers.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_instancingBuffers[i].load(parser, this);
    for (uint32_t i = 0; i < m_streams.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_streams[i].load(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = loadLayerMask(m_layerMask, parser);
    for (uint32_t i = 0; i < m_passes.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_passes[i]->load(parser, this);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // A pass stores its loaded mask without telling the owner to rebuild, so it is done once here
    // for all passes.
    rebuildPassMasks();
    return skipRestOfElement(parser);
}

PResult PShaderGroup::save(PParser& parser)
{
    // The two arrays are paired by position: counts[i] is written under indices[i].
    const int32_t counts[4] = {int32_t(m_parameters.size()), int32_t(m_streams.size()),
                               int32_t(m_instancingBuffers.size()), int32_t(m_passes.size())};
    const int32_t indices[4] = {s_parameterCountIndex, s_parameterStreamCountIndex, s_cbInstancingCountIndex,
                                s_passCountIndex};
    PResult result = PE_RESULT_NO_ERROR;
    for (int32_t i = 0; i < 4 && result == PE_RESULT_NO_ERROR; ++i)
        result = parser.writeAttribute(indices[i], PE_ATTRIBUTE_KIND_INT, &counts[i]);
    if (result == PE_RESULT_NO_ERROR)
        result = saveDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    // A definition that is not written would leave the counts above wrong
    // and the file unreadable: its failure fails the save.
    for (uint32_t i = 0; i < m_parameters.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_parameters[i].save(parser);
    for (uint32_t i = 0; i < m_instancingBuffers.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_instancingBuffers[i].save(parser);
    for (uint32_t i = 0; i < m_streams.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_streams[i].save(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = saveLayerMask(m_layerMask, parser);
    for (uint32_t i = 0; i < m_passes.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_passes[i]->save(parser);
    return result;
}

// Copies passes first, then definitions, then the derived state. Passes the clone already has are
// reused, since setPassCount only adds or removes at the end. On an error it returns with the
// clone partly filled and its layout version not raised here.
PResult PShaderGroup::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderDeviceBound::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PShaderGroup* copy = static_cast<PShaderGroup*>(clone);
    copy->releasePassLinks();
    result = copy->setPassCount(m_passes.size());
    for (uint32_t i = 0; i < m_passes.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = copy->m_passes[i]->copyFrom(*m_passes[i], copy, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    copy->m_instancingBuffers.clear();
    copy->m_instancingBuffers.resize(m_instancingBuffers.size());
    for (uint32_t i = 0; i < m_instancingBuffers.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = copy->m_instancingBuffers[i].copy(m_instancingBuffers[i], copy, handler);
    copy->m_parameters.clear();
    copy->m_parameters.resize(m_parameters.size());
    for (uint32_t i = 0; i < m_parameters.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = copy->m_parameters[i].copy(m_parameters[i], copy, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Stream definitions own nothing and hold no links, so plain element copies do, without owner
    // or handler.
    copy->m_streams.destroy();
    for (uint32_t i = 0; i < m_streams.size(); ++i)
        copy->m_streams.push_back(m_streams[i]);

    // copyFrom does not make the owner rebuild its masks, so the list is rebuilt here. The union
    // is then taken from the source as it stands, which is still the initial 1 if the source never
    // rebuilt its masks.
    copy->rebuildPassMasks();
    copy->m_unionMask = m_unionMask;
    copy->m_instancingOnly = m_instancingOnly;
    copy->m_hasOpacityTexture = m_hasOpacityTexture;
    copy->m_layerMask = m_layerMask;
    // The instances bound to the copy must bind again.
    ++copy->m_layoutVersion;
    return PE_RESULT_NO_ERROR;
}

PObject* createListedObject(PDatabase* database, const PElement* type, const char* name, PResult* result)
{
    // This result stands when database is null; otherwise createObject gets the variable to report
    // its own.
    PResult outcome = PE_RESULT_NULL_POINTER_ARGUMENT;
    PObject* object = database != nullptr ? database->createObject(type, name, &outcome) : nullptr;
    if (object != nullptr)
    {
        outcome = database->addObject(object);
        if (outcome != PE_RESULT_NO_ERROR)
        {
            // An object the database did not accept has no other owner, so it is deleted here and
            // the caller gets null with the error.
            delete object;
            object = nullptr;
        }
    }
    if (result != nullptr)
        *result = outcome;
    return object;
}

PShaderGroup* PShaderGroup::create(PDatabase* database, const char* name, PResult* result)
{
    return static_cast<PShaderGroup*>(createListedObject(database, &s_element, name, result));
}

PShaderGroup* PDatabase::linkShaderGroup(const char* fileName, const char* groupName)
{
    if (fileName == nullptr || groupName == nullptr)
        return nullptr;
    const uint32_t id = PLinkResolver::findDatabaseIdByName(fileName);
    // A database still being read is not waited for: it is not loaded yet.
    const PDatabase* registered = id != 0 ? PLinkResolver::findDatabase(id) : nullptr;
    if (registered == nullptr || !registered->isLoaded())
        return nullptr;
    // The database is fetched again through the lock instead of using the pointer found above,
    // since it may have gone between the check and the lock.
    const PDatabaseReadLock lock(id, true);
    const PDatabase* database = lock.getDatabase();
    PObject* object = database != nullptr ? database->link(groupName) : nullptr;
    // The name may belong to an object of another type, so the type is checked before the cast.
    return object != nullptr && object->isTypeOf(&PShaderGroup::s_element) ? static_cast<PShaderGroup*>(object)
                                                                           : nullptr;
}

bool PShaderGroup::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
