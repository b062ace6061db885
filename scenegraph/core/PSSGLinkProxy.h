// PSSGLinkProxy.h
// How one scene-graph object points at another: a typed proxy around the
// address of a pointer member, link handlers that decide what setting that
// pointer means (resolve through the link resolver, assign plainly, defer
// while cloning), and the pooled requests that keep a link which cannot be
// made yet. Never assign a linked pointer member directly: go through a
// handler, so that cross-database counts and element types stay checked.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGSimpleListElement.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDatabase;
class PElement;
class PFreeListThreadSafe;
class PObject;
class PLinkRequestBase;
class PCloneLinkRequestBase;

// A handle on one linked pointer member. Built on the stack around the
// member's address and handed to a link handler; copies live in requests.
class PLinkProxyBase
{
public:
    PLinkProxyBase() = default;
    PLinkProxyBase(const PLinkProxyBase&) = default;
    PLinkProxyBase& operator=(const PLinkProxyBase&) = default;
    TV_EXPORT virtual ~PLinkProxyBase();

    // Stores target into the member without any test: callers check the
    // element type first (the link resolver and the direct handler do).
    virtual void setTarget(PObject* target) = 0;
    // The member's current value.
    virtual PObject* getTarget() const = 0;
    // The element type the member accepts.
    virtual const PElement* getTargetElement() const = 0;
    // True when other accepts the same element type and points at the same
    // member.
    TV_EXPORT virtual bool isSameLink(const PLinkProxyBase& other) const;
    // A pooled request carrying a copy of this proxy; null here, and null
    // from typed proxies when the pool has no block (or does not exist).
    TV_EXPORT virtual PLinkRequestBase* makeLinkRequest(PObject* source, const char* linkText) const;
    TV_EXPORT virtual PCloneLinkRequestBase* makeCloneLinkRequest(PObject* source, PObject* target) const;
    // The address of the linked member; null for the untyped base.
    TV_EXPORT virtual void* getSlot() const;
};

// The proxy of a member of type T* (T a PObject class with a static
// s_element).
template <typename T>
class PLinkProxy : public PLinkProxyBase
{
public:
    explicit PLinkProxy(T** slot) : m_slot(slot) {}

    void setTarget(PObject* target) override { *m_slot = static_cast<T*>(target); }
    PObject* getTarget() const override { return *m_slot; }
    const PElement* getTargetElement() const override { return &T::s_element; }
    PLinkRequestBase* makeLinkRequest(PObject* source, const char* linkText) const override;
    PCloneLinkRequestBase* makeCloneLinkRequest(PObject* source, PObject* target) const override;
    void* getSlot() const override { return m_slot; }

    T** m_slot;
};

// A link that waits for its target: queued by the link resolver until the
// target can be found, or kept as the record of a resolved link. Lives in a
// block of s_freeList, which must exist (initialize) before one is made.
class PLinkRequestBase : public PSimpleListElement<PLinkRequestBase>
{
public:
    // Link texts up to this size (terminator included) stay inside the
    // request; longer ones are copied to the string heap.
    static constexpr size_t c_shortLinkTextSize = 64;
    // Block size of the pool: every typed request is the base plus one
    // proxy (a virtual table pointer and a slot).
    static constexpr size_t c_blockSize = 160;

    // Copies linkText (null: no text). When a long text cannot be copied,
    // hasLostText() is true and the request must not be used.
    TV_EXPORT PLinkRequestBase(PObject* source, const char* linkText);
    // Frees a long text copy.
    TV_EXPORT virtual ~PLinkRequestBase();
    PLinkRequestBase(const PLinkRequestBase&) = delete;
    PLinkRequestBase& operator=(const PLinkRequestBase&) = delete;

    // The request's own copy of the proxy that made it.
    virtual PLinkProxyBase* getProxy() = 0;
    // Points the request's proxy at other's member (the link moves there).
    virtual void setProxySlot(const PLinkProxyBase& other) = 0;

