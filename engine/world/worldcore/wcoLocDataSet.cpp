// wcoLocDataSet.cpp
#include "engine/world/worldcore/wcoLocDataSet.h"

#include "common/commoncore/tvMemory.h"
#include "common/utility/uioFileReader.h"
#include "common/utility/uprPathResolver.h"
#include "engine/world/worldcore/wcoLocManager.h"

namespace Tarvel
{
namespace
{
// The reader keeps sizes and offsets in 32 bits; no localisation file comes
// near 1 GiB, so anything larger is refused as corrupt before allocating.
constexpr uint64_t c_maxTextUnits = (uint64_t(1) << 29) - 1;
} // namespace

char16_t* wcoLocDataSet::s_allocateText(uint64_t units)
{
    if (units > c_maxTextUnits)
        return nullptr;
    return static_cast<char16_t*>(TV_ALLOC((units + 1) * sizeof(char16_t), "wcoLocText"));
}

const char* wcoLocResolverEnvironment::getLanguageFolderName(int32_t languageIndex)
{
    return m_manager != nullptr ? m_manager->getLangByIndex(languageIndex) : nullptr;
}

wcoLocDataSet* wcoLocResolverEnvironment::getDataSet(int32_t languageIndex)
{
    return getLanguageFolderName(languageIndex) != nullptr ? this : nullptr;
}

void wcoLocResolverEnvironment::refreshFiles()
{
    if (uprPathResolver::isInitialized())
        uprPathResolver::refresh();
}

void wcoLocResolverEnvironment::listFiles(const char* suffix, CommonCore::tvVector<CommonCore::tvString>& names)
{
    if (!uprPathResolver::isInitialized())
        return;
    // The names stay valid only while held: copy them before letting go.
    uprPathResolver::uprNameHold hold;
    uint32_t count = 0;
    uprPathResolver::listFiles(suffix, nullptr, &count);
    if (count == 0)
        return;
    CommonCore::tvVector<const char*> found;
    found.resize(count);
    found.assign(nullptr);
    uint32_t filled = count;
    uprPathResolver::listFiles(suffix, found.data(), &filled);
    // A mount between the two calls can leave the list unfilled.
    for (uint32_t i = 0; i < filled && i < count; ++i)
    {
        if (found[i] != nullptr)
            names.push_back(CommonCore::tvString(found[i]));
    }
}

bool wcoLocResolverEnvironment::readFile(const char* name, char16_t** text, uint32_t* byteSize)
{
    *text = nullptr;
    *byteSize = 0;
    if (name == nullptr || !uprPathResolver::isInitialized())
        return false;
    uioFileReader* reader = uprPathResolver::openStream(name);
    if (reader == nullptr)
        return false;
    bool ok = false;
    const uint64_t size = reader->size();
    const uint64_t units = size / 2;
    char16_t* buffer = s_allocateText(units);
    if (buffer != nullptr)
    {
        // A reader may hand out less than asked: go on until all is there
        // or it has nothing more.
        uint64_t done = 0;
        while (done < units * 2)
        {
            const uint64_t got = reader->read(reinterpret_cast<char*>(buffer) + done, units * 2 - done);
            if (got == 0)
                break;
            done += got;
        }
        ok = done == units * 2;
        buffer[units] = 0;
    }
    reader->close();
    delete reader;
    if (!ok)
    {
        if (buffer != nullptr)
            TV_FREE(buffer);
        return false;
    }
    *text = buffer;
    *byteSize = static_cast<uint32_t>((units + 1) * 2);
    return true;
}

} // namespace Tarvel
