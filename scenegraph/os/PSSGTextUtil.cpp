// PSSGTextUtil.cpp
#include "scenegraph/os/PSSGTextUtil.h"

#include "scenegraph/os/PSSGStringHeap.h"

#include <cstring>

namespace PSSG
{
// Copies texts into the process-wide string heap and frees them there; replaceText swaps one copy
// for another, and a null text stays null.
char* copyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(PStringHeap2::s_allocate(size, __FILE__, __LINE__));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

void freeText(const char* text)
{
    if (text == nullptr)
        return;
    if (PStringHeap2* heap = PStringHeap2::s_get())
        heap->free(text);
}

PResult replaceText(char*& field, const char* text)
{
    char* copy = copyText(text);
    if (text != nullptr && copy == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // The new copy is made before the old one goes, so text may point into field itself.
    freeText(field);
    field = copy;
    return PE_RESULT_NO_ERROR;
}
} // namespace PSSG
