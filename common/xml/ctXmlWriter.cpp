// ctXmlWriter.cpp
#include "common/xml/ctXmlWriter.h"

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "platform/win32/plFile.h"
#include "scenegraph/os/PSSGStream.h"

#include <cstring>

namespace CommonCore
{
namespace
{
// The declaration and the two CR LF pairs after it: 47 bytes.
constexpr char c_declaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n\r\n";
static_assert(sizeof(c_declaration) - 1 == 47);

// An output stream over the atomic writer's temporary file, for the
// duration of one save. Only writing is meaningful; the save commits.
class ctXmlOutputFileStream : public PSSG::PStream
{
public:
    ctXmlOutputFileStream(tvAtomicFile& file, const char* path)
        : PSSG::PStream(nullptr, path, PSSG::PSTREAM_OUTPUT), m_file(file)
    {
    }

    uint64_t read(void*, uint64_t) override { return 0; }
    bool skip(uint64_t) override { return false; }
    bool write(const void* data, uint64_t count) override { return m_file.write(data, count); }
    PSSG::PResult peek(void*, uint64_t, uint64_t* copied) override
    {
        if (copied != nullptr)
            *copied = 0;
        return PSSG::PResult(17);
    }
    bool close() override { return true; }
    bool isOpen() override { return m_file.isOpen(); }
    uint64_t getSize() override { return 0; }
    uint64_t tell() override { return 0; }
    bool seek(int64_t, uint64_t*, int32_t) override { return false; }

private:
    tvAtomicFile& m_file;
};

bool writeLine(PSSG::PStream& stream, const tvString& line)
{
    return line.len() == 0 || stream.write(line.c_str(), line.len());
}

void appendTabs(tvString& line, int32_t depth)
{
    for (int32_t i = 0; i < depth; ++i)
        line += "\t";
}

void appendEncoded(tvString& line, const char* text, bool attributeValue)
{
    tvString value(text);
    ctXmlWriter::s_encodeText(value, attributeValue);
    line += value;
}

// The code point of the valid UTF-8 sequence at text (length bytes, length
// from the lead byte); -1 when the bytes do not form one.
int32_t decodeUtf8(const unsigned char* text, uint32_t length)
{
    if (length < 2 || length > 4)
        return -1;
    int32_t code = text[0] & (0x7F >> length);
    for (uint32_t i = 1; i < length; ++i)
    {
        if ((text[i] & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (text[i] & 0x3F);
    }
    // Overlong forms are not UTF-8: the bytes are taken as Latin-1 then.
    static const int32_t c_smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < c_smallest[length] || code > 0x10FFFF)
        return -1;
    return code;
}

} // namespace

bool ctXmlWriter::writeDocument(const tvXmlDocument* document, const char* fileName, const char* folder,
                                Tarvel::uioFileSystemInterface* fileSystem)
{
    if (document == nullptr || fileName == nullptr || fileName[0] == 0 || fileSystem == nullptr)
        return false;
    const tvXmlElement* first = document->firstChildElement();
    if (first == nullptr)
        return false;

    tvString path;
    if (folder != nullptr && folder[0] != 0)
    {
        path = folder;
        path += "/";
    }
    path += fileName;
    tvString nativeTarget;
    tvAtomicFile file;
    if (!fileSystem->getNativePathText(path.c_str(), nativeTarget) || !file.open(nativeTarget.c_str()))
        return false;

    bool result;
    {
        ctXmlOutputFileStream stream(file, path.c_str());
        result = stream.write(c_declaration, sizeof(c_declaration) - 1);
        if (result)
        {
            const bool wrapped = document->getFirstChild() != document->getLastChild();
            const int32_t depth = wrapped ? 1 : 0;
            tvString line;
            if (wrapped)
            {
                line = "<";
                line += c_validRoot;
                line += ">\n";
                result = writeLine(stream, line);
            }
            for (const tvXmlNode* node = document->getFirstChild(); node != nullptr && result;
                 node = node->getNextSibling())
                result = writeElement(node, stream, depth);
            if (wrapped && result)
            {
                line = "</";
                line += c_validRoot;
                line += ">\n";
                result = writeLine(stream, line);
            }
        }
    }
    // A top-level node that is not an element fails the save as a failed
    // write does: the old file stays.
    if (!result)
        file.fail(Platform::plErrorInvalidParameter);
    return file.commit();
}

bool ctXmlWriter::writeElement(const tvXmlNode* node, PSSG::PStream& stream, int32_t depth)
{
    const tvXmlElement* element = node != nullptr ? node->asElement() : nullptr;
    if (element == nullptr)
        return false;

    tvString line;
    appendTabs(line, depth);
    line += "<";
    line += element->getNameText();
    for (const tvXmlAttribute* attribute = element->firstAttribute(); attribute != nullptr;
         attribute = attribute->getNextAttribute())
    {
        line += " ";
        line += attribute->getNameText();
        line += "=\"";
        appendEncoded(line, attribute->c_str(), true);
        line += "\"";
    }

    const tvXmlValue* text = element->firstText();
    const bool hasText = text != nullptr && !text->getString().empty();
    const tvXmlNode* child = element->getFirstChild();
    if (child == nullptr && !hasText)
    {
        line += " />\n";
        return writeLine(stream, line);
    }
    line += ">";
    if (hasText)
        appendEncoded(line, text->c_str(), false);
    if (child == nullptr)
    {
        // Text alone: the end tag on the same line, so that the reader gets
        // back exactly the text.
        line += "</";
        line += element->getNameText();
        line += ">\n";
        return writeLine(stream, line);
    }
    line += "\n";
    bool result = writeLine(stream, line);
    for (; child != nullptr; child = child->getNextSibling())
        result = writeElement(child, stream, depth + 1) && result;
    line.clear();
    appendTabs(line, depth);
    line += "</";
    line += element->getNameText();
    line += ">\n";
    return writeLine(stream, line) && result;
}

void ctXmlWriter::s_utf8ToLatin1(tvString& text) { tvStringUtil::utf8ToLatin1(text); }

void ctXmlWriter::s_escapeEntities(tvString& text)
{
    // The ampersand first, so that the entities added after are kept.
    tvStringUtil::replaceAll(text, "&", "&amp;");
    tvStringUtil::replaceAll(text, "<", "&lt;");
    tvStringUtil::replaceAll(text, ">", "&gt;");
    tvStringUtil::replaceAll(text, "\"", "&quot;");
}

void ctXmlWriter::s_unescapeEntities(tvString& text)
{
    // The ampersand last, so that "&amp;lt;" becomes "&lt;" and not "<".
    tvStringUtil::replaceAll(text, "&lt;", "<");
    tvStringUtil::replaceAll(text, "&gt;", ">");
    tvStringUtil::replaceAll(text, "&quot;", "\"");
    tvStringUtil::replaceAll(text, "&amp;", "&");
}

void ctXmlWriter::s_encodeText(tvString& text, bool attributeValue)
{
    s_escapeEntities(text);
    if (text.empty())
        return;
    const unsigned char* source = reinterpret_cast<const unsigned char*>(text.c_str());
    const uint32_t size = text.len();
    tvString out;
    out.reserve(size + 1);
    uint32_t position = 0;
    while (position < size)
    {
        const unsigned char lead = source[position];
        uint32_t length = lead < 0x80 ? 1 : tvStringUtil::utf8SequenceLength(lead);
        const int32_t code = length > 1 && position + length <= size ? decodeUtf8(source + position, length) : -1;
        if (code < 0)
        {
            // ASCII, or a byte that is no UTF-8 lead: kept as it is, but for
            // the white space that attribute-value normalisation would turn
            // into blanks.
            if (attributeValue && (lead == '\t' || lead == '\n' || lead == '\r'))
            {
                char reference[8];
                tvSnprintf(reference, sizeof(reference), "&#%d;", int32_t(lead));
                out += reference;
            }
            else
            {
                const char byte[2] = {static_cast<char>(lead), 0};
                out += byte;
            }
            ++position;
            continue;
        }
        if (code < 256)
        {
            const char byte[2] = {static_cast<char>(code), 0};
            out += byte;
        }
        else
        {
            char reference[16];
            tvSnprintf(reference, sizeof(reference), "&#%d;", code);
            out += reference;
        }
        position += length;
    }
    text = out;
}

} // namespace CommonCore
