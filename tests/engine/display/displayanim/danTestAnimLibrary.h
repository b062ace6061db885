// danTestAnimLibrary.h
// An animation library made in memory with the tree descriptions a test
// needs, current while it lives; the library that was current before comes
// back afterwards.
#pragma once

#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "engine/display/displayanim/library/danAnimLibrary.h"
#include "engine/display/displayanim/library/danLibraryFieldHelpers.h"
#include "engine/display/displayanim/library/danLibraryTypes.h"

namespace danTest
{
class TestAnimLibrary
{
public:
    TestAnimLibrary()
        : m_previous(Tarvel::danAnimLibrary::s_type().getLoadedData()),
          m_library(
              static_cast<Tarvel::danAnimLibrary*>(Tarvel::danAnimLibrary::s_type().createInstance(__FILE__, __LINE__)))
    {
    }
    ~TestAnimLibrary()
    {
        Tarvel::danAnimLibrary::s_type().setLoadedData(m_previous);
        if (m_library != nullptr)
            Tarvel::danAnimLibrary::s_type().destroyInstance(m_library, __FILE__, __LINE__);
    }
    TestAnimLibrary(const TestAnimLibrary&) = delete;
    TestAnimLibrary& operator=(const TestAnimLibrary&) = delete;

    void makeCurrent() { Tarvel::danAnimLibrary::s_type().setLoadedData(m_library); }
    // A tree description of type under id; null when it cannot be added.
    const Tarvel::dliAnimTreeDesc* addTree(CommonCore::tvTypeRegistration& type, const char* id)
    {
        void* record = m_library != nullptr ? type.createInstance(__FILE__, __LINE__) : nullptr;
        if (record == nullptr)
            return nullptr;
        if (!CommonCore::tvLibKeyedPtrArrayType::s_add(
                m_library->m_animTrees, &Tarvel::danLibraryFields::idOf<Tarvel::dliAnimTreeDesc>, id, record))
        {
            type.destroyInstance(record, __FILE__, __LINE__);
            return nullptr;
        }
        return static_cast<const Tarvel::dliAnimTreeDesc*>(record);
    }
    Tarvel::danAnimLibrary* get() const { return m_library; }

private:
    void* m_previous;
    Tarvel::danAnimLibrary* m_library;
};
} // namespace danTest
