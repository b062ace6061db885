// tvCircuitSearchResult.h
// One hit of a search across circuit documents: where it was found (module,
// connection, document identifiers, any of them empty) and the text matched.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"

namespace CommonCore
{
class TV_EXPORT tvCircuitSearchResult
{
public:
    tvCircuitSearchResult() = default;
    tvCircuitSearchResult(const tvString& moduleId, const tvString& connectionId, const tvString& documentId,
                          const tvUniString& matchedString)
        : m_moduleId(moduleId), m_connectionId(connectionId), m_documentId(documentId), m_matchedString(matchedString)
    {
    }

    const tvString& getModuleId() const { return m_moduleId; }
    const tvString& getConnectionId() const { return m_connectionId; }
    const tvString& getDocumentId() const { return m_documentId; }
    const tvUniString& getMatchedString() const { return m_matchedString; }

private:
    tvString m_moduleId;
    tvString m_connectionId;
    tvString m_documentId;
    tvUniString m_matchedString;
};

} // namespace CommonCore
