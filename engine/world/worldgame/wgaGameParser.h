// wgaGameParser.h
// The gameplay library stores the data of its actors, components and level
// states inside the engine's scene-graph databases without knowing their
// format: it calls the typed operations of a game parser in a fixed order,
// and the engine's parser turns each call into one small child element of
// the element the database reader or writer is on. A stream is a
// "GameParserStart", blocks framed by "GameParserBlockStart" and
// "GameParserBlockEnd" (nesting only by these markers) holding values named
// by keys, and a "GameParserEnd". Reads are strictly in order: a read that
// does not find its value marks the block failed, and a reader that meets
// data it does not understand resynchronises at the block end with skipBlock
// and endBlock. A parser lives on the stack for one load or save.
#pragma once

#include "common/commoncore/tvBufferedString.h"
#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"

#include <cstdint>

namespace PSSG
{
class PBase;
class PDatabase;
class PElement;
class PParser;
} // namespace PSSG

namespace Tarvel
{
// What the gameplay library sees. The gameplay library calls these by their
// place in the table: never reorder them. Every operation answers true on
// success.
class tviGameParser
{
public:
    virtual bool isReading() const = 0;
    virtual bool isWriting() const = 0;
    // A flag of the gameplay library's own; the parser never looks at it.
    virtual void setUserFlag(bool flag) = 0;
    virtual bool getUserFlag() const = 0;
    // The value's name in table ("UNKNOWN" for a value without one); a name
    // not in the table reads as -1 and fails. False without a table.
    virtual bool exchangeEnum(const char* key, uint32_t& value, const CommonCore::tvEnumDesc<uint32_t>* table) = 0;
    virtual bool exchangeFileName(const char* key, CommonCore::tvFileName& name) = 0;
    virtual bool exchangeUniString(const char* key, CommonCore::tvUniString& text) = 0;
    // Writes a text; reading fails and reads nothing.
    virtual bool writeText(const char* key, const char* text) = 0;
    virtual bool exchangeBufferedString64(const char* key, CommonCore::tvBufferedString<64>& text) = 0;
    virtual bool exchangeBufferedString32(const char* key, CommonCore::tvBufferedString<32>& text) = 0;
    virtual bool exchangeName65(const char* key, char (&name)[65]) = 0;
    virtual bool exchangeString(const char* key, CommonCore::tvString& text) = 0;
    virtual bool exchangeColor(const char* key, float* rgb) = 0;
    virtual bool exchangeMatrix4(const char* key, float* matrix) = 0;
    virtual bool exchangeVector4(const char* key, float* vector) = 0;
    // The first three of four floats; reading leaves the fourth unchanged.
    virtual bool exchangeVector3Aligned(const char* key, float* vector) = 0;
    virtual bool exchangeVector3(const char* key, float* vector) = 0;
    // A terminated text in a buffer of capacity bytes.
    virtual bool exchangeText(const char* key, char* text, uint32_t capacity) = 0;
    virtual bool exchangeFloat(const char* key, float& value) = 0;
    virtual bool exchangeUnsignedShort(const char* key, uint16_t& value) = 0;
    virtual bool exchangeUnsignedInt(const char* key, uint32_t& value) = 0;
    virtual bool exchangeInt(const char* key, int32_t& value) = 0;
    virtual bool exchangeBool(const char* key, bool& value) = 0;
    virtual bool exchangeChar(const char* key, int8_t& value) = 0;
    // Flag names joined by " | "; an unknown name reads as -1 and fails.
    virtual bool exchangeFlags(const char* key, uint32_t& value, const CommonCore::tvEnumDesc<uint32_t>* table) = 0;
    // The object as its own element; false when it is not a scene object.
    virtual bool exchangeObject(const char* key, PSSG::PBase* object) = 0;
    // A block of bytes, in either mode.
    virtual bool readBuffer(const char* key, void* buffer, uint32_t capacity) = 0;
    virtual bool writeBuffer(const char* key, const void* buffer, uint32_t size) = 0;
    // The versions of the data being read (or of this build when writing).
    virtual int32_t getFileVersion() const = 0;
    virtual int32_t getBuildNumber() const = 0;
    virtual int32_t getMinorVersion() const = 0;
    virtual bool begin() = 0;
    virtual bool isAtEnd() const = 0;
    virtual bool end() = 0;
    // Writing: *name, when given and not null, names the block. Reading: a
    // given pointer receives the block's name (null when it has none), valid
    // until the next read.
    virtual bool beginBlock(const char** name) = 0;
    virtual bool endBlock() = 0;
    // Reading only: forward to the end of the current block, over nested
    // blocks, leaving the block end for endBlock; clears a failure.
    virtual bool skipBlock() = 0;
    // Reading only: on to the next block start (outside a block), or past
    // the rest of the current block (inside one).
    virtual bool nextBlock() = 0;
    virtual ~tviGameParser() = default;
};

class TV_EXPORT wgaGameParser final : public tviGameParser
{
public:
    enum Mode : int32_t
    {
        c_reading = 0,
        c_writing = 1,
    };
    enum State : int32_t
    {
        c_notStarted = 0,
        c_started = 1,
        c_failedOutsideBlock = 2,
        c_inBlock = 3,
        c_failedInBlock = 4,
        c_ended = 5,
    };

