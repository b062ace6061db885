// PSSGLinkProxy.cpp
#include "scenegraph/core/PSSGLinkProxy.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Backs the link proxies with type checks, pooled storage and the stock handlers that set a linked
// pointer member. A handler gets a source, a target and a proxy, and either assigns after
// checkLinkTargetType (direct) or passes the call on to PLinkResolver. Links that must wait are
// kept in request objects whose operator new draws from static free lists, so each request class
// needs initialize before its first request and terminate after its last. Without a pool,
// allocation yields null instead of throwing, and callers must test for it.
const char* typeName(const PElement* type)
{
    const char* name = type != nullptr ? type->getName() : nullptr;
    return name != nullptr ? name : "(unnamed)";
}

const char* objectName(const PObject* object)
{
    const char* name = object != nullptr ? object->getName() : nullptr;
    return name != nullptr ? name : "(unnamed)";
}

PResult createPool(PFreeListThreadSafe*& pool, size_t blockSize, int32_t growth, const char* typeName)
{
    // A second initialize keeps the pool as it is, so the growth passed then has no effect.
    if (pool != nullptr)
        return PE_RESULT_NO_ERROR;
    pool = new PFreeListThreadSafe(static_cast<int32_t>(blockSize), growth, typeName, 0);
    return pool != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
}
} // namespace

// Succeeds for anything the proxy may hold and otherwise answers with the error and changes
// nothing, so callers run it before they touch the member or any count.
PResult checkLinkTargetType(const PObject* source, const PObject* target, const PLinkProxyBase& proxy)
{
    // Null means unlink, which suits every element type.
    if (target == nullptr)
        return PE_RESULT_NO_ERROR;
    const PElement* accepted = proxy.getTargetElement();
    // A proxy that names no element type takes any target.
    if (accepted == nullptr || target->isTypeOf(accepted))
        return PE_RESULT_NO_ERROR;
    // A file can name any object: refusing keeps a typed pointer honest.
    PError::setLastError("Link from \"%s\" refused: \"%s\" is a %s, the link takes a %s", objectName(source),
                         objectName(target), typeName(target->getElement()), typeName(accepted));
    return PE_RESULT_OBJECT_OF_WRONG_TYPE;
}

// ---- Proxies ----------------------------------------------------------------

PLinkProxyBase::~PLinkProxyBase() = default;

bool PLinkProxyBase::isSameLink(const PLinkProxyBase& other) const
{
    // The slot address identifies the link, not its current target: two members that point at the
    // same object are still different links.
    return other.getTargetElement() == getTargetElement() && other.getSlot() == getSlot();
}

PLinkRequestBase* PLinkProxyBase::makeLinkRequest(PObject*, const char*) const { return nullptr; }

PCloneLinkRequestBase* PLinkProxyBase::makeCloneLinkRequest(PObject*, PObject*) const { return nullptr; }

void* PLinkProxyBase::getSlot() const { return nullptr; }

// ---- Link requests ----------------------------------------------------------

PFreeListThreadSafe* PLinkRequestBase::s_freeList = nullptr;

// The text is copied because the caller's buffer need not live as long as the request. A null text
// leaves m_linkText null, which differs from an empty text.
PLinkRequestBase::PLinkRequestBase(PObject* source, const char* linkText)
    : m_source(source), m_linkText(nullptr), m_longLinkText(nullptr)
{
    m_shortLinkText[0] = 0;
    PDatabase* database = source != nullptr ? source->getDatabase() : nullptr;
    // The id is stored as a number so that the request can still be matched to its database
    // without touching the source object; 0 stands for no database.
    m_sourceDatabaseId = database != nullptr ? database->getID() : 0;
    if (linkText == nullptr)
        return;
    const size_t size = strlen(linkText) + 1;
    // The size includes the terminator: 63 characters make 64 bytes and stay inside the request,
    // 64 characters make 65 and go to the string heap.
    if (size <= c_shortLinkTextSize)
    {
        memcpy(m_shortLinkText, linkText, size);
        m_linkText = m_shortLinkText;
        return;
    }
    m_longLinkText = copyText(linkText);
    if (m_longLinkText == nullptr)
    {
        // A constructor cannot return an error, so the flag carries it; makeLinkRequest tests it
        // and deletes the request.
        m_lostText = true;
        return;
    }
    m_linkText = m_longLinkText;
}

PLinkRequestBase::~PLinkRequestBase()
{
    freeText(m_longLinkText);
    m_longLinkText = nullptr;
}

