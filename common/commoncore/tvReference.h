// tvReference.h
// A reference to an object that names its target by text: the name is what
// is stored, the handle is filled when the name is resolved after loading
// (0 until then).
#pragma once

#include "common/commoncore/tvString.h"

#include <cstdint>

namespace CommonCore
{
class tvReference
{
public:
    tvReference() = default;
    explicit tvReference(const char* name) : m_name(name) {}

    const tvString& getName() const { return m_name; }
    tvString& getName() { return m_name; }
    uint32_t getHandle() const { return m_handle; }
    void setHandle(uint32_t handle) { m_handle = handle; }

    bool operator==(const tvReference& other) const { return m_handle == other.m_handle && m_name == other.m_name; }

private:
    uint32_t m_handle = 0;
    tvString m_name;
};
} // namespace CommonCore