    // True when a link text was given but could not be copied.
    bool hasLostText() const { return m_lostText; }

    // A block of s_freeList (size ignored); null when there is no pool or no
    // block, so new-expressions yield null instead of throwing.
    TV_EXPORT static void* operator new(size_t size) noexcept;
    TV_EXPORT static void operator delete(void* memory);

    // Creates the pool (growth blocks per run): 0, or 13 with s_freeList
    // null. A pool that exists already is kept (0).
    TV_EXPORT static PResult initialize(int32_t growth);
    // Gives back the runs whose blocks are all free.
    TV_EXPORT static void purgeMemory();
    // Reports unfreed blocks to the debug print, destroys the pool.
    TV_EXPORT static void terminate();
    // Requests out now; 0 without a pool.
    TV_EXPORT static int32_t getInUseCount();

    // Owned by initialize/terminate; null outside them.
    TV_EXPORT static PFreeListThreadSafe* s_freeList;

    PObject* m_source = nullptr; // holds the link; never null in a queued request
    PObject* m_target = nullptr; // set once resolved
    const char* m_linkText;      // into m_shortLinkText or m_longLinkText; null for none
    char* m_longLinkText;        // string-heap copy of a long text, or null
    uint32_t m_sourceDatabaseId; // the source's database when the request was made
    char m_shortLinkText[c_shortLinkTextSize];
    bool m_lostText = false;
};

template <typename T>
class PLinkRequest : public PLinkRequestBase
{
public:
    PLinkRequest(PObject* source, const char* linkText, const PLinkProxy<T>& proxy)
        : PLinkRequestBase(source, linkText), m_proxy(proxy)
    {
    }
    PLinkProxyBase* getProxy() override { return &m_proxy; }
    void setProxySlot(const PLinkProxyBase& other) override { m_proxy.m_slot = static_cast<T**>(other.getSlot()); }

    PLinkProxy<T> m_proxy;
};

// A link of a copy made while cloning, kept until every copy exists. Lives
// in a block of its own pool.
class PCloneLinkRequestBase : public PSimpleListElement<PCloneLinkRequestBase>
{
public:
    static constexpr size_t c_blockSize = 64;

    TV_EXPORT PCloneLinkRequestBase(PObject* source, PObject* target);
    TV_EXPORT virtual ~PCloneLinkRequestBase();
    PCloneLinkRequestBase(const PCloneLinkRequestBase&) = delete;
    PCloneLinkRequestBase& operator=(const PCloneLinkRequestBase&) = delete;

    virtual PLinkProxyBase* getProxy() = 0;

    // As for PLinkRequestBase.
    TV_EXPORT static void* operator new(size_t size) noexcept;
    TV_EXPORT static void operator delete(void* memory);
    TV_EXPORT static PResult initialize(int32_t growth);
    TV_EXPORT static void purgeMemory();
    TV_EXPORT static void terminate();
    TV_EXPORT static int32_t getInUseCount();

    TV_EXPORT static PFreeListThreadSafe* s_freeList;

    PObject* m_target; // what the link of the copied object pointed to
    PObject* m_source; // the copy that holds the link
};

template <typename T>
class PCloneLinkRequest : public PCloneLinkRequestBase
{
public:
    PCloneLinkRequest(PObject* source, PObject* target, const PLinkProxy<T>& proxy)
        : PCloneLinkRequestBase(source, target), m_proxy(proxy)
    {
    }
    PLinkProxyBase* getProxy() override { return &m_proxy; }

    PLinkProxy<T> m_proxy;
};

template <typename T>
PLinkRequestBase* PLinkProxy<T>::makeLinkRequest(PObject* source, const char* linkText) const
{
    static_assert(sizeof(PLinkRequest<T>) <= PLinkRequestBase::c_blockSize, "request pool blocks too small");
    PLinkRequest<T>* request = new PLinkRequest<T>(source, linkText, *this);
    if (request != nullptr && request->hasLostText())
    {
        delete request;
        request = nullptr;
    }
    return request;
}

