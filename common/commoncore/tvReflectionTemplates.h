// tvReflectionTemplates.h
// The code a reflected type needs from its own definition: a factory that
// creates instances, the type-information object through which an instance
// names its most-derived class, and the accessors through which the walks,
// the prototypes and the serializer reach a container's elements. Registration
// code instantiates them once per class or container as static objects and
// hands them to the type builder.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvStaticArray.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>
#include <new>
#include <utility>

namespace CommonCore
{
// Creates instances of one class. context is passed through for classes that
// need it (a scene-graph object class takes its database from it).
class tvReflectedFactory
{
public:
    // A new instance or null (allocation failed, or the class is abstract).
    virtual void* create(const tvReflectedClassType& type, void* context) const = 0;
    // Destroys an instance that create made (a read that failed gives its
    // object back this way). Nothing for a null instance.
    virtual void destroy(void* instance) const = 0;

protected:
    ~tvReflectedFactory() = default;
};

// A factory of default-constructed T from the tagged memory interface.
template <typename T>
class tvReflectedFactoryOf final : public tvReflectedFactory
{
public:
    void* create(const tvReflectedClassType&, void*) const override
    {
        void* block = memoryAlloc(sizeof(T), __FILE__, __LINE__, "reflection");
        return block != nullptr ? new (block) T() : nullptr;
    }
    void destroy(void* instance) const override
    {
        if (instance == nullptr)
            return;
        static_cast<T*>(instance)->~T();
        memoryFree(instance, __FILE__, __LINE__);
    }
};

// The factory of a class that cannot be created: always null.
class tvReflectedAbstractFactory final : public tvReflectedFactory
{
public:
    void* create(const tvReflectedClassType&, void*) const override { return nullptr; }
    void destroy(void*) const override {}
};

// One static object per polymorphic class, which is also the class's
// dynamic-type resolver. Constructing one links it at the front of
// s_typeInfoChain (done at load time; the last linked is found first).
class tvReflectedTypeInfo
{
public:
    TV_EXPORT explicit tvReflectedTypeInfo(uint32_t nameHash);
    // Leaves the chain, so that an object destroyed at unload is never reached.
    TV_EXPORT virtual ~tvReflectedTypeInfo();
    tvReflectedTypeInfo(const tvReflectedTypeInfo&) = delete;
    tvReflectedTypeInfo& operator=(const tvReflectedTypeInfo&) = delete;

    // The type-information object of instance's most-derived class, asked of
    // the instance itself; null for a null instance.
    virtual const tvReflectedTypeInfo* typeInfo(const void* instance) const = 0;

    uint32_t getNameHash() const { return m_nameHash; }
    const tvReflectedTypeInfo* getNext() const { return m_next; }

    TV_EXPORT static tvReflectedTypeInfo* s_typeInfoChain;

private:
    uint32_t m_nameHash;
    tvReflectedTypeInfo* m_next;
};

// The type-information object of T, a polymorphic class whose virtual
// reflectedTypeInfo() returns its most-derived class's object.
template <typename T>
class tvReflectedTypeInfoOf final : public tvReflectedTypeInfo
{
public:
    using tvReflectedTypeInfo::tvReflectedTypeInfo;
    const tvReflectedTypeInfo* typeInfo(const void* instance) const override
    {
        return instance != nullptr ? static_cast<const T*>(instance)->reflectedTypeInfo() : nullptr;
    }
};

// Called by forEach for each element with the element's qualified type;
// false stops the loop.
using tvReflectedElementCallback = bool (*)(void* element, const tvQualifiedReflectedType& type, void* user);

// How one container instantiation holds its elements. The argument
// descriptions follow the dispatch table in the object, 48 bytes apart.
class tvReflectedContainerAccessor
{
public:
    virtual uint32_t argumentCount() const = 0;
    // The description of template argument index; null past the last one.
    virtual const tvReflectedTypeDescription* argument(uint32_t index) const = 0;
    // Calls callback for each element in index order with the argument type
    // index % argumentCount of containerType; an empty container succeeds.
    virtual bool forEach(void* container, const tvQualifiedReflectedType& containerType,
                         tvReflectedElementCallback callback, void* user) const
    {
        return visitElements(container, containerType, callback, user);
    }
    // The elements are handed out as non-const addresses; the callback must
    // not change them.
    virtual bool forEachConst(const void* container, const tvQualifiedReflectedType& containerType,
                              tvReflectedElementCallback callback, void* user) const
    {
        return visitElements(const_cast<void*>(container), containerType, callback, user);
    }
    virtual uint32_t count(const void* container) const = 0;
    virtual bool isFixedSize() const = 0;
    virtual bool reservedQuery() const { return true; }
    // Element index (below count; not checked, except that a pair answers
    // null past its second element).
    virtual const void* elementAtConst(const void* container, uint32_t index) const = 0;
    virtual void* elementAt(void* container, uint32_t index) const = 0;
    // Empties a growable container and makes room for n elements.
    virtual void reset(void* container, uint32_t n) const = 0;
    // A new default element at the end of a growable container, its address;
    // null for a fixed-size one.
    virtual void* append(void* container) const = 0;
    virtual void commit(void* /*container*/, void* /*element*/) const {}

protected:
    ~tvReflectedContainerAccessor() = default;

private:
    // The loop of forEach/forEachConst over count elements.
    bool visitElements(void* container, const tvQualifiedReflectedType& containerType,
                       tvReflectedElementCallback callback, void* user) const
    {
        const uint32_t arguments = containerType.m_templateArguments.size();
        if (arguments == 0)
            return count(container) == 0;
        const uint32_t n = count(container);
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!callback(elementAt(container, i), containerType.m_templateArguments[i % arguments], user))
                return false;
        }
        return true;
    }
};