void* PLinkRequestBase::operator new(size_t size) noexcept
{
    // Pool blocks have one fixed size, so a larger object is refused here. Because this operator
    // is noexcept, a null result makes the new-expression skip the constructor and yield null.
    if (s_freeList == nullptr || size > c_blockSize)
        return nullptr;
    return s_freeList->allocate();
}

void PLinkRequestBase::operator delete(void* memory)
{
    // After terminate the pool that owned the block is gone, so there is nothing to give it back
    // to.
    if (memory != nullptr && s_freeList != nullptr)
        s_freeList->free(memory);
}

PResult PLinkRequestBase::initialize(int32_t growth)
{
    return createPool(s_freeList, c_blockSize, growth, "PLinkRequests");
}

void PLinkRequestBase::purgeMemory()
{
    if (s_freeList != nullptr)
        s_freeList->purgeMemory();
}

void PLinkRequestBase::terminate()
{
    // Returns early because the report below needs a pool; a second terminate does nothing.
    if (s_freeList == nullptr)
        return;
    (void)s_freeList->reportUnfreed(false);
    delete s_freeList;
    s_freeList = nullptr;
}

int32_t PLinkRequestBase::getInUseCount() { return s_freeList != nullptr ? s_freeList->getInUseCount() : 0; }

// ---- Clone link requests ----------------------------------------------------

PFreeListThreadSafe* PCloneLinkRequestBase::s_freeList = nullptr;

PCloneLinkRequestBase::PCloneLinkRequestBase(PObject* source, PObject* target) : m_target(target), m_source(source) {}

PCloneLinkRequestBase::~PCloneLinkRequestBase() = default;

void* PCloneLinkRequestBase::operator new(size_t size) noexcept
{
    if (s_freeList == nullptr || size > c_blockSize)
        return nullptr;
    return s_freeList->allocate();
}

void PCloneLinkRequestBase::operator delete(void* memory)
{
    if (memory != nullptr && s_freeList != nullptr)
        s_freeList->free(memory);
}

PResult PCloneLinkRequestBase::initialize(int32_t growth)
{
    return createPool(s_freeList, c_blockSize, growth, "PCloneLinkRequests");
}

void PCloneLinkRequestBase::purgeMemory()
{
    if (s_freeList != nullptr)
        s_freeList->purgeMemory();
}

void PCloneLinkRequestBase::terminate()
{
    // Deleting null is harmless, so this may run without a pool. Unlike
    // PLinkRequestBase::terminate, it prints no report of unfreed blocks.
    delete s_freeList;
    s_freeList = nullptr;
}

int32_t PCloneLinkRequestBase::getInUseCount() { return s_freeList != nullptr ? s_freeList->getInUseCount() : 0; }

// ---- Handlers -----------------------------------------------------------------

PLinkHandler::~PLinkHandler() = default;

PResult PLinkHandler::recordClone(PObject*, PObject*) { return PE_RESULT_NO_ERROR; }

// Passes this handler on to the object, so that the copying works with the same handler that was
// asked for the clone.
PObject* PLinkHandler::cloneObject(PObject* object, PDatabase* database, PResult* result)
{
    if (object == nullptr)
    {
        if (result != nullptr)
            *result = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    return object->cloneObject(database, this, result, nullptr);
}

void PLinkHandler::cloneFailed(PObject*) {}

PLinkHandlerLinkResolver PLinkHandlerLinkResolver::s_singleton;

PResult PLinkHandlerLinkResolver::link(PObject* source, PObject* target, PLinkProxyBase& proxy)
{
    return PLinkResolver::makeLink(proxy, source, target);
}

PLinkHandlerDirect PLinkHandlerDirect::s_singleton;

PResult PLinkHandlerDirect::link(PObject* source, PObject* target, PLinkProxyBase& proxy)
{
    // Tested before the write because setTarget casts without looking at the type.
    const PResult result = checkLinkTargetType(source, target, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // A member that already holds the target is not written again.
    if (proxy.getTarget() != target)
        proxy.setTarget(target);
    return PE_RESULT_NO_ERROR;
}

PNamedLinkHandler::~PNamedLinkHandler() = default;

PNamedLinkHandlerLinkResolver PNamedLinkHandlerLinkResolver::s_singleton;

PResult PNamedLinkHandlerLinkResolver::makeLink(PObject* source, const char* linkText, PLinkProxyBase& proxy)
{
    return PLinkResolver::requestLink(source, linkText, proxy);
}

} // namespace PSSG
