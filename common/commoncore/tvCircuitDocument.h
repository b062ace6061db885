// tvCircuitDocument.h
// One graph as the external editor draws it: its modules and connections,
// the gameplay object it shows and a free info text. The document owns and
// deep-copies both lists; an editor that rebuilds it calls clear, sets need
// refresh and refills it. No file form: editors save their own data.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvCircuitElement.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

namespace CommonCore
{
class TV_EXPORT tvCircuitDocument
{
public:
    tvCircuitDocument() = default;
    explicit tvCircuitDocument(Tarvel::apiObjectHandle handle) : m_handle(handle) {}
    tvCircuitDocument(const tvVector<tvCircuitModule>& modules, const tvVector<tvCircuitConnection>& connections,
                      Tarvel::apiObjectHandle handle)
        : m_modules(modules), m_connections(connections), m_handle(handle)
    {
    }
    tvCircuitDocument(const tvVector<tvCircuitModule>& modules, const tvVector<tvCircuitConnection>& connections,
                      Tarvel::apiObjectHandle handle, const tvString& circuitInfo)
        : m_modules(modules), m_connections(connections), m_handle(handle), m_circuitInfo(circuitInfo)
    {
    }

    const tvVector<tvCircuitModule>& getModules() const { return m_modules; }
    tvVector<tvCircuitModule>& getModules() { return m_modules; }
    const tvVector<tvCircuitConnection>& getConnections() const { return m_connections; }
    tvVector<tvCircuitConnection>& getConnections() { return m_connections; }
    Tarvel::apiObjectHandle getHandle() const { return m_handle; }
    const tvString& getCircuitInfo() const { return m_circuitInfo; }
    // Set by the editor that rebuilt the document.
    bool needRefresh() const { return m_needRefresh; }

    void setHandle(Tarvel::apiObjectHandle handle) { m_handle = handle; }
    void setCircuitInfo(const tvString& info) { m_circuitInfo = info; }
    void setNeedRefresh(bool needRefresh) { m_needRefresh = needRefresh; }

    // Destroys every module and connection (the lists keep their storage),
    // nulls the handle and empties the info; need refresh is left as it is.
    void clear()
    {
        m_modules.clear();
        m_connections.clear();
        m_handle = Tarvel::apiObjectHandle();
        m_circuitInfo.destroy();
    }

private:
    tvVector<tvCircuitModule> m_modules;
    tvVector<tvCircuitConnection> m_connections;
    Tarvel::apiObjectHandle m_handle;
    tvString m_circuitInfo;
    bool m_needRefresh = false;
};

} // namespace CommonCore
