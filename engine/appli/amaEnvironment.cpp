// amaEnvironment.cpp
#include "engine/appli/amaEnvironment.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/world/worldcore/wcoXmlUtil.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
// The languages the product offers, in the order the store is asked about
// them: the engine's code and the store's name of each.
constexpr amaLanguageEntry c_productLanguages[] = {
    {"eng", "english"}, {"fra", "french"},  {"ger", "german"},    {"ita", "italian"},  {"spa", "spanish"},
    {"pol", "polish"},  {"rus", "russian"}, {"ptb", "brazilian"}, {"chn", "schinese"},
};
} // namespace

// The fixed table is copied into m_languages, whose order then matters: the platform's
// selectLanguage hands the store names over in this order and reads the answer as an index into
// the same list.
amaEnvironment::amaEnvironment() : m_languages(std::begin(c_productLanguages), std::end(c_productLanguages)) {}

amaEnvironment::~amaEnvironment()
{
    // Only the registered environment clears the pointer, so destroying another one leaves the
    // current instance in place.
    if (s_instance == this)
        s_instance = nullptr;
}

// Builds one directory source out of several folders, so that they share a single priority. The
// folder paths are relative to the working folder's file system, which the platform's class must
// have put in m_fileSystems[0] before.
bool amaEnvironment::mountFolders(const char* label, uint32_t priority, const char* const* folders, size_t count)
{
    if (m_fileSystems[0] == nullptr)
        return false;
    // The resolver starts with the scene graph; the region is read before.
    uprPathResolver::initialize();
    auto* directory = new uprDirectory(priority, m_fileSystems[0], label);
    bool found = false;
    // The call stands left of the || so that addRoot runs for every folder. The other way round,
    // the first folder found would keep the later ones from being added.
    for (size_t i = 0; i < count; ++i)
        found = directory->addRoot(folders[i]) == PSSG::PE_RESULT_NO_ERROR || found;
    if (!found)
    {
        // The resolver has not been given the directory yet, so it is freed here.
        delete directory;
        return false;
    }
    uprPathResolver::addEntry(directory);
    return true;
}

bool amaEnvironment::mountDataSources()
{
    static constexpr const char* c_gameFolders[] = {"data", "datawin32", "datapc", "datapchighres"};
    static constexpr const char* c_editorFolders[] = {"data",          "datawin32",  "datapc",
                                                      "datapchighres", "dataeditor", "temp"};
    static constexpr const char* c_localFolders[] = {"datalocal"};
    m_mounted = true;
    const bool editor = CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor;
    const bool mounted =
        editor ? mountFolders("<data folders>", c_dataFolderPriority, c_editorFolders, std::size(c_editorFolders))
               : mountFolders("<data folders>", c_dataFolderPriority, c_gameFolders, std::size(c_gameFolders));
    // Language folders go one step above the data folders: 3000 + 1 = 3001. A localised file thus
    // hides its namesake in "data", while the region folder (4000) and "datalocal" (5000) still
    // answer before it.
    m_nextFolderPriority = c_dataFolderPriority + 1;
    if (!mounted)
        return false;
    // The result is dropped because "datalocal" is optional.
    mountFolders("<datalocal>", c_localFolderPriority, c_localFolders, 1);
    return true;
}

bool amaEnvironment::mountLocalisation()
{
    // An empty code would give a path such as "loc\\data", so both languages have to be set first.
    if (m_textLanguage[0] == '\0' || m_voiceLanguage[0] == '\0')
        return false;
    char folder[64];
    char label[72];
    std::snprintf(folder, sizeof(folder), "loc\\%s\\data", m_textLanguage);
    std::snprintf(label, sizeof(label), "<%s>", folder);
    const char* text[] = {folder};
    // With the text language "fra" this mounts "loc\fra\data" at 3001. A language whose folder
    // does not exist is simply not mounted, and the method still answers true.
    mountFolders(label, m_nextFolderPriority, text, 1);
    std::snprintf(folder, sizeof(folder), "loc\\%s\\voices", m_voiceLanguage);
    std::snprintf(label, sizeof(label), "<%s>", folder);
    const char* voices[] = {folder};
    mountFolders(label, m_nextFolderPriority, voices, 1);
    return true;
}