    // Versions this engine writes.
    static constexpr int32_t c_fileVersion = 35;
    static constexpr int32_t c_minorVersion = 6;
    // Longest override text kept, without the terminator.
    static constexpr uint32_t c_maxVersionText = 255;

    // The overrides stand for the versions of the data being read (null or
    // empty texts and a negative minor version: none, the database's own
    // count); texts are cut to 255 characters.
    wgaGameParser(PSSG::PParser* parser, Mode mode, const char* buildVersion = nullptr, int32_t minorVersion = -1,
                  const char* fileVersion = nullptr);
    ~wgaGameParser() override = default;

    wgaGameParser(const wgaGameParser&) = delete;
    wgaGameParser& operator=(const wgaGameParser&) = delete;

    bool isReading() const override { return m_mode == c_reading; }
    bool isWriting() const override { return m_mode == c_writing; }
    void setUserFlag(bool flag) override { m_userFlag = flag ? 1 : 0; }
    bool getUserFlag() const override { return m_userFlag != 0; }
    bool exchangeEnum(const char* key, uint32_t& value, const CommonCore::tvEnumDesc<uint32_t>* table) override;
    bool exchangeFileName(const char* key, CommonCore::tvFileName& name) override;
    bool exchangeUniString(const char* key, CommonCore::tvUniString& text) override;
    bool writeText(const char* key, const char* text) override;
    bool exchangeBufferedString64(const char* key, CommonCore::tvBufferedString<64>& text) override;
    bool exchangeBufferedString32(const char* key, CommonCore::tvBufferedString<32>& text) override;
    bool exchangeName65(const char* key, char (&name)[65]) override;
    bool exchangeString(const char* key, CommonCore::tvString& text) override;
    bool exchangeColor(const char* key, float* rgb) override;
    bool exchangeMatrix4(const char* key, float* matrix) override;
    bool exchangeVector4(const char* key, float* vector) override;
    bool exchangeVector3Aligned(const char* key, float* vector) override;
    bool exchangeVector3(const char* key, float* vector) override;
    bool exchangeText(const char* key, char* text, uint32_t capacity) override;
    bool exchangeFloat(const char* key, float& value) override;
    bool exchangeUnsignedShort(const char* key, uint16_t& value) override;
    bool exchangeUnsignedInt(const char* key, uint32_t& value) override;
    bool exchangeInt(const char* key, int32_t& value) override;
    bool exchangeBool(const char* key, bool& value) override;
    bool exchangeChar(const char* key, int8_t& value) override;
    bool exchangeFlags(const char* key, uint32_t& value, const CommonCore::tvEnumDesc<uint32_t>* table) override;
    bool exchangeObject(const char* key, PSSG::PBase* object) override;
    bool readBuffer(const char* key, void* buffer, uint32_t capacity) override;
    bool writeBuffer(const char* key, const void* buffer, uint32_t size) override;
    int32_t getFileVersion() const override;
    int32_t getBuildNumber() const override;
    int32_t getMinorVersion() const override;
    bool begin() override;
    bool isAtEnd() const override;
    bool end() override;
    bool beginBlock(const char** name) override;
    bool endBlock() override;
    bool skipBlock() override;
    bool nextBlock() override;