template <typename T>
class tvReflectedVectorAccessor final : public tvReflectedContainerAccessor
{
public:
    constexpr explicit tvReflectedVectorAccessor(const tvReflectedTypeDescription& element) : m_argument(element) {}

    uint32_t argumentCount() const override { return 1; }
    const tvReflectedTypeDescription* argument(uint32_t index) const override
    {
        return index == 0 ? &m_argument : nullptr;
    }
    uint32_t count(const void* container) const override { return vector(container).size(); }
    bool isFixedSize() const override { return false; }
    const void* elementAtConst(const void* container, uint32_t index) const override
    {
        return vector(container).data() + index;
    }
    void* elementAt(void* container, uint32_t index) const override
    {
        return static_cast<tvVector<T>*>(container)->data() + index;
    }
    // The old elements are destroyed, not just forgotten: texts and owned
    // objects in them would leak otherwise.
    void reset(void* container, uint32_t n) const override
    {
        auto* elements = static_cast<tvVector<T>*>(container);
        elements->clear();
        elements->reserve(n);
    }
    void* append(void* container) const override
    {
        // push_back grows to max(8, 2 x capacity) when full.
        return &static_cast<tvVector<T>*>(container)->push_back(T());
    }

private:
    static const tvVector<T>& vector(const void* container) { return *static_cast<const tvVector<T>*>(container); }

    tvReflectedTypeDescription m_argument;
};

template <typename T, uint32_t N>
class tvReflectedStaticArrayAccessor final : public tvReflectedContainerAccessor
{
public:
    constexpr explicit tvReflectedStaticArrayAccessor(const tvReflectedTypeDescription& element) : m_argument(element)
    {
    }

    uint32_t argumentCount() const override { return 1; }
    const tvReflectedTypeDescription* argument(uint32_t index) const override
    {
        return index == 0 ? &m_argument : nullptr;
    }
    uint32_t count(const void*) const override { return N; }
    bool isFixedSize() const override { return true; }
    const void* elementAtConst(const void* container, uint32_t index) const override
    {
        return static_cast<const tvStaticArray<T, N>*>(container)->data() + index;
    }
    void* elementAt(void* container, uint32_t index) const override
    {
        return static_cast<tvStaticArray<T, N>*>(container)->data() + index;
    }
    void reset(void*, uint32_t) const override {}
    void* append(void*) const override { return nullptr; }

private:
    tvReflectedTypeDescription m_argument;
};

template <typename A, typename B>
class tvReflectedPairAccessor final : public tvReflectedContainerAccessor
{
public:
    constexpr tvReflectedPairAccessor(const tvReflectedTypeDescription& first, const tvReflectedTypeDescription& second)
        : m_arguments{first, second}
    {
    }

    uint32_t argumentCount() const override { return 2; }
    const tvReflectedTypeDescription* argument(uint32_t index) const override
    {
        return index < 2 ? &m_arguments[index] : nullptr;
    }
    uint32_t count(const void*) const override { return 2; }
    bool isFixedSize() const override { return true; }
    const void* elementAtConst(const void* container, uint32_t index) const override
    {
        return elementAt(const_cast<void*>(container), index);
    }
    void* elementAt(void* container, uint32_t index) const override
    {
        auto* pair = static_cast<std::pair<A, B>*>(container);
        if (index == 0)
            return &pair->first;
        if (index == 1)
            return &pair->second;
        return nullptr;
    }
    void reset(void*, uint32_t) const override {}
    void* append(void*) const override { return nullptr; }

private:
    tvReflectedTypeDescription m_arguments[2];
};
} // namespace CommonCore