template <typename T>
PCloneLinkRequestBase* PLinkProxy<T>::makeCloneLinkRequest(PObject* source, PObject* target) const
{
    static_assert(sizeof(PCloneLinkRequest<T>) <= PCloneLinkRequestBase::c_blockSize,
                  "clone request pool blocks too small");
    return new PCloneLinkRequest<T>(source, target, *this);
}

// ---- Link handlers ----------------------------------------------------------

// Links a source object to a target that is at hand.
class PLinkHandler
{
public:
    PLinkHandler() = default;
    PLinkHandler(const PLinkHandler&) = delete;
    PLinkHandler& operator=(const PLinkHandler&) = delete;
    TV_EXPORT virtual ~PLinkHandler();

    // Sets proxy (a member of source) to target; target may be null (unlink).
    // 20 when target is not of the proxy's element type.
    virtual PResult link(PObject* source, PObject* target, PLinkProxyBase& proxy) = 0;
    // Hears of every copy made with this handler; the base ignores it (0).
    TV_EXPORT virtual PResult recordClone(PObject* original, PObject* copy);
    // A copy of object in database (null: object's own) made with this
    // handler through PObject::cloneObject; null with *result (may be null)
    // set when it fails (1 for a null object).
    TV_EXPORT virtual PObject* cloneObject(PObject* object, PDatabase* database, PResult* result);
    // Hears that copy is destroyed because its copying failed, so that
    // nothing the handler keeps refers to it. The base keeps nothing.
    TV_EXPORT virtual void cloneFailed(PObject* copy);
};

// The run-time handler: links through the link resolver, which keeps the
// cross-database counts and read locks true.
class PLinkHandlerLinkResolver : public PLinkHandler
{
public:
    TV_EXPORT PResult link(PObject* source, PObject* target, PLinkProxyBase& proxy) override;
    TV_EXPORT static PLinkHandlerLinkResolver s_singleton;
};

// Assigns without bookkeeping, for links that never cross databases (and
// objects not yet in one). Still refuses a target of the wrong type (20).
class PLinkHandlerDirect : public PLinkHandler
{
public:
    TV_EXPORT PResult link(PObject* source, PObject* target, PLinkProxyBase& proxy) override;
    TV_EXPORT static PLinkHandlerDirect s_singleton;
};

// Links read from a file as text ("database#object", "#object" or
// "database"). Readers call makeLink for every link attribute.
class PNamedLinkHandler
{
public:
    PNamedLinkHandler() = default;
    PNamedLinkHandler(const PNamedLinkHandler&) = delete;
    PNamedLinkHandler& operator=(const PNamedLinkHandler&) = delete;
    TV_EXPORT virtual ~PNamedLinkHandler();

    // Makes or queues the link of proxy (a member of source) named by
    // linkText. 0 when made or queued; 1 for null arguments; 13 when a
    // request cannot be made; 20 for a target of the wrong type; 22 for a
    // text that names a database by an absolute path or through "..".
    virtual PResult makeLink(PObject* source, const char* linkText, PLinkProxyBase& proxy) = 0;
};

// Forwards to PLinkResolver::requestLink; what the resolver's database loads
// hand to the readers.
class PNamedLinkHandlerLinkResolver : public PNamedLinkHandler
{
public:
    TV_EXPORT PResult makeLink(PObject* source, const char* linkText, PLinkProxyBase& proxy) override;
    TV_EXPORT static PNamedLinkHandlerLinkResolver s_singleton;
};

// Checks that target (null allowed) may stand behind proxy; on a mismatch
// records the error (naming the source's and the target's types) and
// answers 20.
TV_EXPORT PResult checkLinkTargetType(const PObject* source, const PObject* target, const PLinkProxyBase& proxy);

} // namespace PSSG
