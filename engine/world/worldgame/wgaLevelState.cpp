// wgaLevelState.cpp
#include "engine/world/worldgame/wgaLevelState.h"

#include "common/commoncore/tvCrt.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaGameParser.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/io/PSSGXmlParser.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Tarvel
{
using namespace PSSG;

namespace
{
const char c_typeText[] = "LevelStateBinaryObject";

// The attribute tables below hold pointers into these slots, and the load, save and stream code
// passes the slot values to the parsers. A slot, its table row and its uses have to keep the same
// position.
int32_t s_stateIndex[3];    // "Version", "BinaryBufferVersion", "Binary"
int32_t s_internalIndex[3]; // "tarvelVersion", "tarvelMinorVersion", "tarvelFileVersion"

PAttributeDefinition s_stateAttributes[] = {
    {"Version", &s_stateIndex[0], PE_ATTRIBUTE_KIND_INT},
    {"BinaryBufferVersion", &s_stateIndex[1], PE_ATTRIBUTE_KIND_INT},
    {"Binary", &s_stateIndex[2], PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_internalAttributes[] = {
    {"tarvelVersion", &s_internalIndex[0], PE_ATTRIBUTE_KIND_STRING},
    {"tarvelMinorVersion", &s_internalIndex[1], PE_ATTRIBUTE_KIND_INT},
    {"tarvelFileVersion", &s_internalIndex[2], PE_ATTRIBUTE_KIND_STRING},
};

// The gameplay library's level-state operation, through the game interface
// of the loaded library (false while none is loaded).
bool exchangeWithGame(tviGameParser& parser, void* context, int32_t phase)
{
    // A missing manager or a missing interface gives false, the same as a refusal by the gameplay
    // library, so callers cannot tell the cases apart.
    wgaGameManagerPC* game = wgaGameManagerPC::s_getInstance();
    gcoGameInterface* gameInterface = game != nullptr ? game->getGameInterface() : nullptr;
    return gameInterface != nullptr && gameInterface->exchangeLevelState(parser, context, phase);
}

// Never holds null: it starts with the default and the setter swaps null for that default, which
// is why callGame can call it unchecked. Being atomic, it can be replaced while another thread
// loads it.
std::atomic<wgaLevelStateOperation> s_gameOperation{&exchangeWithGame};

bool callGame(tviGameParser& parser, void* context, int32_t phase)
{
    return s_gameOperation.load()(parser, context, phase);
}

} // namespace

// The 3 is the row count of s_stateAttributes and has to change with that table.
PElement wgaLevelState::s_element("LEVELSTATE", &PObject::s_create<wgaLevelState>, &PBinaryObject::s_element,
                                  s_stateAttributes, 3, 0);
// No factory and no parent: this element only frames data inside the stream, and no object is
// created for it.
PElement wgaLevelState::s_internalElement("LEVELSTATEINTERNAL", nullptr, nullptr, s_internalAttributes, 3, 0);

wgaLevelState::wgaLevelState(PDatabase* database, const char* name) : PBinaryObject(database, name)
{
    setTypeText(c_typeText);
}

const PElement* wgaLevelState::getElement() const { return &s_element; }

bool wgaLevelState::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

void wgaLevelState::s_setGameOperation(wgaLevelStateOperation operation)
{
    s_gameOperation.store(operation != nullptr ? operation : &exchangeWithGame);
}

wgaLevelStateOperation wgaLevelState::s_getGameOperation() { return s_gameOperation.load(); }

bool wgaLevelState::s_registerElementTypes()
{
    PElement::s_register(s_internalElement);
    PElement::s_register(s_element);
    // Looking the names up again proves that they resolve to these very objects; if another
    // element held either name, the comparison would fail and the member registration would be
    // skipped.
    return PElement::tokeniseElement("LEVELSTATE") == &s_element &&
           PElement::tokeniseElement("LEVELSTATEINTERNAL") == &s_internalElement &&
           PObjectSerialization::registerMembers<wgaLevelState>(&s_element);
}

void wgaLevelState::addLevelStateSchema(PParser& writer)
{
    writer.addSchemaElement(&s_internalElement);
    writer.addSchemaElement(&s_element);
}

PResult wgaLevelState::load(PParser& parser)
{
    int32_t version = 0, bufferVersion = 0, binary = 0;
    // Version comes first because it decides whether the buffer version is read at all. With a
    // stored version of 1, bufferVersion stays 0 and readLevelState leaves string table mode off.
    parser.exchangeInt(s_stateIndex[0], version);
    // Older states stored a buffer version that did not mean the string table.
    if (version >= c_version)
        parser.exchangeInt(s_stateIndex[1], bufferVersion);
    parser.exchangeInt(s_stateIndex[2], binary);
    m_binaryBufferVersion = bufferVersion;
    m_binary = binary != 0;
    return PBinaryObject::load(parser);
}

PResult wgaLevelState::save(PParser& parser)
{
    // The current version is written whatever version was loaded. A state loaded as version 1 is
    // saved as version 2 with buffer version 0, so its unchanged bytes are still read without the
    // string table.
    int32_t version = c_version, bufferVersion = m_binaryBufferVersion, binary = m_binary ? 1 : 0;
    PResult result = parser.writeAttribute(s_stateIndex[0], PE_ATTRIBUTE_KIND_INT, &version);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_stateIndex[1], PE_ATTRIBUTE_KIND_INT, &bufferVersion);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_stateIndex[2], PE_ATTRIBUTE_KIND_INT, &binary);
    // The base writes its part only after all three attributes succeeded; the first error ends the
    // chain and is what the caller gets.
    if (result == PE_RESULT_NO_ERROR)
        result = PBinaryObject::save(parser);
    return result;
}

PResult wgaLevelState::cloneData(PObject* clone, PLinkHandler* handler)
{
    // This check is what justifies the static_cast further down.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    const PResult result = PBinaryObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Reached only once the base copy succeeded, so a failed clone keeps its own form flags
    // instead of flags that describe other bytes.
    wgaLevelState& target = *static_cast<wgaLevelState*>(clone);
    target.m_binary = m_binary;
    target.m_binaryBufferVersion = m_binaryBufferVersion;
    return PE_RESULT_NO_ERROR;
}

// ---- Writing ---------------------------------------------------------------------

bool wgaLevelState::writeLevelState(void* context, int32_t phase)
{
    // The old bytes go before anything can fail, so a failed write leaves an empty object that
    // readLevelState rejects.
    m_binary = true;
    releaseData();

    PMemoryStream stream(c_initialStreamSize, PSTREAM_OUTPUT);
    PBinaryParser writer;
    writer.open(&stream, nullptr, nullptr);
    // Has to agree with the buffer version of 1 set after writing, since a non-zero value is what
    // makes readLevelState turn this mode on.
    writer.setStringTableMode(true);
    writer.setSinglePassMode(true);
    // Everything the stream may contain is declared between resetSchema and finishSchema, before
    // the first header is written.
    writer.resetSchema();
    PBinaryObject::addSchemaElements(writer);
    wgaGameParser::addGameParserSchema(writer);
    addLevelStateSchema(writer);
    writer.finishSchema();

    const char* buildVersion = PDatabase::getCurrentVersion();
    const char* fileVersion = PDatabase::getCurrentFileVersion();
    const int32_t minorVersion = PDatabase::getCurrentMinorVersion();
    bool written = true;
    // Passes count down to 0, so a pass count of 2 would run pass 1, then pass 0. Each one emits
    // the whole stream from header to footer, so the gameplay operation runs once per pass and
    // must supply its data each time.
    for (int32_t pass = writer.getPassCount() - 1; pass >= 0 && written; --pass)
    {
        written =
            writer.writeHeader(pass) == PE_RESULT_NO_ERROR &&
            writer.beginElement(&s_internalElement) == PE_RESULT_NO_ERROR &&
            writer.writeAttribute(s_internalIndex[0], PE_ATTRIBUTE_KIND_STRING, buildVersion) == PE_RESULT_NO_ERROR &&
            writer.writeAttribute(s_internalIndex[1], PE_ATTRIBUTE_KIND_INT, &minorVersion) == PE_RESULT_NO_ERROR &&
            writer.writeAttribute(s_internalIndex[2], PE_ATTRIBUTE_KIND_STRING, fileVersion) == PE_RESULT_NO_ERROR;
        if (written)
        {
            // The gameplay data sits inside the still open internal element. If begin or the
            // operation fails, end is not called and the loop stops.
            wgaGameParser gameParser(&writer, wgaGameParser::c_writing);
            written = gameParser.begin() && callGame(gameParser, context, phase) && gameParser.end();
        }
        written = written && writer.endElement(&s_internalElement) == PE_RESULT_NO_ERROR &&
                  writer.writeFooter() == PE_RESULT_NO_ERROR;
    }
    writer.close();
    if (!written)
        return false;
    m_binaryBufferVersion = 1;
    const uint64_t size = stream.getSize();
    // The limit is tested on the 64-bit size before it is narrowed to 32 bits. setData gets no
    // source bytes here; the memcpy below fills the buffer.
    if (size > c_maxLoadSize || setData(static_cast<uint32_t>(size), nullptr, true) != PE_RESULT_NO_ERROR)
    {
        releaseData();
        return false;
    }
    if (size != 0)
        std::memcpy(getData(), stream.getBuffer(), size);
    return true;
}

// ---- Reading ---------------------------------------------------------------------

bool wgaLevelState::readLevelState(void* context, int32_t phase)
{
    if (getData() == nullptr || getSize() == 0)
        return false;
    PStream* stream = PResourceType::wrapStream(new PMemoryStream(getData(), getSize(), false, PSTREAM_INPUT));
    if (stream == nullptr)
        return false; // a filter refused it (and destroyed the stream)
    // Declared before the reader, so it is destroyed after it and the reader never outlives its
    // stream.
    std::unique_ptr<PStream> owned(stream);

    std::unique_ptr<PParser> reader;
    if (m_binary)
    {
        auto binary = std::make_unique<PBinaryParser>();
        if (m_binaryBufferVersion != 0)
            binary->setStringTableMode(true);
        reader = std::move(binary);
    }
    else
        reader = std::make_unique<PXMLParser>();
    reader->open(stream, getDatabase(), nullptr);

    // The database that holds the state tells which form of stream it wrote.
    const char* holderVersion = getDatabase() != nullptr ? getDatabase()->getFileVersion() : nullptr;
    // A missing or non-numeric version counts as 0, which is treated as an old file.
    const int32_t holderFileVersion = holderVersion != nullptr ? std::atoi(holderVersion) : 0;
    bool read = true;
    // Binary streams have their header read whatever the holder's version. For XML the holder
    // decides: version 18 goes straight to the element, 19 reads a header first.
    if ((holderFileVersion > c_headerFileVersion || m_binary) && reader->readHeader() != PE_RESULT_NO_ERROR)
        read = false;
    // Both forms of this engine report the element only once stepped onto.
    read = read && reader->nextElement(true) && reader->getCurrentElement() == &s_internalElement;
    if (read)
    {
        // The version texts are copied before the reader steps on, so they do not depend on its
        // current element. Longer texts are cut to c_maxVersionText characters, and a missing one
        // becomes an empty string.
        char buildVersion[wgaGameParser::c_maxVersionText + 1];
        char fileVersion[wgaGameParser::c_maxVersionText + 1];
        const char* storedBuild = getTextAttribute(*reader, s_internalIndex[0]);
        CommonCore::tvSnprintf(buildVersion, sizeof(buildVersion), "%s", storedBuild != nullptr ? storedBuild : "");
        const char* storedFile = getTextAttribute(*reader, s_internalIndex[2]);
        CommonCore::tvSnprintf(fileVersion, sizeof(fileVersion), "%s", storedFile != nullptr ? storedFile : "");
        int32_t minorVersion = 0;
        if (!reader->getAttribute(s_internalIndex[1], &minorVersion))
            minorVersion = 0;
        // Steps from the frame to the first element inside it, where the game parser begins; a
        // frame with nothing to step to makes the read fail.
        read = reader->nextElement(true);
        if (read)
        {
            // Receives the versions stored in the stream, not those of the running engine. The
            // text arrays belong to the enclosing block and so outlive this parser.
            wgaGameParser gameParser(reader.get(), wgaGameParser::c_reading, buildVersion, minorVersion, fileVersion);
            const bool begun = gameParser.begin();
            const bool called = begun && callGame(gameParser, context, phase);
            read = begun && called && gameParser.end();
        }
    }
    // Reached by successful and failed reads alike once the reader was opened, while its stream
    // still exists.
    reader->close();
    return read;
}

} // namespace Tarvel
