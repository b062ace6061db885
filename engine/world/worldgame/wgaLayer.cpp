// wgaLayer.cpp
#include "engine/world/worldgame/wgaLayer.h"

#include "common/commoncore/tvCrt.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacGroupObject.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "engine/world/worldpath/wpaPathNetworkObject.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGNamingConflict.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace Tarvel
{
using PSSG::PResult;

namespace
{
// The attribute tables below hold the addresses of these indices, and load and save hand their
// values to the parser, so each variable must stay paired with its own table row.
int32_t s_rootNodeIndex = 0;
int32_t s_displayNameIndex = 0;
int32_t s_editableTypeIndex = 0;

PSSG::PAttributeDefinition s_layerAttributes[] = {
    {"rootNode", &s_rootNodeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"displayName", &s_displayNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
PSSG::PAttributeDefinition s_editableResourceAttributes[] = {
    {"type", &s_editableTypeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// The display name a layer saved without one, or with the editor's
// placeholder, loads with.
constexpr const char* c_noName = "NoName";
// Longest level-file extension a layer name is built with; longer ones are
// no level files.
constexpr size_t c_extensionSize = 64;

// These two take a plain PObject and cast it to wgaLayer without a check, so they may be
// registered only for element types whose objects are wgaLayer or derived from it.
PResult loadLayer(PSSG::PObject& object, PSSG::PParser& parser) { return static_cast<wgaLayer&>(object).load(parser); }
PResult saveLayer(PSSG::PObject& object, PSSG::PParser& parser) { return static_cast<wgaLayer&>(object).save(parser); }

wgaLevel* levelOf(const PSSG::PObject* object)
{
    // No object, no database and no owner level all give null, which s_getLayerFromObject passes
    // on as "no layer".
    PSSG::PDatabase* database = object != nullptr ? object->getDatabase() : nullptr;
    return database != nullptr ? static_cast<wgaLevel*>(database->getOwnerLevel()) : nullptr;
}

// The scene node that stands for object in the scene, or null: an entity's
// root node, a component's entity's, a zone's shape, what a group or a
// naming conflict refers to.
const PSSG::PNode* sceneNodeOf(const PSSG::PObject* object)
{
    // Each step leaves the object for another one; a chain of groups or
    // naming conflicts that loops must not hang the lookup.
    for (int32_t step = 0; object != nullptr && step < 16; ++step)
    {
        // A node ends the walk. A component therefore takes three passes: component to entity,
        // entity to root node, then the node is returned here. A null met on the way, such as an
        // entity without a root, ends the loop instead.
        if (object->isTypeOf(&PSSG::PNode::s_element))
            return static_cast<const PSSG::PNode*>(object);
        if (object->isTypeOf(&wacEntity::s_element))
            object = static_cast<const wacEntity*>(object)->getRootNode();
        else if (object->isTypeOf(&wacComponent::s_element))
            object = static_cast<const wacComponent*>(object)->getEntity();
        else if (object->isTypeOf(&wgaVisibilityZone::s_element))
            object = static_cast<const wgaVisibilityZone*>(object)->getShape();
        else if (object->isTypeOf(&wgaStreamingZone::s_element))
            object = static_cast<const wgaStreamingZone*>(object)->getRoot();
        else if (object->isTypeOf(&wacGroupObject::s_element))
        {
            // Only the first link speaks for a group. An empty group has no scene node, so the
            // layer lookups treat it like any object without a layer root and give it to the
            // master layer.
            const wacGroupObject::Link* link = static_cast<const wacGroupObject*>(object)->getFirstLink();
            object = link != nullptr ? link->m_object : nullptr;
        }
        else if (object->isTypeOf(&PSSG::PNamingConflict::s_element))
            object = static_cast<const PSSG::PNamingConflict*>(object)->getCurrentObject();
        else
            return nullptr;
    }
    return nullptr;
}
} // namespace

// ---- wgaLayerIdObject ---------------------------------------------------------------

namespace
{
// The global index of the "layerID" attribute of object's own type.
int32_t layerIdIndex(const PSSG::PObject& object)
{
    // Each type that carries a layer id has its own "layerID" attribute and index, so the index is
    // looked up through the object's element instead of being kept in one static. A type without
    // the attribute gives 0.
    const PSSG::PAttributeDefinition* definition = object.getElement()->findAttribute("layerID");
    return definition != nullptr && definition->m_index != nullptr ? *definition->m_index : 0;
}

PResult loadLayerIdObject(PSSG::PObject& object, PSSG::PParser& parser)
{
    return static_cast<wgaLayerIdObject&>(object).load(parser);
}

PResult saveLayerIdObject(PSSG::PObject& object, PSSG::PParser& parser)
{
    return static_cast<wgaLayerIdObject&>(object).save(parser);
}
} // namespace

PResult wgaLayerIdObject::load(PSSG::PParser& parser)
{
    // The parser exchanges signed ints, so the id passes through a local: 4294967295 travels as -1
    // and comes back as the same id. m_layerId is set only after both steps succeed, so a failed
    // load leaves the old id in place.
    int32_t layerId = int32_t(m_layerId);
    PResult result = parser.exchangeInt(layerIdIndex(*this), layerId);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::loadBase(*this, parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    m_layerId = uint32_t(layerId);
    return PSSG::skipRestOfElement(parser);
}

PResult wgaLayerIdObject::save(PSSG::PParser& parser)
{
    int32_t layerId = int32_t(m_layerId);
    // The attribute goes out before the base part, the same order in which load takes them.
    const PResult result = parser.writeAttribute(layerIdIndex(*this), PSSG::PE_ATTRIBUTE_KIND_INT, &layerId);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PObjectSerialization::saveBase(*this, parser);
}

bool wgaLayerIdObject::s_registerType(PSSG::PElement& type)
{
    // The type must belong to a class derived from wgaLayerIdObject, since the registered
    // functions cast to it unchecked. The return value tells only whether the load and save
    // functions were registered.
    PSSG::PElement::s_register(type);
    return PSSG::PObjectSerialization::registerType(&type, &loadLayerIdObject, &saveLayerIdObject);
}

// ---- wgaLayerRoot -------------------------------------------------------------------

PSSG::PElement wgaLayerRoot::s_element("LAYERROOT", &PSSG::PObject::s_create<wgaLayerRoot>, &PSSG::PNode::s_element,
                                       nullptr, 0, 0);

wgaLayerRoot::wgaLayerRoot(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}

const PSSG::PElement* wgaLayerRoot::getElement() const { return &s_element; }

bool wgaLayerRoot::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// ---- wgaLayer -----------------------------------------------------------------------

PSSG::PElement wgaLayer::s_element("WGALAYER", &PSSG::PObject::s_create<wgaLayer>, &PSSG::PDatabaseLayer::s_element,
                                   s_layerAttributes, int32_t(sizeof(s_layerAttributes) / sizeof(s_layerAttributes[0])),
                                   0);
// It has no create function and no parent: these elements never become objects, and wgaLayer::load
// turns them into records by hand. The attribute count is a literal, so it must grow with the
// table.
PSSG::PElement wgaLayer::s_editableResourceElement("EDITABLERESOURCE", nullptr, nullptr, s_editableResourceAttributes,
                                                   1, 0);

wgaLayer::wgaLayer(PSSG::PDatabase* database, const char* name) : PSSG::PDatabaseLayer(database, name) {}

wgaLayer::~wgaLayer()
{
    // The root link is released while the layer is still a whole wgaLayer; the editable-resource
    // records are not user data and need their own call.
    wgaLayer::removeAllUserData();
    freeEditableResources();
}

const PSSG::PElement* wgaLayer::getElement() const { return &s_element; }

bool wgaLayer::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PResult wgaLayer::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    // The base part's failure is returned as it is, and its success is turned into an error, so no
    // caller ever sees a layer clone succeed.
    const PResult result = PSSG::PObject::cloneData(clone, handler);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_UNKNOWN_ERROR;
}

void wgaLayer::removeAllUserData()
{
    if (m_root != nullptr)
    {
        // The resolver reaches the link through the address of m_root, so the release must come
        // before the pointer is cleared. Clearing it also makes a second call, such as the
        // destructor's after an explicit one, skip the release.
        PSSG::PLinkProxy<PSSG::PNode> proxy(&m_root);
        PSSG::PLinkResolver::releaseLink(this, proxy);
        m_root = nullptr;
    }
    PSSG::PObject::removeAllUserData();
    // The call is virtual and each child repeats this loop, so the whole tree of sub-layers below
    // this one is covered.
    for (PSSG::PDatabaseLayer* child = getFirstChild(); child != nullptr; child = child->getNextSibling())
        child->removeAllUserData();
}

void wgaLayer::freeEditableResources()
{
    while (wgaLayerEditableResource* record = m_editableResources)
    {
        // The head moves on before the record is destroyed, because m_next cannot be read
        // afterwards.
        m_editableResources = record->m_next;
        wgaLayerEditableResource::s_destroy(record);
    }
}

// ---- File names ------------------------------------------------------------------------

bool wgaLayer::getFileName(char* buffer, size_t size) const
{
    const PSSG::PDatabase* database = getDatabase();
    return database != nullptr && getLayerFileName(database->getName(), buffer, size);
}

bool wgaLayer::getSubLayerFileName(const char* databaseFileName, int32_t subLayer, char* buffer, size_t size) const
{
    // Unlike getLayerFileName, this does not ask isMaster: even a master layer gives the numbered
    // form, with the id passed in rather than its own.
    return getLayerFileNameForId(databaseFileName, subLayer, buffer, size);
}

bool wgaLayer::getLayerFileName(const char* levelFileName, char* buffer, size_t size) const
{
    if (levelFileName == nullptr || buffer == nullptr || size == 0)
        return false;
    if (isMaster())
    {
        // A length equal to size also counts as cut, since the terminator needs a place:
        // "city.kle" has 8 characters and needs a buffer of 9.
        const int32_t length = CommonCore::tvSnprintf(buffer, size, "%s", levelFileName);
        return length >= 0 && size_t(length) < size;
    }
    return getLayerFileNameForId(levelFileName, getID(), buffer, size);
}

bool wgaLayer::getLayerFileNameForId(const char* levelFileName, int32_t layerId, char* buffer, size_t size) const
{
    if (levelFileName == nullptr || buffer == nullptr || size == 0)
        return false;
    // Only the last dot splits the name: "old.city.kle" with id 4 gives the stem "old.city" and
    // the result "old.city-4.kla". A name without a dot is all stem and gets no extension, so
    // "city" becomes "city-4".
    const char* dot = std::strrchr(levelFileName, '.');
    const size_t stem = dot != nullptr ? size_t(dot - levelFileName) : std::strlen(levelFileName);
    char extension[c_extensionSize] = {};
    if (dot != nullptr)
    {
        // The extension is copied because it is edited below and the caller's name is const. With
        // its dot it may have at most 63 characters; a longer one fails here before buffer is
        // written.
        const int32_t length = CommonCore::tvSnprintf(extension, sizeof(extension), "%s", dot);
        if (length < 0 || size_t(length) >= sizeof(extension))
            return false;
        // The level's ".kle" is the layer's ".kla" wherever it appears.
        for (char* found = std::strstr(extension, ".kle"); found != nullptr; found = std::strstr(found + 4, ".kle"))
            found[3] = 'a';
        // A level loaded twice is named with a "1" after its extension.
        const size_t extensionLength = std::strlen(extension);
        // For "city.kle1" the copy is ".kla1" by now and becomes ".kla", so both copies of a level
        // name the same layer files. The test applies to any extension that ends in "1", not just
        // level files.
        if (extensionLength > 0 && extension[extensionLength - 1] == '1')
            extension[extensionLength - 1] = 0;
    }
    // The precision limits the output to the stem without copying it: for "city.kle" it is 4, so
    // only "city" is taken from levelFileName.
    const int32_t length =
        CommonCore::tvSnprintf(buffer, size, "%.*s-%i%s", int32_t(stem), levelFileName, layerId, extension);
    return length >= 0 && size_t(length) < size;
}

void wgaLayer::getLayerFilesFolder(const char* levelFileName, CommonCore::tvString& out) const
{
    // A null name counts as an empty one, so the result is then "_files", or "-4_files" for layer
    // 4. Unlike the file names, the folder name drops the extension altogether.
    const char* name = levelFileName != nullptr ? levelFileName : "";
    const char* dot = std::strrchr(name, '.');
    const int32_t stem = int32_t(dot != nullptr ? size_t(dot - name) : std::strlen(name));
    if (isMaster())
        out.format("%.*s_files", stem, name);
    else
        out.format("%.*s-%i_files", stem, name, getID());
}

// ---- Membership ---------------------------------------------------------------------------

uint32_t wgaLayer::s_getExplicitLayerId(const PSSG::PObject* object)
{
    if (object == nullptr)
        return 0;
    // The cast below is unchecked, so each type listed here must derive from wgaLayerIdObject. A
    // class missing from the list is looked up by its scene node instead, even if it carries an
    // id.
    const PSSG::PElement* const types[] = {&wpaPathNetworkObject::s_element, &wgaWind::s_element, &wgaRain::s_element,
                                           &dreUberPostProcess::s_element, &wgaNightDayProperties::s_element};
    for (const PSSG::PElement* type : types)
        if (object->isTypeOf(type))
            return static_cast<const wgaLayerIdObject*>(object)->getLayerId();
    return 0;
}

PSSG::PNode* wgaLayer::s_getLayerRoot(const PSSG::PObject* object)
{
    // The walk goes upwards and stops at the first match, so with nested layer roots the innermost
    // one decides. The master layer's own root is not looked for here: having no layer root is
    // what marks an object as the master's.
    for (const PSSG::PNode* node = sceneNodeOf(object); node != nullptr; node = node->getParent())
        if (node->isTypeOf(&wgaLayerRoot::s_element))
            return const_cast<PSSG::PNode*>(node);
    return nullptr;
}

wgaLayer* wgaLayer::s_getLayerFromObject(const PSSG::PObject* object)
{
    wgaLevel* level = levelOf(object);
    if (level == nullptr)
        return nullptr;
    // A set id is final: if the level has no layer with that id, the result is whatever getLayer
    // gives, without falling back to the object's place in the scene.
    const uint32_t explicitId = s_getExplicitLayerId(object);
    if (explicitId != 0)
        return level->getLayer(explicitId);
    const PSSG::PNode* root = s_getLayerRoot(object);
    // Transient layers must be included, or objects made at run time under a transient layer's
    // root would match no layer.
    for (wgaLayerIteratorBase layer(object->getDatabase(), false, true); layer; ++layer)
    {
        // A layer root that no layer links to gives null, not the master; the master is taken only
        // when there is no layer root at all.
        if (root != nullptr ? (*layer)->m_root == root : (*layer)->isMaster())
            return *layer;
    }
    return nullptr;
}

bool wgaLayer::containsObject(const PSSG::PObject* object) const
{
    const uint32_t explicitId = s_getExplicitLayerId(object);
    if (explicitId != 0)
        return explicitId == uint32_t(getID());
    const PSSG::PNode* root = s_getLayerRoot(object);
    // Same rule as s_getLayerFromObject, but judged from this layer alone: were there two master
    // layers, both would claim an object without a layer root, while the lookup names only the
    // first.
    return root != nullptr ? root == m_root : isMaster();
}

// ---- Names and root -----------------------------------------------------------------------

void wgaLayer::setDisplayName(const char* text)
{
    m_displayName = text != nullptr ? text : "";
    char* buffer = m_displayName.getBuffer();
    // The replacement works byte by byte, so a UTF-8 character of two bytes turns into two
    // question marks and the length stays the same. The cast keeps the high-bit test independent
    // of whether char is signed.
    for (uint32_t i = 0; buffer != nullptr && i < m_displayName.len(); ++i)
        if ((static_cast<unsigned char>(buffer[i]) & 0x80) != 0 || buffer[i] == '"')
            buffer[i] = '?';
}

PResult wgaLayer::setLayerName(const char* name)
{
    const PResult result = setName(name);
    // A master layer's root keeps its name because it is the level's scene root, not a node made
    // for the layer. With no root linked, renaming the layer is all there is to do.
    if (result != PSSG::PE_RESULT_NO_ERROR || m_root == nullptr || isMaster())
        return result;
    // The root's name is built from getName() after the rename, so it follows the name the layer
    // really holds. A layer called "layer2" has the root "layerRoot_layer2". If this second rename
    // fails, the layer already has its new name.
    CommonCore::tvString rootName(c_rootNamePrefix);
    rootName += getName();
    return m_root->setName(rootName.c_str());
}

PResult wgaLayer::setRoot(PSSG::PNode* root, PSSG::PLinkHandler* handler)
{
    // The rename comes before the link, so when it fails the layer still has its former root. A
    // null root skips this step and goes straight to the linker.
    if (root != nullptr && !isMaster())
    {
        CommonCore::tvString rootName(c_rootNamePrefix);
        rootName += getName() != nullptr ? getName() : "";
        const PResult renamed = root->setName(rootName.c_str());
        if (renamed != PSSG::PE_RESULT_NO_ERROR)
            return renamed;
    }
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_root);
    PSSG::PLinkHandler& linker =
        handler != nullptr ? *handler : static_cast<PSSG::PLinkHandler&>(PSSG::PLinkHandlerLinkResolver::s_singleton);
    return linker.link(this, root, proxy);
}

// ---- Editable resources ---------------------------------------------------------------------

wgaLayerEditableResource* wgaLayer::getEditableResource(const wgaLayerEditableResourceType* type) const
{
    // Records are pushed at the head, so if two of one type were added, the later one is found and
    // hides the earlier.
    for (wgaLayerEditableResource* record = m_editableResources; record != nullptr; record = record->m_next)
        if (record->m_type == type)
            return record;
    return nullptr;
}

void wgaLayer::addEditableResource(wgaLayerEditableResource* record)
{
    if (record == nullptr)
        return;
    // The layer owns the record from here on and destroys it in freeEditableResources. The record
    // must not be in a list already, since its m_next is overwritten and two layers would both
    // destroy it.
    record->m_layer = this;
    record->m_next = m_editableResources;
    m_editableResources = record;
}

// ---- Files ---------------------------------------------------------------------------------

PResult wgaLayer::load(PSSG::PParser& parser)
{
    // Both are attributes of the layer's own start tag, gone once the
    // database-layer part moves into the children.
    const char* rootText = nullptr;
    // A missing rootNode is no error: the layer then loads without a root link.
    if (parser.getAttribute(s_rootNodeIndex, &rootText) && rootText != nullptr)
    {
        PSSG::PLinkProxy<PSSG::PNode> proxy(&m_root);
        const PResult result = parser.requestLink(this, rootText, proxy);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    const char* displayName = nullptr;
    if (!parser.getAttribute(s_displayNameIndex, &displayName) || displayName == nullptr)
        displayName = "";
    setDisplayName(displayName[0] == 0 || std::strcmp(displayName, c_noName) == 0 ? c_defaultDisplayName : displayName);

    PResult result = PSSG::PDatabaseLayer::load(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;

    // The database-layer part leaves the parser on the element that follows it, so this loop runs
    // zero times for a layer without editable resources. It ends at the first element of another
    // kind. Since each record is pushed at the head, the list holds them in the reverse of file
    // order.
    while (parser.getCurrentElement() == &s_editableResourceElement)
    {
        const char* typeName = nullptr;
        if (parser.getAttribute(s_editableTypeIndex, &typeName) && typeName != nullptr)
        {
            // Types no part of this engine registers are passed over.
            if (const wgaLayerEditableResourceType* type = wgaLayerEditableResourceType::s_find(typeName))
            {
                wgaLayerEditableResource* record = wgaLayerEditableResource::s_create(type);
                // Records added before this point stay in the list and are freed with the layer,
                // so an early return needs no cleanup.
                if (record == nullptr)
                    return PSSG::PE_RESULT_OUT_OF_MEMORY;
                addEditableResource(record);
            }
        }
        // Past the element's end onto what follows it.
        if (!parser.nextElement(true) || !parser.nextElement(true))
            return PSSG::readFailure(parser);
    }
    return PSSG::skipRestOfElement(parser);
}

PResult wgaLayer::save(PSSG::PParser& parser)
{
    // Both attributes must be written before the database-layer part, while the layer's start tag
    // is still being filled; load relies on finding them there.
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_root);
    PResult result = parser.writeLinkAttribute(s_rootNodeIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result == PSSG::PE_RESULT_NO_ERROR && getDisplayName()[0] != 0)
        result = parser.writeAttribute(s_displayNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, getDisplayName());
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PDatabaseLayer::save(parser);
    // The loop condition tests result as well, so a failure in the database-layer part writes no
    // records, and a failing record stops the loop with its own result.
    for (const wgaLayerEditableResource* record = m_editableResources;
         record != nullptr && result == PSSG::PE_RESULT_NO_ERROR; record = record->m_next)
    {
        result = parser.beginElement(&s_editableResourceElement);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result =
                parser.writeAttribute(s_editableTypeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, record->m_type->getName());
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

void wgaLayer::addLayerSchema(PSSG::PParser& writer)
{
    // The transient layer's type is left out, as those layers are never saved.
    writer.addSchemaElement(&s_element);
    writer.addSchemaElement(&wgaMasterLayer::s_element);
}

bool wgaLayer::s_registerElementTypes()
{
    PSSG::PElement::s_register(s_element);
    PSSG::PElement::s_register(wgaMasterLayer::s_element);
    PSSG::PElement::s_register(wgaTransientLayer::s_element);
    PSSG::PElement::s_register(wgaLayerRoot::s_element);
    PSSG::PElement::s_register(s_editableResourceElement);
    return PSSG::PObjectSerialization::registerType(&s_element, &loadLayer, &saveLayer);
}

// ---- Master and transient layers ----------------------------------------------------------------

PSSG::PElement wgaMasterLayer::s_element("WGAMASTERLAYER", &PSSG::PObject::s_create<wgaMasterLayer>,
                                         &wgaLayer::s_element, nullptr, 0, 0);

wgaMasterLayer::wgaMasterLayer(PSSG::PDatabase* database, const char* name) : wgaLayer(database, name) {}

const PSSG::PElement* wgaMasterLayer::getElement() const { return &s_element; }

bool wgaMasterLayer::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PElement wgaTransientLayer::s_element("WGATRANSIENTLAYER", &PSSG::PObject::s_create<wgaTransientLayer>,
                                            &wgaLayer::s_element, nullptr, 0, 0);

wgaTransientLayer::wgaTransientLayer(PSSG::PDatabase* database, const char* name) : wgaLayer(database, name)
{
    // The flag, not the class, is what isExcluded and the layer iterator test, so it must be set
    // from the start to keep the layer out of files.
    setIsTransient(true);
}

const PSSG::PElement* wgaTransientLayer::getElement() const { return &s_element; }

bool wgaTransientLayer::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// ---- Iterators -----------------------------------------------------------------------------------

wgaLayerIteratorBase::wgaLayerIteratorBase(const wgaLevel& level, bool onlyLocked, bool withTransient)
    : wgaLayerIteratorBase(level.getDatabase(), onlyLocked, withTransient)
{
}

wgaLayerIteratorBase::wgaLayerIteratorBase(PSSG::PDatabase* database, bool onlyLocked, bool withTransient)
    : m_walk(database, &wgaLayer::s_element), m_onlyLocked(onlyLocked), m_withTransient(withTransient)
{
    // The iterator stands on its first match as soon as it is built, so it can be tested before
    // any increment. Both filter flags must be set by then, because advance reads them.
    advance();
}

wgaLayerIteratorBase& wgaLayerIteratorBase::operator++()
{
    advance();
    return *this;
}

void wgaLayerIteratorBase::advance()
{
    for (;;)
    {
        m_current = static_cast<wgaLayer*>(m_walk.next());
        // The null stays in m_current and makes the iterator test false, which ends the caller's
        // loop.
        if (m_current == nullptr)
            return;
        // The two filters work separately: with both flags false, unlocked ordinary layers pass
        // and transient ones do not; with both true, a transient layer passes only if it is
        // locked.
        if ((!m_onlyLocked || m_current->isLocked()) && (m_withTransient || !m_current->isTransient()))
            return;
    }
}

// The layer is kept by reference and must outlive the iterator.
wgaLayerListableIteratorBase::wgaLayerListableIteratorBase(const wgaLayer& layer, const PSSG::PElement* type)
    : m_layer(layer), m_walk(layer.getDatabase(), type)
{
    advance();
}

wgaLayerListableIteratorBase& wgaLayerListableIteratorBase::operator++()
{
    advance();
    return *this;
}

void wgaLayerListableIteratorBase::advance()
{
    for (;;)
    {
        // Every object of the type in the whole database is visited, and each one costs a full
        // layer lookup, which may itself walk the layers. Ownership is decided by address, so an
        // object whose lookup gives null is skipped.
        m_current = m_walk.next();
        if (m_current == nullptr || wgaLayer::s_getLayerFromObject(m_current) == &m_layer)
            return;
    }
}

} // namespace Tarvel
