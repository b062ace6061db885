// PSSGRenderStream.cpp
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

namespace PSSG
{
// Implements a scene-graph object that points at one stream of a data block through a block link
// plus an index, and reads type and address from the block at call time. The type and address
// getters go through getStreamDefinition, so a missing block or a bad index falls back to null or
// to the shared null types. The link is made and released through a PLinkProxy on m_dataBlock, in
// setDataBlock, copyTo, load and the destructor. registerSerialization ties the load and save
// wrappers to this type through s_element.
int32_t PRenderStream::s_dataBlockIndex = 0;
int32_t PRenderStream::s_subStreamIndex = 0;

namespace
{
PAttributeDefinition s_attributes[] = {
    {"dataBlock", &PRenderStream::s_dataBlockIndex, PE_ATTRIBUTE_KIND_STRING},
    {"subStream", &PRenderStream::s_subStreamIndex, PE_ATTRIBUTE_KIND_INT},
};

// The unchecked cast here and in saveFunction relies on registerSerialization pairing both
// functions with PRenderStream's own s_element.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PRenderStream&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PRenderStream&>(object).save(parser); }

// Lets setDataBlock and copyTo accept a null handler; the resolver singleton then makes the link.
PLinkHandler* handlerOr(PLinkHandler* handler)
{
    return handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton;
}
} // namespace

PElement PRenderStream::s_element("RENDERSTREAM", &PObject::s_create<PRenderStream>, &PObject::s_element, s_attributes,
                                  int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);

PRenderStream::PRenderStream(PDatabase* database, const char* name)
    : PObject(database, name), m_dataBlock(nullptr), m_subStream(-1)
{
}

PRenderStream::~PRenderStream()
{
    // A render data source that owns this stream must not keep it in a
    // slot once it is gone.
    PRenderDataSource::releaseFromOwner(this);
    PLinkProxy<PDataBlock> proxy(&m_dataBlock);
    PLinkResolver::releaseLink(this, proxy);
    m_dataBlock = nullptr;
}

const PElement* PRenderStream::getElement() const { return &s_element; }

bool PRenderStream::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// The index is stored before the link is tried, so it stays changed even when the handler refuses
// the block. Its range is not checked here; getStreamDefinition deals with that on reading.
PResult PRenderStream::setDataBlock(PDataBlock* block, int32_t subStream, PLinkHandler* handler)
{
    m_subStream = subStream;
    PLinkProxy<PDataBlock> proxy(&m_dataBlock);
    return handlerOr(handler)->link(this, block, proxy);
}

PResult PRenderStream::copyTo(PRenderStream* target, PLinkHandler* handler) const
{
    if (target == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    target->m_subStream = m_subStream;
    // The proxy wraps the target's own field and target is passed as the linking object, so the
    // new link belongs to the copy and not to this stream.
    PLinkProxy<PDataBlock> proxy(&target->m_dataBlock);
    return handlerOr(handler)->link(target, m_dataBlock, proxy);
}

const PDataBlockStreamDefinition* PRenderStream::getStreamDefinition() const
{
    // The sign test must come before the cast: the unset index -1 would otherwise become
    // 4294967295. The upper bound is left to getStream.
    if (m_dataBlock == nullptr || m_subStream < 0)
        return nullptr;
    return m_dataBlock->getStream(uint32_t(m_subStream));
}

PRenderDataType* PRenderStream::getRenderType() const
{
    const PDataBlockStreamDefinition* definition = getStreamDefinition();
    // Without a definition callers get the address of a shared null type, so they need no test for
    // a missing block.
    return definition != nullptr ? definition->m_renderType : &PRenderDataType::s_null;
}

const PDataTypeInfo* PRenderStream::getDataType() const
{
    const PDataBlockStreamDefinition* definition = getStreamDefinition();
    return definition != nullptr ? definition->m_dataType : &PDataTypeInfo::s_builtIn[PDATATYPE_NULL];
}

void* PRenderStream::getDataAddress() const
{
    const PDataBlockStreamDefinition* definition = getStreamDefinition();
    // A non-null definition implies a non-null m_dataBlock, which is why the block is used here
    // without its own test.
    if (definition == nullptr || m_dataBlock->getData() == nullptr)
        return nullptr;
    return static_cast<uint8_t*>(m_dataBlock->getData()) + definition->m_offset;
}

void PRenderStream::removeAllUserData()
{
    PObject::removeAllUserData();
    // Only the block link goes; m_subStream keeps its value, but the stream has no definition
    // until a block is linked again.
    PLinkProxy<PDataBlock> proxy(&m_dataBlock);
    PLinkResolver::releaseLink(this, proxy);
    m_dataBlock = nullptr;
}

PResult PRenderStream::load(PParser& parser)
{
    // Both are read before the link is requested, so that a refused element
    // leaves no request behind.
    const char* blockText = nullptr;
    parser.exchangeString(s_dataBlockIndex, blockText);
    int32_t subStream = 0;
    if (blockText == nullptr || blockText[0] == '\0' || !parser.getAttribute(s_subStreamIndex, &subStream))
    {
        PError::setLastError("Render stream %s: dataBlock or subStream is missing",
                             getName() != nullptr ? getName() : "");
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // Assigned only after both attributes were found, so a refused element leaves the old index in
    // place.
    m_subStream = subStream;
    PLinkProxy<PDataBlock> proxy(&m_dataBlock);
    PResult result = parser.requestLink(this, blockText, proxy);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    return result == PE_RESULT_NO_ERROR ? skipRestOfElement(parser) : result;
}

PResult PRenderStream::save(PParser& parser)
{
    PLinkProxy<PDataBlock> proxy(&m_dataBlock);
    PResult result = parser.writeLinkAttribute(s_dataBlockIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_subStreamIndex, PE_ATTRIBUTE_KIND_INT, &m_subStream);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    return result;
}

PResult PRenderStream::cloneData(PObject* clone, PLinkHandler* handler)
{
    // Unlike copyTo, a null handler is an error here and does not fall back to the resolver.
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PResult result = PObject::cloneData(clone, handler);
    // The base copy comes first, and its failure leaves the clone's index and block link as they
    // were. The clone must already be a PRenderStream, since the cast is not checked.
    return result == PE_RESULT_NO_ERROR ? copyTo(static_cast<PRenderStream*>(clone), handler) : result;
}

bool PRenderStream::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
