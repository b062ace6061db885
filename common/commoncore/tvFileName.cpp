// tvFileName.cpp
#include "common/commoncore/tvFileName.h"

#include "common/commoncore/tvStringUtil.h"

#include <cstdint>

namespace CommonCore
{
const tvFileName tvFileName::emptyFileName;
bool tvFileName::skipReportIncorrectFormat_forTools = false;

namespace
{
bool isForbiddenFileNameChar(char c) { return c == '/' || c == ':' || c == '\\'; }

bool liesInside(const tvString& string, const char* text)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(string.c_str());
    const uintptr_t position = reinterpret_cast<uintptr_t>(text);
    return text != nullptr && begin != 0 && position >= begin && position < begin + string.getBufsize();
}
} // namespace

tvFileName::tvFileName(const char* text) : m_text(text) { s_enforceFormatting(m_text.getBuffer()); }

void tvFileName::set(const char* text)
{
    // A text taken from this very name would be emptied with it: copy it.
    tvString ownCopy;
    if (liesInside(m_text, text))
    {
        ownCopy = text;
        text = ownCopy.c_str();
    }
    m_text.clear();
    m_text += text;
    s_enforceFormatting(m_text.getBuffer());
}

void tvFileName::changeExtension(const char* extension)
{
    // An extension taken from this very name would be cut away before it is
    // appended: keep a copy of it first.
    tvString ownCopy;
    if (liesInside(m_text, extension))
    {
        ownCopy = extension;
        extension = ownCopy.c_str();
    }
    tvStringUtil::changeExtension(m_text, extension);
}

bool tvFileName::s_enforceFormatting(char* text)
{
    if (text == nullptr)
        return true;
    for (; *text != 0; ++text)
    {
        const char c = *text;
        *text = tvStringUtil::toLower(c);
        if (isForbiddenFileNameChar(c))
            return false;
    }
    return true;
}

bool tvFileName::s_checkFormatting(const char* text)
{
    if (text == nullptr)
        return true;
    for (; *text != 0; ++text)
    {
        if ((*text >= 'A' && *text <= 'Z') || isForbiddenFileNameChar(*text))
            return false;
    }
    return true;
}

} // namespace CommonCore
