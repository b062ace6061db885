// dnoFileTestSupport.h
// What the display-node suites that read and write databases share: an
// XML database file around a text of objects, a database read from bytes,
// and the bytes of a saved database in either form.
#pragma once

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dnoTest
{
inline std::string xmlFile(const std::string& objects)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
           "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n" +
           objects + "</PSSGDATABASE>\n</PSSGFILE>\n";
}

// A database read from the bytes, or null with *result set.
inline std::unique_ptr<PSSG::PDatabase> loadBytes(const std::string& bytes, PSSG::PResult* result = nullptr)
{
    return std::unique_ptr<PSSG::PDatabase>(
        PSSG::PDatabaseReadWrite::loadFromMemory(bytes.data(), bytes.size(), result));
}

inline std::string saveBytes(PSSG::PDatabase* database, bool binary)
{
    PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
              PSSG::PDatabaseReadWrite::save(database, &stream, binary, nullptr, nullptr, -1));
    return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
}
} // namespace dnoTest
