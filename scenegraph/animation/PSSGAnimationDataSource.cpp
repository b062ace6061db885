// PSSGAnimationDataSource.cpp
#include "scenegraph/animation/PSSGAnimationDataSource.h"

#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstring>

namespace PSSG
{
namespace
{
// The header gives this text's size as a plain number, and getOutputName derives its copy length
// from that number. The assertion below stops the build when one is changed without the other.
const char c_outputName[] = "Slot Array";
static_assert(sizeof(c_outputName) == PAnimationDataSource::c_outputNameSize);

PAttributeDefinition s_dataSourceAttributes[] = {
    {"animationSet", &PAnimationDataSource::s_animationSetIndex, PE_ATTRIBUTE_KIND_STRING},
};
} // namespace

int32_t PAnimationDataSource::s_animationSetIndex = 0;
PElement PAnimationDataSource::s_element("ANIMATIONDATASOURCE", nullptr, &PAnimationHierarchyNode::s_element,
                                         s_dataSourceAttributes,
                                         int32_t(sizeof(s_dataSourceAttributes) / sizeof(s_dataSourceAttributes[0])),
                                         0);

PAnimationDataSource::PAnimationDataSource(PDatabase* database, const char* name)
    : PAnimationHierarchyNode(database, name)
{
}

PAnimationDataSource::~PAnimationDataSource()
{
    // The proxy wraps the address of m_animationSet, so releaseLink can both drop the link and
    // clear the member. After removeAllUserData the member is already null and this does nothing.
    PLinkProxy<PAnimationSet> proxy(&m_animationSet);
    releaseLink(proxy);
}

const PElement* PAnimationDataSource::getElement() const { return &s_element; }

bool PAnimationDataSource::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

void PAnimationDataSource::removeAllUserData()
{
    PAnimationHierarchyNode::removeAllUserData();
    PLinkProxy<PAnimationSet> proxy(&m_animationSet);
    releaseLink(proxy);
}

PResult PAnimationDataSource::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The base part comes first. Its failure, or a source without a set, ends the clone with the
    // base's result.
    const PResult result = PAnimationHierarchyNode::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR || m_animationSet == nullptr)
        return result;
    // The cast is unchecked, so clone has to be a PAnimationDataSource. The call is virtual, so a
    // derived class that overrides setAnimationSet gets its own version run on the copy.
    return static_cast<PAnimationDataSource*>(clone)->setAnimationSet(m_animationSet, *handler);
}

int32_t PAnimationDataSource::getOutputType() const { return PANIM_INPUT_DATA_SOURCE; }

PResult PAnimationDataSource::getOutputName(int32_t index, char* buffer, uint32_t size) const
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // The length passed is 10, without the terminator, so a size of 11 is the smallest that
    // copyName accepts.
    return PAnimationDataSourceUtil::copyName(c_outputName, c_outputNameSize - 1, buffer, size);
}

uint32_t PAnimationDataSource::getStateSize() const { return 0; }

uint32_t PAnimationDataSource::getParameterBlockSize() const { return 0; }

uint32_t PAnimationDataSource::getExtraSize() const { return 0; }

void PAnimationDataSource::prepare(PAnimationNetworkInstance*, void*, void*) {}

void PAnimationDataSource::activate() {}

void PAnimationDataSource::deactivate() {}

PAnimationEvaluateFunction PAnimationDataSource::getEvaluateFunction() const { return nullptr; }

PResult PAnimationDataSource::setAnimationSet(PAnimationSet* animationSet, PLinkHandler& handler)
{
    PLinkProxy<PAnimationSet> proxy(&m_animationSet);
    return handler.link(this, animationSet, proxy);
}

uint32_t PAnimationDataSource::getSlotCount() const
{
    return m_animationSet != nullptr ? m_animationSet->getSlotCount() : 0;
}

PResult PAnimationDataSource::linkDataSource(PLinkProxyBase& proxy, PAnimationDataSource* source, PLinkHandler& handler)
{
    // Only a real source is checked, so an input can be cleared even while this source has no
    // animation set.
    if (source != nullptr)
    {
        if (m_animationSet == nullptr)
            return PE_RESULT_INSUFFICIENT_DATA;
        // The sets are compared by address, so two different sets with equal slot counts still do
        // not match. A source without a set gives null, which cannot equal the non-null member,
        // and is refused here too. Both sources therefore need their set before they are linked.
        if (source->getAnimationSet() != m_animationSet)
            return PE_RESULT_OBJECT_NOT_FOUND;
    }
    return handler.link(this, source, proxy);
}

PResult PAnimationDataSource::loadBase(PParser& parser)
{
    // The attribute is tested before anything is requested, so a missing one leaves the member and
    // the object base untouched.
    const char* setText = getTextAttribute(parser, s_animationSetIndex);
    if (setText == nullptr)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PLinkProxy<PAnimationSet> proxy(&m_animationSet);
    const PResult result = parser.requestLink(this, setText, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return PObjectSerialization::loadBase(*this, parser);
}

PResult PAnimationDataSource::saveBase(PParser& parser)
{
    PLinkProxy<PAnimationSet> proxy(&m_animationSet);
    const PResult result = parser.writeLinkAttribute(s_animationSetIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    // The first failure is the one returned, and the object base is then not written.
    return result != PE_RESULT_NO_ERROR ? result : PObjectSerialization::saveBase(*this, parser);
}

void PAnimationDataSource::releaseLink(PLinkProxyBase& proxy)
{
    // An empty link is skipped, which makes repeated releases harmless.
    if (proxy.getTarget() == nullptr)
        return;
    // The resolver is called while the proxy still holds its target; clearing the target first
    // would leave it no link to find.
    PLinkResolver::releaseLink(this, proxy);
    proxy.setTarget(nullptr);
}

// ---- Helpers ------------------------------------------------------------------

namespace PAnimationDataSourceUtil
{
PResult copyName(const char* text, uint32_t length, char* buffer, uint32_t size)
{
    // The terminator needs one byte beyond length: with length 10, size 10 fails and 11 passes.
    // Size is tested before the buffer, so a null buffer with too small a size reports
    // insufficient data.
    if (size <= length)
        return PE_RESULT_INSUFFICIENT_DATA;
    if (buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Only length bytes are read from text, so it need not be terminated itself; the next line
    // adds the terminator.
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return PE_RESULT_NO_ERROR;
}

// Copying bytes avoids any alignment demand on parameterBlock. It must be non-null with room for 8
// bytes, so a prepare that may receive a null block has to test it before calling this.
void writePayloadOffset(void* parameterBlock, uint64_t offset) { std::memcpy(parameterBlock, &offset, sizeof(offset)); }

float timeOf(const PTimeController* controller) { return controller != nullptr ? controller->evaluateTime() : 0.0f; }
} // namespace PAnimationDataSourceUtil

} // namespace PSSG
