// PSSGShaderProgram.h
// PShaderProgram carries one compiled shader: the stored bytecode of one
// pipeline stage with its program type, flags, entry-point text and the
// path of its debug symbols. Shaders are never compiled at run time; a pass
// links one program per stage and the render device makes its device
// shader from these bytes. The program itself is plain data, loaded,
// saved and cloned like any object.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PParser;

class TV_EXPORT PShaderProgram : public PObject
{
public:
    // Program type of a program nothing has set.
    static constexpr uint32_t c_defaultType = 6;
    // Objects added to the type's pool each time it runs empty.
    static constexpr int32_t c_poolGrowth = 20;

    PShaderProgram(PDatabase* database, const char* name);
    // Frees the code and the entry text.
    ~PShaderProgram() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Null exactly when the size is 0.
    const void* getCode() const { return m_code; }
    uint32_t getCodeSize() const { return m_codeSize; }
    uint32_t getType() const { return m_type; }
    uint32_t getFlags() const { return m_flags; }
    // Null when there is none.
    const char* getCodeEntry() const { return m_codeEntry; }
    // Empty when there is none.
    const char* getPdbPath() const { return m_pdbPath.c_str() != nullptr ? m_pdbPath.c_str() : ""; }
    // The name of the database the program was loaded from (null before a
    // load or clone).
    const char* getSourceDatabaseName() const { return m_sourceDatabaseName.c_str(); }

    // Replaces the code with a copy of size bytes of code (a null code
    // counts as size 0) and stores type and flags. 13 when the copy cannot
    // be had (nothing changes). The caller keeps its buffer.
    PResult setCode(const void* code, uint32_t size, uint32_t type, uint32_t flags);
    // Replaces the entry text by a copy of text (null: none). 13 when the
    // copy cannot be had (nothing changes).
    PResult setCodeEntry(const char* text);
    // Null or empty: no path.
    void setPdbPath(const char* path);

    // Reads the element the parser stands on. 6 for a missing codeSize,
    // type or flags, a code size the rest of the file cannot hold, or code
    // that is missing or shorter than codeSize; reader errors otherwise.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // The object clone, then the path, source name, code and entry text.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Hands load and save to the database reader and writer. False when the
    // table is full.
    static bool registerSerialization();

    // "SHADERPROGRAM": codeSize, type, flags, codeEntry, pdbPath.
    static PElement s_element;
    // "SHADERPROGRAMCODE": the child holding the code bytes.
    static PElement s_codeElement;
    static int32_t s_codeSizeIndex;
    static int32_t s_typeIndex;
    static int32_t s_flagsIndex;
    static int32_t s_codeEntryIndex;
    static int32_t s_pdbPathIndex;

private:
    PResult loadCode(PParser& parser, uint32_t size, void*& code);

    CommonCore::tvString m_pdbPath;
    // A copy rather than the database's own text: a clone may outlive the
    // database it came from.
    CommonCore::tvString m_sourceDatabaseName;
    void* m_code = nullptr; // engine heap, owned
    uint32_t m_codeSize = 0;
    uint32_t m_type = c_defaultType;
    uint32_t m_flags = 0;
    char* m_codeEntry = nullptr; // string heap, owned
};

} // namespace PSSG
