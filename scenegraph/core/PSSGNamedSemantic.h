// PSSGNamedSemantic.h
// The registry pattern of the scene graph's named descriptors (render data
// types, modifiers, post-processes, texture handlers, key data types ...):
// one intrusive list per descriptor kind T, newest first, searched by name.
// The lists do not own their descriptors and take no lock: they are built
// and torn down on one thread during start-up and shut-down, and only read
// in between; whoever registers a descriptor unregisters it before it dies.
#pragma once

#include "common/commoncore/tvStringUtil.h"
#include "scenegraph/core/PSSGSimpleListElement.h"
#include "scenegraph/os/PSSGResult.h"

namespace PSSG
{
class PNamedSemanticBase
{
public:
    // The name is not copied: it must outlive the descriptor (static text).
    constexpr explicit PNamedSemanticBase(const char* name = nullptr) : m_name(name) {}

    const char* getName() const { return m_name; }

protected:
    const char* m_name;
};

template <typename T>
class PNamedSemantic : public PNamedSemanticBase, public PSimpleListElement<T>
{
public:
    constexpr explicit PNamedSemantic(const char* name = nullptr) : PNamedSemanticBase(name) {}

    // The first registered descriptor with that name (case-sensitive; null
    // and "" count as equal); null for a null name or no match.
    static T* find(const char* name)
    {
        if (name == nullptr)
            return nullptr;
        for (T* entry = s_list; entry != nullptr; entry = entry->getNext())
        {
            if (CommonCore::tvStringUtil::isEqual(entry->getName(), name))
                return entry;
        }
        return nullptr;
    }

    // Puts the descriptor at the head of its kind's list: 0; 17 for a null
    // name; 18 when a descriptor of that name is registered (this one
    // included), leaving the list unchanged.
    PResult registerObject()
    {
        if (m_name == nullptr)
            return PE_RESULT_INSUFFICIENT_DATA;
        if (find(m_name) != nullptr)
            return PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;
        this->addElementToList(&s_list);
        return PE_RESULT_NO_ERROR;
    }

    // Unlinks the descriptor when it is listed and clears its next pointer.
    // Always 0 (also for null).
    static PResult unregisterObject(T* descriptor)
    {
        if (descriptor == nullptr)
            return PE_RESULT_NO_ERROR;
        descriptor->removeElementFromList(&s_list);
        descriptor->setNext(nullptr);
        return PE_RESULT_NO_ERROR;
    }

    // Unlinks the descriptor and answers it; null when it was not listed
    // (or is null), leaving the list unchanged.
    static T* removeObject(T* descriptor)
    {
        return descriptor != nullptr ? descriptor->removeElementFromList(&s_list) : nullptr;
    }

    // The most recently registered descriptor; walk getNext from it.
    static T* getFirst() { return s_list; }

protected:
    // One head per kind, constant-initialised; kinds with their own order
    // (priorities, no duplicate check) link into it directly. It lives in
    // the library that instantiates it (the engine's).
    static inline T* s_list = nullptr;
};

} // namespace PSSG
