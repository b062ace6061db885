// PSSGPostProcess.h
// Descriptors of post-process effects, kept in two registries of the named
// descriptor pattern: one for effects on the whole frame, one for effects on
// a single texture. Both lists start empty; an effect registers its static
// descriptor at start-up (17 without a name, 18 for a name taken) and
// unregisters it at shut-down. The values a descriptor carries are the
// effect's own: the registry only stores them.
#pragma once

#include "scenegraph/core/PSSGNamedSemantic.h"

#include <cstdint>

namespace PSSG
{
class PPostProcess : public PNamedSemantic<PPostProcess>
{
public:
    // name is not copied (static text); the other values are the effect's.
    constexpr PPostProcess(const char* name, void* first, void* second, int32_t value)
        : PNamedSemantic<PPostProcess>(name), m_first(first), m_second(second), m_value(value)
    {
    }

    void* getFirstValue() const { return m_first; }
    void* getSecondValue() const { return m_second; }
    int32_t getIntValue() const { return m_value; }

private:
    void* m_first;
    void* m_second;
    int32_t m_value;
};

class PTexturePostProcess : public PNamedSemantic<PTexturePostProcess>
{
public:
    constexpr PTexturePostProcess(const char* name, void* first, void* second)
        : PNamedSemantic<PTexturePostProcess>(name), m_first(first), m_second(second)
    {
    }

    void* getFirstValue() const { return m_first; }
    void* getSecondValue() const { return m_second; }

private:
    void* m_first;
    void* m_second;
};

} // namespace PSSG
