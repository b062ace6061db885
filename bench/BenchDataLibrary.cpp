// BenchDataLibrary.cpp
#include "BenchDataLibrary.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibPointerValueType.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvLibraryManagerBase.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlParser.h"

#include <cstdio>
#include <sys/stat.h>

using namespace CommonCore;

namespace BenchData
{
namespace
{
// 20 MiB, or 20971520 bytes. This is a floor, not an exact size: the generator stops after the
// first record that reaches it, then adds the closing tags.
constexpr size_t c_targetSize = size_t(20) << 20;

// Measures the distance from the start of a real object to the member. BenchItem has virtual
// functions, for which the standard offsetof macro is not guaranteed to work. T must be default
// constructible.
template <typename T, typename M>
uint32_t offsetOf(M T::*member)
{
    T object;
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&(object.*member)) -
                                 reinterpret_cast<const char*>(&object));
}

// One record per item, polymorphic like the game's library records.
class BenchItem
{
public:
    BenchItem() = default;
    // The empty body writes nothing to m_id, m_damage or m_weight, while the string members still
    // run their own default constructors.
    explicit BenchItem(tvKeepFieldsTag) {}
    virtual ~BenchItem() = default;

    tvLibString m_name;
    int32_t m_id;
    tvLibString m_category;
    float m_damage;
    float m_weight;
    tvLibString m_description;
};

// The root object: its registered name matches the root element of the generated text, and m_items
// matches the items element inside it.
class BenchLibrary
{
public:
    tvLibPtrArrayValue m_items;
};

// These registrations run during static initialisation, in the order written. A type stands before
// the fields that point to it, and the names must match the tags and attributes that libraryText()
// writes.
tvTypeRegistrationOf<BenchItem> s_itemType("item", "item", nullptr, false, nullptr, nullptr, nullptr, &registry());
tvFieldRegistration s_nameField("name", &s_itemType, &tvLibStringType::s_instance, nullptr, nullptr,
                                offsetOf(&BenchItem::m_name), true, nullptr, nullptr, nullptr, nullptr, 0);
tvFieldRegistration s_idField("id", &s_itemType, &tvLibInt32Type::s_instance, nullptr, nullptr,
                              offsetOf(&BenchItem::m_id), true, nullptr, nullptr, nullptr, nullptr, 0);
tvFieldRegistration s_categoryField("category", &s_itemType, &tvLibStringType::s_instance, nullptr, nullptr,
                                    offsetOf(&BenchItem::m_category), true, nullptr, nullptr, nullptr, nullptr, 0);
tvFieldRegistration s_damageField("damage", &s_itemType, &tvLibFloatType::s_instance, nullptr, nullptr,
                                  offsetOf(&BenchItem::m_damage), true, nullptr, nullptr, nullptr, nullptr, 0);
tvFieldRegistration s_weightField("weight", &s_itemType, &tvLibFloatType::s_instance, nullptr, nullptr,
                                  offsetOf(&BenchItem::m_weight), true, nullptr, nullptr, nullptr, nullptr, 0);
tvFieldRegistration s_descriptionField("description", &s_itemType, &tvLibStringType::s_instance, nullptr, nullptr,
                                       offsetOf(&BenchItem::m_description), true, nullptr, nullptr, nullptr, nullptr,
                                       0);
tvTypeRegistrationOf<BenchLibrary> s_libraryType("BenchLibrary", "BenchLibrary", nullptr, false, nullptr, nullptr,
                                                 nullptr, &registry());
tvFieldRegistration s_itemsField("items", &s_libraryType, &tvLibPtrArrayType::s_instance, &s_itemType, nullptr,
                                 offsetOf(&BenchLibrary::m_items), true, nullptr, nullptr, nullptr, nullptr, 0);

} // namespace

BenchManager::BenchManager() : tvLibraryManagerBase(&registry()) {}

// Whatever name is asked for, the parser gets the shared generated text; name is only passed along
// as the document's file name.
tvXmlDocument* BenchManager::readXml(const char* name)
{
    const std::string& text = libraryText();
    return ctXmlParser::readDocumentFromMemory(nullptr, tvFileName(name), text.data(),
                                               static_cast<uint32_t>(text.size()));
}

// Reports no data for every file, so content can only come in through readXml().
void BenchManager::readFile(const char*, uint8_t*& data, uint32_t& size)
{
    data = nullptr;
    size = 0;
}

// Keeps a copy of the bytes in m_image, replacing any earlier image, so the caller's buffer need
// not outlive the call.
void BenchManager::writeFile(const char*, const uint8_t* data, uint32_t size) { m_image.assign(data, data + size); }

void BenchManager::listFiles(const char*, tvFileName*, uint32_t& count) { count = 0; }

// A function-local static, so the registry is complete before the first registration that takes
// its address, whichever source file is initialised first.
tvTypeRegistry& registry()
{
    static tvTypeRegistry s_registry;
    return s_registry;
}

const char* folder() { return "/tmp/ombral_bench"; }
const char* fileName() { return "library.kli"; }

const std::string& libraryText()
{
    static const std::string s_text = []
    {
        static const char* const categories[] = {"weapon", "armour", "potion", "scroll", "key", "ring"};
        std::string text;
        // The extra 4096 bytes hold the last record, under 512 characters, and the closing tags,
        // so the string never reallocates while it grows.
        text.reserve(c_targetSize + 4096);
        text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BenchLibrary>\n\t<items>\n";
        char line[512];
        for (uint32_t index = 0; text.size() < c_targetSize; ++index)
        {
            // The values depend on index alone, so each run makes the same text. Index 100 gives
            // item_000100, category "key" (100 % 6 = 4), damage 25.000 and weight 4.50 (100 % 97 =
            // 3, times 1.5).
            tvSnprintf(line, sizeof(line),
                       "\t\t<item name=\"item_%06u\" id=\"%u\" category=\"%s\" damage=\"%.3f\" weight=\"%.2f\" "
                       "description=\"Record number %u of the generated data library, with a sentence of text.\"/>\n",
                       index, index, categories[index % 6], index * 0.25, (index % 97) * 1.5, index);
            text += line;
        }
        text += "\t</items>\n</BenchLibrary>\n";
        return text;
    }();
    return s_text;
}

const std::string& libraryPath()
{
    // The folder may remain from an earlier run; mkdir then fails harmlessly, and opening with
    // "wb" replaces the old contents.
    static const std::string s_path = []
    {
        ::mkdir(folder(), 0755);
        const std::string path = std::string(folder()) + "/" + fileName();
        const std::string& text = libraryText();
        if (FILE* out = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        return path;
    }();
    return s_path;
}

const std::vector<uint8_t>& libraryImage()
{
    // Runs one load and keeps its outcome for the whole process: a failure is remembered as an
    // empty image and not tried again.
    static const std::vector<uint8_t> s_image = []
    {
        BenchManager manager;
        bool written = false;
        // Both the return value and the written flag must be true, since m_image is filled only
        // when the manager calls writeFile().
        if (!manager.loadLibrary(fileName(), written, 0) || !written)
            return std::vector<uint8_t>();
        return manager.m_image;
    }();
    return s_image;
}
} // namespace BenchData
