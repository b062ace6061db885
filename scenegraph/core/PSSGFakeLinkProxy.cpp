// PSSGFakeLinkProxy.cpp
#include "scenegraph/core/PSSGFakeLinkProxy.h"

#include "scenegraph/core/PSSGElement.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Copies at most size - 1 bytes of text (null: none), lowering them when
// asked, and terminates.
void copyName(char* buffer, size_t size, const char* text, bool lower)
{
    size_t length = 0;
    if (text != nullptr)
    {
        // Stopping at length + 1 == size keeps one byte for the terminator: with size 256, at most
        // 255 characters are copied and the zero goes to buffer[255]. size must be at least 1, as
        // the terminator is written even for null text.
        while (length + 1 < size && text[length] != 0)
        {
            const char c = text[length];
            buffer[length] = lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            ++length;
        }
    }
    buffer[length] = 0;
}
} // namespace

PElement PFakeLinkProxy::s_element("PFAKELINKPROXY", &PObject::s_create<PFakeLinkProxy>, &PObject::s_element, nullptr,
                                   0, 0);

PFakeLinkProxy::PFakeLinkProxy(PDatabase* database, const char* name) : PObject(database, name)
{
    // Only the first byte is set, so the bytes after each terminator stay indeterminate.
    m_databaseName[0] = 0;
    m_objectName[0] = 0;
    setIsTransient(true);
}

const PElement* PFakeLinkProxy::getElement() const { return &s_element; }

// Null answers false here; before the primes exist, only s_element itself matches.
bool PFakeLinkProxy::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

void PFakeLinkProxy::setDatabaseName(const char* text) { copyName(m_databaseName, c_nameSize, text, true); }

// A later call overwrites from the first byte and terminates again, so a shorter name fully
// replaces a longer one.
void PFakeLinkProxy::setObjectName(const char* text) { copyName(m_objectName, c_nameSize, text, false); }

} // namespace PSSG
