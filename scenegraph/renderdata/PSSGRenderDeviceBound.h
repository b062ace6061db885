// PSSGRenderDeviceBound.h
// PRenderDeviceBound is the base of every scene-graph object that the render
// back end turns into device objects (textures, data blocks, index sources,
// samplers, shader instances and groups, render instances, render targets).
// It owns the object's platform data (null until the back end first binds
// it), the dirty flags that tell the back end what to redo, the bind flags
// stored in files as four boolean attributes, and a wrapping change counter
// that lets holders of derived device data notice a change. The platform
// data pointer and the dirty flags are changed under the object's spin lock
// (lockObject / unlockObject) once the object is visible to the renderer.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PParser;
class PPlatformData;

class TV_EXPORT PRenderDeviceBound : public PObject
{
public:
    // ---- Dirty flags (8 bits) ---------------------------------------------
    static constexpr uint8_t c_dirtyCreate = 0x01; // the device object must be (re)created
    static constexpr uint8_t c_dirtyUpload = 0x02; // its data must be uploaded
    static constexpr uint8_t c_dirtyRebind = 0x04; // it must be bound again
    // What a fresh or dropped device object needs: create it and upload.
    static constexpr uint8_t c_dirtyCreateAndUpload = c_dirtyCreate | c_dirtyUpload;

    // ---- Bind flags (8 bits); the first four are stored as attributes -----
    static constexpr uint8_t c_bindLocalData = 0x01;                // the data is kept in memory
    static constexpr uint8_t c_bindAutomatic = 0x02;                // bound without being asked
    static constexpr uint8_t c_bindDiscardLocalAfterBind = 0x04;    // data freed once on the device
    static constexpr uint8_t c_bindKeepLocalAfterBindEditor = 0x08; // ... except in the editor
    static constexpr uint8_t c_bindUnorderedAccess = 0x10;          // device texture is also a UAV
    static constexpr uint8_t c_bindDynamic = 0x20;                  // device object is rewritten often
    // localData and automaticBind are set by default.
    static constexpr uint8_t c_defaultBindFlags = c_bindLocalData | c_bindAutomatic;

    PRenderDeviceBound(PDatabase* database, const char* name);
    // Deletes the platform data, then leaves the database through the object
    // base. Derived classes release their own data in their destructors.
    ~PRenderDeviceBound() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- The operations every kind provides -------------------------------
    // Sizes the object's local data for its current shape: 0, or 13 when the
    // memory cannot be had. The base has no data: 0.
    virtual PResult allocateData();
    // Releases the local data (the object keeps its shape). The base: nothing.
    virtual void freeData();
    // ORs flags into the dirty flags and advances the change counter; flags 0
    // changes nothing.
    virtual void markDirty(uint32_t flags);
    // Bytes of one level (textures) of the local data; the base has none: 0.
    virtual uint32_t getLevelSize(uint32_t level) const;
    // Sets the memory tag the local data is allocated under (a literal that
    // outlives the object). The base: nothing.
    virtual void setDataTag(const char* tag);
    // Bytes of local data held; the base: 0.
    virtual uint32_t getDataSize() const;

    // Clears flags from the dirty flags; the change counter advances when
    // any of them was set.
    void clearDirty(uint32_t flags);

    // ---- State ------------------------------------------------------------
    uint8_t getDirtyFlags() const { return m_dirtyFlags; }
    // For the back end, which sets 3 when it makes fresh platform data.
    void setDirtyFlags(uint8_t flags) { m_dirtyFlags = flags; }
    uint8_t getChangeCounter() const { return m_changeCounter; }
    // Wraps from 255 to 0.
    void advanceChangeCounter() { m_changeCounter = uint8_t(m_changeCounter + 1); }

    uint8_t getBindFlags() const { return m_bindFlags; }
    // Stores the flags as they are (no allocation or release of data).
    void setBindFlags(uint8_t flags) { m_bindFlags = flags; }
    bool hasLocalData() const { return (m_bindFlags & c_bindLocalData) != 0; }
    bool isAutomaticBind() const { return (m_bindFlags & c_bindAutomatic) != 0; }
    // Sets or clears localData: becoming set allocates the data
    // (allocateData's result is answered), becoming clear frees it (0).
    // Nothing happens when the flag already has that value.
    PResult setLocalData(bool local);
    void setAutomaticBind(bool automatic);
    void setDiscardLocalAfterBind(bool discard);
    void setKeepLocalAfterBindEditor(bool keep);

    // ---- Platform data ------------------------------------------------------
    // The device-side object, owned; null until the back end makes it.
    PPlatformData* getPlatformData() const { return m_platformData; }
    // Takes ownership of data, deleting the previous one (when different).
    void setPlatformData(PPlatformData* data);
    // Deletes the platform data, leaving null and dirty flags 3, and advances
    // the change counter, so the next use makes a new one. Takes the spin
    // lock itself.
    void releasePlatformData();

    // The object's spin lock (0 free, 1 held): guards the platform data and
    // the dirty flags against the renderer. Not recursive.
    void lockObject();
    void unlockObject();

    // ---- Files ------------------------------------------------------------
    // Reads the four bind-flag attributes of the current element; a change
    // of localData allocates or frees the data (a failing allocation's result
    // is answered). 0 otherwise.
    PResult loadDeviceBoundAttributes(PParser& parser);
    // Writes each of the four bind-flag attributes that differs from its
    // default. The first failing write's result.
    PResult saveDeviceBoundAttributes(PParser& parser);
    // The object's copy, then the bind flags. 1 for a null clone or handler.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Loads (attributes, then the object base, then skips the children) and
    // saves an object of a device-bound kind that has no load of its own.
    // False when the table is full.
    static bool registerSerialization();

    // "RENDERINTERFACEBOUND" (parent "XXX", no objects): localData,
    // automaticBind, discardLocalAfterBind, keepLocalAfterBindEditor.
    static PElement s_element;
    static int32_t s_localDataIndex;
    static int32_t s_automaticBindIndex;
    static int32_t s_discardLocalAfterBindIndex;
    static int32_t s_keepLocalAfterBindEditorIndex;

private:
    PPlatformData* m_platformData; // owned; made by the render back end
    std::atomic<int32_t> m_lock;   // the object's spin lock
    uint8_t m_dirtyFlags;
    uint8_t m_bindFlags;
    uint8_t m_changeCounter;
};

} // namespace PSSG
