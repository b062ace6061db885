// PSSGFakeLinkProxy.h
// A stand-in object for a link whose target is not resolved: it keeps the
// target's database name and object name, so that a database saved while
// links are unresolved writes those links out unchanged. It is transient:
// never written as an element of its own, only through the links to it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PFakeLinkProxy : public PObject
{
public:
    // Room of each name, terminator included: longer texts are cut to 255
    // characters.
    static constexpr size_t c_nameSize = 256;
    // Objects per growth of the type's per-database pool.
    static constexpr int32_t c_poolGrowth = 20;

    // Both names empty; marked transient.
    TV_EXPORT PFakeLinkProxy(PDatabase* database, const char* name);

    TV_EXPORT const PElement* getElement() const override;
    TV_EXPORT bool isTypeOf(const PElement* type) const override;

    // Stored in lower case (byte by byte, C locale); null leaves it empty.
    TV_EXPORT void setDatabaseName(const char* text);
    // Stored unchanged; null leaves it empty.
    TV_EXPORT void setObjectName(const char* text);
    const char* getDatabaseName() const { return m_databaseName; }
    const char* getObjectName() const { return m_objectName; }

    // Element "PFAKELINKPROXY", parent "XXX", no attributes of its own.
    TV_EXPORT static PElement s_element;

private:
    char m_databaseName[c_nameSize];
    char m_objectName[c_nameSize];
};

} // namespace PSSG
