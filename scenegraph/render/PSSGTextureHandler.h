// PSSGTextureHandler.h
// Texture handlers turn texture files that are not scene-graph databases
// (DDS images, for one) into texture objects. A handler is a static record:
// the file extension it stands for, a priority and a load function. The
// registry lists handlers by ascending priority, and loading a file asks
// each in turn, every one on a freshly opened stream of the file, until one
// produces an object. Handlers register at start-up and unregister at
// shut-down of their owner; the list is not locked, and loading only reads
// it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGNamedSemantic.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PObject;
class PStream;

// Reads the stream (positioned at the start of the file) and makes the
// object in database; null when the handler does not accept the data. The
// stream stays the caller's.
using PTextureLoadFunction = PObject* (*)(PStream* stream, PDatabase* database);

class PTextureHandler : public PNamedSemantic<PTextureHandler>
{
public:
    // Priorities run 0 (asked first) to c_maxPriority.
    static constexpr uint32_t c_maxPriority = 255;

    // name: the extension, not copied (static text). A priority above
    // c_maxPriority is stored as c_maxPriority.
    constexpr PTextureHandler(PTextureLoadFunction load, const char* name, uint32_t priority)
        : PNamedSemantic<PTextureHandler>(name), m_load(load),
          m_priority(priority < c_maxPriority ? priority : c_maxPriority)
    {
    }

    // Lists the handler in front of the first one whose priority is greater
    // than or equal to its own (at the end when there is none), so a handler
    // comes before older ones of the same priority. Nothing is refused; a
    // handler that is already listed stays where it is.
    TV_EXPORT void registerHandler();
    // Unlists the handler when it is listed.
    void unregisterHandler() { unregisterObject(this); }
    // Handlers keep priority order: listing by name is not offered.
    PResult registerObject() = delete;

    PTextureLoadFunction getLoadFunction() const { return m_load; }
    uint32_t getPriority() const { return m_priority; }

    // True when a listed handler's name equals text, ignoring ASCII case;
    // false for null.
    TV_EXPORT static bool isHandledExtension(const char* text);

    // Opens fileName through the link resolver's file search (database's
    // source folder among the places) once per handler, in list order, until
    // a handler makes an object; the object is renamed after the stream to a
    // name unused in database. The object, or null with *result (result may
    // be null): 0; 1 for a null file name; 21 when no handler is listed; 10
    // when the file cannot be opened (no handler is asked); 7 when every
    // handler refused the data.
    TV_EXPORT static PObject* loadTexture(const char* fileName, PDatabase* database, PResult* result = nullptr);

private:
    PTextureLoadFunction m_load;
    uint32_t m_priority;
};

} // namespace PSSG