namespace
{
// The target must hold c_maxLanguageCode + 1 bytes. A refused code leaves the language set before
// untouched; an empty one is accepted and unsets it.
bool copyLanguage(char* target, const char* code)
{
    // Looking one character past the limit is enough to tell 15 characters (kept) from 16 or more
    // (refused) without reading a long string to its end.
    const size_t length = code != nullptr ? strnlen(code, amaEnvironment::c_maxLanguageCode + 1) : 0;
    if (code == nullptr || length > amaEnvironment::c_maxLanguageCode)
        return false;
    std::memcpy(target, code, length);
    target[length] = '\0';
    return true;
}
} // namespace

bool amaEnvironment::setTextLanguage(const char* code) { return copyLanguage(m_textLanguage, code); }

bool amaEnvironment::setVoiceLanguage(const char* code) { return copyLanguage(m_voiceLanguage, code); }

// The region configuration's voice table is not read yet: every text
// language is voiced in English, as a language without an entry is.
const char* amaEnvironment::getVoiceLanguageFor(const char*) const { return "eng"; }

bool amaEnvironment::loadRegionConfig()
{
    static constexpr const char* c_regionFolders[] = {"data\\engine"};
    mountFolders("<data\\engine region>", c_regionFolderPriority, c_regionFolders, 1);
    const CommonCore::tvFileName fileName(c_regionConfigFile);
    // The result may be null; applyRegionConfig answers false for that.
    CommonCore::tvXmlDocument* document = wcoXmlUtil::s_loadXml(fileName);
    const bool applied = applyRegionConfig(document);
    // The element tree goes away with the document, so readRegionConfig has to copy what it wants
    // to keep.
    delete document;
    // Without the file the region keeps its defaults; a file that is there
    // but cannot be used leaves the store it names without its profile.
    if (!applied && uprPathResolver::fileExists(CommonCore::tvFileNameRef(fileName)))
        TV_WARNING_MSG("The region configuration %s could not be used (it does not parse or has no %s): the "
                       "store's profile library is not loaded",
                       c_regionConfigFile, c_regionConfigRoot);
    return applied;
}

bool amaEnvironment::applyRegionConfig(const CommonCore::tvXmlDocument* document)
{
    const CommonCore::tvXmlElement* root =
        document != nullptr ? document->findChildElement(c_regionConfigRoot) : nullptr;
    if (root == nullptr)
        return false;
    // The answer is not used: a file with the right root but without the platform's section still
    // counts as applied, and onRegionConfigRead runs for it too.
    readRegionConfig(root);
    onRegionConfigRead();
    return true;
}

bool amaEnvironment::readRegionConfig(const CommonCore::tvXmlElement*) { return false; }

// The base class has no way to choose a language and leaves the text empty. With a size of 0 there
// is no room even for the terminator, so nothing is written.
void amaEnvironment::selectLanguage(char* code, size_t size)
{
    if (code != nullptr && size != 0)
        code[0] = '\0';
}

amaApplicationConfig& amaEnvironment::getApplicationConfig() { return amaApplicationConfig::s_get(); }

// The comparison is exact, including case. Null is accepted, so the result of a failed lookup can
// be passed straight in. The entry returned lives in m_languages and is valid only as long as that
// list is unchanged.
const amaLanguageEntry* amaEnvironment::findLanguage(const char* code) const
{
    if (code == nullptr)
        return nullptr;
    for (const amaLanguageEntry& entry : m_languages)
    {
        if (std::strcmp(entry.m_code, code) == 0)
            return &entry;
    }
    return nullptr;
}

// Unlike a language code, a region code that is too long is cut to its first 31 characters and not
// refused. Null empties it.
void amaEnvironment::setRegionCode(const char* code)
{
    const size_t length = code != nullptr ? strnlen(code, c_maxRegionCode) : 0;
    std::memcpy(m_regionCode, code != nullptr ? code : "", length);
    m_regionCode[length] = '\0';
}

// Cut and emptied by the same rule as the region code, since both buffers have the same size.
void amaEnvironment::setPublisherVideoText(const char* text)
{
    const size_t length = text != nullptr ? strnlen(text, c_maxRegionCode) : 0;
    std::memcpy(m_publisherVideoText, text != nullptr ? text : "", length);
    m_publisherVideoText[length] = '\0';
}
} // namespace Tarvel
