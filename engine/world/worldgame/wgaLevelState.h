// wgaLevelState.h
// The per-level state the gameplay library keeps in save games: one binary
// object per level state and phase in the save database. Its bytes are a
// small scene-graph stream of one "LEVELSTATEINTERNAL" element that records
// the engine's version values and encloses the gameplay library's own data,
// written and read through a game parser; a reader hands the gameplay
// library the versions stored there, so that data from older builds reads
// as they wrote it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/io/PSSGBinaryObject.h"

#include <cstdint>

namespace PSSG
{
class PParser;
}

namespace Tarvel
{
class tviGameParser;

// The game interface's level-state operation: the gameplay library writes or
// reads its data for context and phase through parser. True on success.
using wgaLevelStateOperation = bool (*)(tviGameParser& parser, void* context, int32_t phase);

class TV_EXPORT wgaLevelState : public PSSG::PBinaryObject
{
public:
    // What this engine writes into "Version".
    static constexpr int32_t c_version = 2;
    // Initial size of the stream the state is written into (it grows).
    static constexpr uint32_t c_initialStreamSize = 51200;
    // Files after this version carry a header before the element in every form.
    static constexpr int32_t c_headerFileVersion = 18;

    // Empty, binary, buffer version 0, type text "LevelStateBinaryObject".
    wgaLevelState(PSSG::PDatabase* database, const char* name);
    ~wgaLevelState() override = default;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Replaces the bytes by the gameplay library's state, in binary form.
    // False when a step fails: the bytes then stay released.
    bool writeLevelState(void* context, int32_t phase);
    // Lets the gameplay library read the bytes. False for an empty object,
    // a stream it cannot read or a failing gameplay operation.
    bool readLevelState(void* context, int32_t phase);

    bool isBinary() const { return m_binary; }
    // How the bytes are to be read (what a load takes from the attributes).
    void setStreamForm(bool binary, int32_t bufferVersion)
    {
        m_binary = binary;
        m_binaryBufferVersion = bufferVersion;
    }
    int32_t getBinaryBufferVersion() const { return m_binaryBufferVersion; }

    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    // The base object, the binary flag and a copy of the bytes.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Adds "LEVELSTATEINTERNAL" and "LEVELSTATE" to a writer's schema.
    static void addLevelStateSchema(PSSG::PParser& writer);
    // The operation that reaches the gameplay library: by default the game
    // interface's level-state operation (no library loaded: every write and
    // read fails); null restores that default. Tools and tests put their own.
    static void s_setGameOperation(wgaLevelStateOperation operation);
    static wgaLevelStateOperation s_getGameOperation();
    // Registers both element types and the serialization of "LEVELSTATE";
    // part of the engine's ordered registration list.
    static bool s_registerElementTypes();

    // Element "LEVELSTATE" (parent "BINARYOBJECT").
    static PSSG::PElement s_element;
    // Element "LEVELSTATEINTERNAL": the frame of the stream in the bytes.
    static PSSG::PElement s_internalElement;

private:
    bool writeStream();

    bool m_binary = true;
    int32_t m_binaryBufferVersion = 0;
};

} // namespace Tarvel