    // ---- Queries on the state -----------------------------------------------
    State getState() const { return m_state; }
    int32_t getBlockDepth() const { return m_blockDepth; }
    bool isStarted() const { return m_state != c_notStarted; }
    bool isInBlock() const { return m_state == c_inBlock; }
    bool hasFailed() const { return m_state == c_failedOutsideBlock || m_state == c_failedInBlock; }
    // Marks the current block (or the stream outside blocks) failed, or
    // clears that mark.
    void setFailed(bool failed);

    // Adds the fifteen element types of game-parser streams to a writer's
    // schema (writers that need one ahead).
    static void addGameParserSchema(PSSG::PParser& writer);
    // The file version of database as a number (0 without one).
    static int32_t s_getFileVersion(const PSSG::PDatabase* database);
    // The number after the last '.' of a build-version text (0 without one).
    static int32_t s_getBuildNumber(const char* buildVersion);
    // Registers the element types; false when one was already registered
    // under another record. Part of the engine's ordered registration list.
    static bool s_registerElementTypes();

    // The element types, in the order of the schema.
    static PSSG::PElement s_intElement;
    static PSSG::PElement s_unsignedIntElement;
    static PSSG::PElement s_unsignedShortElement;
    static PSSG::PElement s_floatElement;
    static PSSG::PElement s_vector3Element;
    static PSSG::PElement s_vector4Element;
    static PSSG::PElement s_matrix4Element;
    static PSSG::PElement s_colorElement;
    static PSSG::PElement s_stringElement;
    static PSSG::PElement s_uniStringElement;
    static PSSG::PElement s_bufferElement;
    static PSSG::PElement s_startElement;
    static PSSG::PElement s_endElement;
    static PSSG::PElement s_blockStartElement;
    static PSSG::PElement s_blockEndElement;

private:
    // Reading: whether the current element is a value of type named by key;
    // updates the state when it is not.
    bool findValue(const PSSG::PElement& type, const char* key);
    // Reading: the current element is the marker type with "Version" 1.
    bool isMarker(const PSSG::PElement& type) const;
    // Moves the database parser on by one element (end-of-element markers
    // included).
    bool advance();
    // Past the current element's end marker onto what follows.
    void consume();
    // The single step over an element without data that older files took.
    void advanceOnce();
    // One step of skipBlock: the whole element where the form can skip, else
    // one element.
    bool step();
    // Reading a numeric value of count items of a data type.
    bool readValue(const PSSG::PElement& type, const char* key, uint32_t dataType, void* values, uint32_t count);
    // Writing an element with "Name" = key and optionally count items of data.
    bool writeValue(const PSSG::PElement& type, const char* key, uint32_t dataType, const void* values, uint32_t count);
    bool exchangeValue(const PSSG::PElement& type, const char* key, uint32_t dataType, void* values, uint32_t count);
    // Reads a "String" into text (at most capacity - 1 characters, terminated).
    bool readString(const char* key, char* text, uint32_t capacity);
    bool writeString(const char* key, const char* text);
    template <typename T>
    bool exchangeStringClass(const char* key, T& text);
    bool readMarker(const PSSG::PElement& type);
    bool writeMarker(const PSSG::PElement& type);
    bool failRead();
    int32_t fileVersionOfData() const;

    PSSG::PParser* m_parser;
    Mode m_mode;
    uint8_t m_userFlag = 1;
    State m_state = c_notStarted;
    int32_t m_blockDepth = -1;
    char m_buildVersion[c_maxVersionText + 1] = {};
    int32_t m_minorVersion = -1;
    char m_fileVersion[c_maxVersionText + 1] = {};
};

} // namespace Tarvel
