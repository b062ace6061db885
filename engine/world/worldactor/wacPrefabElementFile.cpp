// wacPrefabElementFile.cpp
// Prefab trees and their elements in scene-graph files: the element types of
// the file form, the tree node's "nextIdIndex" and root "PrefabElement", each
// kind's attributes and child elements, and the prefab database files
// (".kpf" compressed binary beside ".kpftxt" XML text).
// Loading is tolerant: an element that meets an error stops there and skips
// to its end, and its parent goes on without it; only the tree node's own
// steps fail the reading of a prefab. Counts read from the file never size
// anything beyond what the file holds. Saving passes the first error up, so
// a save that lost an element never answers success.
#include "engine/world/worldactor/wacPrefabElement.h"

#include "common/commoncore/tvString.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldactor/wacPrefabTree.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldcore/wcoPrototypeStream.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstring>

namespace Tarvel
{
namespace
{
using PSSG::PResult;

// All of these start at 0, so until distinct values are stored through the addresses in the tables
// below, each read and write by index would name the same attribute. Loading and saving therefore
// depend on the element types having been registered first.
int32_t s_typeIndex = 0;
int32_t s_idIndex = 0;
int32_t s_ancestorIdIndex = 0;
int32_t s_objectNameIndex = 0;
int32_t s_objectNamePatchedIndex = 0;
int32_t s_matrixPatchedIndex = 0;
int32_t s_prototypeDataSizeIndex = 0;
int32_t s_rootNodeCountIndex = 0;
int32_t s_gameActorCountIndex = 0;
int32_t s_componentCountIndex = 0;
int32_t s_gameComponentCountIndex = 0;
int32_t s_childCountIndex = 0;
int32_t s_ancestorNameIndex = 0;
int32_t s_ancestorAssetIndex = 0;

// The length of this table is passed by hand as the 1 in wacPrefabTree::s_element; a new row needs
// that number raised too.
PSSG::PAttributeDefinition s_treeAttributes[] = {
    {"nextIdIndex", &wacPrefabTree::s_nextIdIndexAttribute, PSSG::PE_ATTRIBUTE_KIND_INT},
};
// One list serves all kinds of element: each load() and save() touches just the attributes its own
// kind uses. The length is computed where s_elementElement is defined, so rows can be added here
// alone.
PSSG::PAttributeDefinition s_elementAttributes[] = {
    {"type", &s_typeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"id", &s_idIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"ancestorId", &s_ancestorIdIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"objectName", &s_objectNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"objectNamePatched", &s_objectNamePatchedIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"matrixPatched", &s_matrixPatchedIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"prototypeDataSize", &s_prototypeDataSizeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"rootNodeCount", &s_rootNodeCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"gameActorCount", &s_gameActorCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"componentCount", &s_componentCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"gameComponentCount", &s_gameComponentCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"childCount", &s_childCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"ancestorName", &s_ancestorNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"ancestorAsset", &s_ancestorAssetIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// The 16 floats of a local matrix, row after row.
constexpr uint32_t c_matrixFloats = 16;

const PSSG::PDataTypeInfo* ucharType() { return &PSSG::PDataTypeInfo::s_builtIn[PSSG::PDATATYPE_UCHAR]; }
const PSSG::PDataTypeInfo* floatType() { return &PSSG::PDataTypeInfo::s_builtIn[PSSG::PDATATYPE_FLOAT]; }

// A whole-number attribute: false when absent (value unchanged).
bool readInt(PSSG::PParser& parser, int32_t index, int32_t& value)
{
    // An attribute stored with another kind, such as text, counts as absent. Callers that ignore
    // the answer depend on having set value beforehand, and each of them starts it at 0.
    return parser.getAttributeKind(index) == PSSG::PE_ATTRIBUTE_KIND_INT && parser.getAttribute(index, &value);
}

PResult writeInt(PSSG::PParser& parser, int32_t index, int32_t value)
{
    return parser.writeAttribute(index, PSSG::PE_ATTRIBUTE_KIND_INT, &value);
}

PResult writeText(PSSG::PParser& parser, int32_t index, const char* value)
{
    // Null is written as empty text, which loadBase() turns into an empty id, the same as for a
    // missing attribute.
    return parser.writeAttribute(index, PSSG::PE_ATTRIBUTE_KIND_STRING, value != nullptr ? value : "");
}

// Moves from the element's start tag (whose attributes are read) onto its
// first child, data block or end-tag marker.
PResult enterElement(PSSG::PParser& parser)
{
    // The plain false of nextElement() carries no reason, so readFailure() supplies the error
    // code. The loaders also use this step from the end of one child to its next sibling or to the
    // parent's end marker.
    return parser.nextElement(true) ? PSSG::PE_RESULT_NO_ERROR : PSSG::readFailure(parser);
}

// Saves child as a "PrefabElement" whose "type" the parent writes.
PResult saveChild(PSSG::PParser& parser, wacPrefabElement* child)
{
    // An optional part that is not there writes nothing and succeeds. Its parent has already
    // written 0 as the count, so the loader does not look for it.
    if (child == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    PResult result = parser.beginElement(&wacPrefabTree::s_elementElement);
    // The type has to stand in the start tag ahead of anything child->save() writes, because the
    // loading parent reads it to choose which element to create before that element's own load()
    // runs.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_typeIndex, int32_t(child->kind()));
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = child->save(parser);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.endElement(&wacPrefabTree::s_elementElement);
    return result;
}
} // namespace

// ---- Element types ----------------------------------------------------------------

int32_t wacPrefabTree::s_nextIdIndexAttribute = 0;

// There is no create function here, unlike in the two types below: a file can hold a prefab asset
// or a level instance, but nothing can be made from a bare "PrefabTree".
PSSG::PElement wacPrefabTree::s_element("PrefabTree", nullptr, &PSSG::PNode::s_element, s_treeAttributes, 1, 0);
PSSG::PElement wacPrefabAsset::s_element("PrefabAsset", &PSSG::PObject::s_create<wacPrefabAsset>,
                                         &wacPrefabTree::s_element, nullptr, 0, 0);
PSSG::PElement wacPrefabLevelInstance::s_element("PrefabLevelInstance",
                                                 &PSSG::PObject::s_create<wacPrefabLevelInstance>,
                                                 &wacPrefabTree::s_element, nullptr, 0, 0);
// This type has neither a create function nor a parent type, because prefab elements are not
// scene-graph objects. The tree's createElement() makes them from the "type" attribute.
PSSG::PElement wacPrefabTree::s_elementElement("PrefabElement", nullptr, nullptr, s_elementAttributes,
                                               int32_t(sizeof(s_elementAttributes) / sizeof(s_elementAttributes[0])),
                                               0);
PSSG::PElement wacPrefabTree::s_transformElement("PrefabTransform", nullptr, nullptr, nullptr, 0, 0);
PSSG::PElement wacPrefabTree::s_prototypeElement("Prototype", nullptr, nullptr, nullptr, 0, 0);

void wacPrefabTree::s_registerElementTypes()
{
    // The base type stands ahead of the two types that name it as their parent; keep that order
    // when adding to the list.
    for (PSSG::PElement* type : {&s_element, &wacPrefabAsset::s_element, &wacPrefabLevelInstance::s_element,
                                 &s_elementElement, &s_transformElement, &s_prototypeElement})
        PSSG::PElement::s_register(*type);
}

// ---- Element loading ------------------------------------------------------------------

PResult wacPrefabElement::loadBase(PSSG::PParser& parser)
{
    // The attributes first: moving into the children replaces them.
    const char* text = PSSG::getTextAttribute(parser, s_idIndex);
    // A null answer becomes an empty id, so no id held before the load survives it.
    m_id = text != nullptr ? text : "";
    text = PSSG::getTextAttribute(parser, s_ancestorIdIndex);
    m_ancestorId = text != nullptr ? text : "";
    text = PSSG::getTextAttribute(parser, s_objectNameIndex);
    setObjectName(text, false);
    int32_t flag = 0;
    // A missing attribute means not patched, and any number other than 0 means patched.
    m_objectNamePatched = readInt(parser, s_objectNamePatchedIndex, flag) && flag != 0;
    if (m_inInstanceTree && !m_id.isEmpty())
    {
        // Instance trees carry no ids: one stored there names the object.
        if (m_objectName.isEmpty())
            setObjectName(getId(), false);
        // This comes after the name was taken, because getId() reads m_id. With id "door" and no
        // object name the object ends up named "door"; with both present the object name stays and
        // the id is dropped.
        m_id = "";
    }
    int32_t size = 0;
    (void)readInt(parser, s_prototypeDataSizeIndex, size);
    // On success loadBase() leaves the parser on whatever follows the base data: the first child
    // when size is 0, otherwise the element after the "Prototype". loadNodePart() and the child
    // loops go on from exactly that place.
    PResult result = enterElement(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR || size == 0)
        return result;
    // The stored size must be what the "Prototype" holds, and no more than
    // the file has left.
    if (size < 0 || parser.getCurrentElement() != &wacPrefabTree::s_prototypeElement ||
        uint64_t(size) > PSSG::remainingBytes(parser))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The buffer is only asked for after size was compared with what the file still holds: a
    // stored size of 2000000000 with 5000 bytes left is refused above. The stream serves purely as
    // owner of the memory and frees it on each way out.
    PSSG::PMemoryStream bytes(uint64_t(size), PSSG::PSTREAM_OUTPUT);
    void* buffer = bytes.getBuffer() != nullptr ? const_cast<void*>(bytes.getBuffer()) : nullptr;
    if (buffer == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    if (parser.readData(ucharType(), buffer, uint32_t(size)) != PSSG::PE_RESULT_NO_ERROR ||
        PSSG::leaveElement(parser) != PSSG::PE_RESULT_NO_ERROR)
    {
        // A count that differs from what the "Prototype" holds: what is left
        // of it is passed over, so that the element's end is found again.
        if (PSSG::skipRestOfElement(parser) == PSSG::PE_RESULT_NO_ERROR)
            (void)parser.nextElement(true);
        // The error is returned even when the parser has found its place again. The patch stays
        // unread, while a caller that ignores the answer, such as wacPrefabEntity::load(), can go
        // on with its parts.
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // Without a reflection manager there is no registry to read the patch with, so m_patch is left
    // as it was. The load still succeeds, and the parser is already past the bytes either way.
    wcoReflectionManager* manager = wcoReflectionManager::s_instance;
    if (manager != nullptr)
    {
        PSSG::PMemoryStream in(buffer, uint64_t(size), false, PSSG::PSTREAM_INPUT);
        m_patch = readPrototype(in, manager->getRegistry());
    }
    // The object kind is not stored in the file but worked out from the type of the patch's root.
    // An element without a patch, or with a patch that has no root, keeps the kind it had.
    if (m_patch && m_patch->getRoot() != nullptr)
        m_objectKind = s_derivesFrom(m_patch.get(), PSSG::PObject::c_reflectedTypeId) ? WAC_PREFAB_OBJECT_SCENEOBJECT
                                                                                      : WAC_PREFAB_OBJECT_GAMEOBJECT;
    // This has to follow the step above: in a level instance a patch whose root has no children is
    // dropped, but its root has by then told the object kind.
    const bool levelInstance = m_tree != nullptr && m_tree->isTypeOf(&wacPrefabLevelInstance::s_element);
    if (levelInstance && m_patch && (m_patch->getRoot() == nullptr || m_patch->getRoot()->getChildCount() == 0))
        m_patch.reset();
    // The cleaning comes last, so it sees the patch that is really kept. Outside the editor the
    // patch stays as the file gave it.
    if (wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor)
        cleanLoadedPatch();
    return PSSG::PE_RESULT_NO_ERROR;
}

PResult wacPrefabElement::load(PSSG::PParser& parser)
{
    // This returns without skipping, because the element the parser stands on is not a prefab
    // element, and skipping would swallow something that belongs to the caller.
    if (parser.getCurrentElement() != &wacPrefabTree::s_elementElement)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    const PResult result = loadBase(parser);
    // The skip runs whether or not the base data could be read, so the parser ends at this
    // element's end and the parent can step to the next sibling. The element's own error takes
    // precedence over one met while skipping.
    const PResult skipped = PSSG::skipRestOfElement(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : skipped;
}

PResult wacPrefabNode::loadNodePart(PSSG::PParser& parser)
{
    int32_t flag = 0;
    // This must be read before loadBase(), which moves the parser into the children and so loses
    // the attributes of this element.
    m_matrixPatched = readInt(parser, s_matrixPatchedIndex, flag) && flag != 0;
    PResult result = loadBase(parser);
    // Without the flag no "PrefabTransform" was saved, and the parser already stands on what comes
    // next.
    if (result != PSSG::PE_RESULT_NO_ERROR || !m_matrixPatched)
        return result;
    if (parser.getCurrentElement() != &wacPrefabTree::s_transformElement)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The numbers go into a local array first, so a read that fails partway does not leave
    // m_localMatrix half changed.
    float values[c_matrixFloats];
    result = parser.readData(floatType(), values, c_matrixFloats);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Each row takes four floats in file order: row 2, for example, takes values[8] to values[11].
    for (uint32_t row = 0; row < 4; ++row)
        m_localMatrix.m_rows[row] =
            PSSG::PVector4{values[row * 4], values[row * 4 + 1], values[row * 4 + 2], values[row * 4 + 3]};
    // Stepping out of the "PrefabTransform" puts the parser on the first child element, where
    // wacPrefabInstance::load() begins its loop.
    return PSSG::leaveElement(parser);
}

PResult wacPrefabNode::load(PSSG::PParser& parser)
{
    if (parser.getCurrentElement() != &wacPrefabTree::s_elementElement)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    const PResult result = loadNodePart(parser);
    const PResult skipped = PSSG::skipRestOfElement(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : skipped;
}

PResult wacPrefabInstance::load(PSSG::PParser& parser)
{
    if (parser.getCurrentElement() != &wacPrefabTree::s_elementElement)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The lambda lets every early return lead to the one skipRestOfElement() below. A plain return
    // from load() would leave the parser inside the element, and the parent would read on from the
    // wrong place.
    const PResult result = [&]() -> PResult
    {
        setAncestorName(PSSG::getTextAttribute(parser, s_ancestorNameIndex));
        // Without this attribute the instance is known by its ancestor name alone, and m_asset is
        // not touched here.
        if (const char* link = PSSG::getTextAttribute(parser, s_ancestorAssetIndex))
        {
            m_assetLinked = true;
            PSSG::PLinkProxy<wacPrefabAsset> proxy(&m_asset);
            const PResult linked =
                m_tree != nullptr ? parser.requestLink(m_tree, link, proxy) : PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
            if (linked != PSSG::PE_RESULT_NO_ERROR)
            {
                // A refused link, or an instance without a tree, ends the load at this point: the
                // node part and the children are not read but skipped. Clearing the flag also
                // keeps save() from writing a link.
                m_assetLinked = false;
                return linked;
            }
        }
        int32_t childCount = 0;
        // Unlike "type", this attribute has no default: without it neither the node part nor a
        // child is read.
        if (!readInt(parser, s_childCountIndex, childCount))
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        // A broken node part leaves the element without its own data; the
        // children are still read.
        (void)loadNodePart(parser);
        // With a count of 5 and three children in the file, the three are kept and the fourth pass
        // ends in an error. With a count of 2, the third child is passed over by the skip at the
        // end. A negative count reads no children.
        for (int32_t i = 0; i < childCount; ++i)
        {
            // The count is only believed as far as the elements go.
            if (parser.getCurrentElement() != &wacPrefabTree::s_elementElement)
                return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
            int32_t type = 0;
            (void)readInt(parser, s_typeIndex, type);
            wacPrefabElement* child =
                m_tree != nullptr ? m_tree->createElement(nullptr, wacEPrefabElementKind(type), false) : nullptr;
            // Null means that the tree made no element for this type number, or that there is no
            // tree. Only this one child is lost, and its siblings are still read. A created child
            // is added before it loads and stays even if its own load fails.
            if (child == nullptr)
            {
                if (!PSSG::skipElement(parser))
                    return PSSG::readFailure(parser);
            }
            else
            {
                (void)addChild(child);
                (void)child->load(parser);
            }
            // Both branches have brought the parser to the end of the child; this moves it to the
            // next sibling or to the end of the instance.
            const PResult next = enterElement(parser);
            if (next != PSSG::PE_RESULT_NO_ERROR)
                return next;
        }
        return PSSG::PE_RESULT_NO_ERROR;
    }();
    const PResult skipped = PSSG::skipRestOfElement(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : skipped;
}

namespace
{
// Reads one part element (a root node, game actor or game component) of
// parent from the "PrefabElement" the parser stands on. The part, or null
// when there is none (the caller stops).
wacPrefabElement* loadPart(PSSG::PParser& parser, wacPrefabTree* tree, PResult& result)
{
    // Null by itself is no error: the element had a type the tree did not make and is already
    // passed over, so the caller goes on. Only an error in result stops the caller. A part that is
    // returned is not loaded yet; the parser still stands on its start tag, as part->load()
    // requires.
    result = PSSG::PE_RESULT_NO_ERROR;
    if (parser.getCurrentElement() != &wacPrefabTree::s_elementElement)
    {
        result = PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        return nullptr;
    }
    int32_t type = 0;
    (void)readInt(parser, s_typeIndex, type);
    wacPrefabElement* part =
        tree != nullptr ? tree->createElement(nullptr, wacEPrefabElementKind(type), false) : nullptr;
    if (part == nullptr && !PSSG::skipElement(parser))
        result = PSSG::readFailure(parser);
    return part;
}
} // namespace

PResult wacPrefabEntity::load(PSSG::PParser& parser)
{
    if (parser.getCurrentElement() != &wacPrefabTree::s_elementElement)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    const PResult result = [&]() -> PResult
    {
        int32_t rootNodes = 0;
        int32_t gameActors = 0;
        int32_t components = 0;
        // All three counts are required and must be read before loadBase() moves on to the
        // children. The answer of loadBase() is ignored, so an entity with a broken patch still
        // gets its parts.
        if (!readInt(parser, s_rootNodeCountIndex, rootNodes) || !readInt(parser, s_gameActorCountIndex, gameActors) ||
            !readInt(parser, s_componentCountIndex, components))
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        (void)loadBase(parser);
        // The first two counts work as flags, so a root node count of 3 still means one slot. With
        // one root node, no game actor and two components there is 1 slot and the loop runs three
        // times.
        const int32_t slots = (rootNodes != 0 ? 1 : 0) + (gameActors != 0 ? 1 : 0);
        for (int32_t i = 0; i < slots + (components > 0 ? components : 0); ++i)
        {
            // Only the parts that are there are kept, however many the
            // counts promise.
            PResult step = PSSG::PE_RESULT_NO_ERROR;
            wacPrefabElement* part = loadPart(parser, m_tree, step);
            if (step != PSSG::PE_RESULT_NO_ERROR)
                return step;
            if (part != nullptr)
            {
                // Position alone decides the role of a part. With no root node and one game actor,
                // i is 0 and slots is 1, so the second branch takes it. A part that was passed
                // over still uses up its turn, so the parts after it keep their roles.
                if (i == 0 && rootNodes != 0)
                    setRootNode(part);
                else if (i < slots)
                    setGameActor(part);
                else
                    addComponent(part);
                (void)part->load(parser);
            }
            step = enterElement(parser);
            if (step != PSSG::PE_RESULT_NO_ERROR)
                return step;
        }
        // This needs the parts in place and is only reached when the loop ended without an error.
        if (wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor)
            cleanLightIntensityPatch();
        return PSSG::PE_RESULT_NO_ERROR;
    }();
    const PResult skipped = PSSG::skipRestOfElement(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : skipped;
}

PResult wacPrefabComponent::load(PSSG::PParser& parser)
{
    if (parser.getCurrentElement() != &wacPrefabTree::s_elementElement)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    const PResult result = [&]() -> PResult
    {
        // Here a missing count is taken as 0, which simply means no game component.
        int32_t games = 0;
        (void)readInt(parser, s_gameComponentCountIndex, games);
        (void)loadBase(parser);
        if (games == 0)
            return PSSG::PE_RESULT_NO_ERROR;
        PResult step = PSSG::PE_RESULT_NO_ERROR;
        // Any count other than 0 reads exactly one part, as save() writes 1 at the most; further
        // elements fall to the skip at the end.
        wacPrefabElement* part = loadPart(parser, m_tree, step);
        if (step != PSSG::PE_RESULT_NO_ERROR)
            return step;
        if (part != nullptr)
        {
            setGameComponent(part);
            (void)part->load(parser);
        }
        return enterElement(parser);
    }();
    const PResult skipped = PSSG::skipRestOfElement(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : skipped;
}

// ---- Element saving --------------------------------------------------------------------

PResult wacPrefabElement::saveBase(PSSG::PParser& parser)
{
    // The patch is written to memory first because its size goes into an attribute, and attributes
    // have to be written before the "Prototype" element that holds the bytes.
    PSSG::PMemoryStream bytes(256, PSSG::PSTREAM_OUTPUT);
    if (m_patch && !writePrototype(*m_patch, bytes))
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    const uint64_t size = m_patch ? bytes.getSize() : 0;
    // The attribute is a signed 32-bit number: a larger size would turn negative or lose its upper
    // bits when stored, and loadBase() could not match it to the data.
    if (size > uint64_t(INT32_MAX))
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    PResult result = writeText(parser, s_idIndex, getId());
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeText(parser, s_ancestorIdIndex, getAncestorId());
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeText(parser, s_objectNameIndex, getObjectName());
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_objectNamePatchedIndex, m_objectNamePatched ? 1 : 0);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_prototypeDataSizeIndex, int32_t(size));
    // Without a patch no "Prototype" element is written at all. loadBase() depends on this: for
    // size 0 it does not look for one.
    if (result != PSSG::PE_RESULT_NO_ERROR || size == 0)
        return result;
    result = parser.beginElement(&wacPrefabTree::s_prototypeElement);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeData(ucharType(), bytes.getBuffer(), uint32_t(size));
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.endElement(&wacPrefabTree::s_prototypeElement);
    return result;
}

PResult wacPrefabElement::save(PSSG::PParser& parser) { return saveBase(parser); }

PResult wacPrefabNode::saveNodePart(PSSG::PParser& parser)
{
    // This goes ahead of saveBase(), which may already open a child element. For the same reason
    // the other save() methods write their own attributes before the base part.
    PResult result = writeInt(parser, s_matrixPatchedIndex, m_matrixPatched ? 1 : 0);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = saveBase(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR || !m_matrixPatched)
        return result;
    // The element stands directly behind the base data, where loadNodePart() expects it. All 16
    // floats are taken from the address of the first one, so the four rows of m_localMatrix must
    // lie in memory without gaps.
    result = parser.beginElement(&wacPrefabTree::s_transformElement);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeData(floatType(), &m_localMatrix.m_rows[0].x, c_matrixFloats);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.endElement(&wacPrefabTree::s_transformElement);
    return result;
}

PResult wacPrefabNode::save(PSSG::PParser& parser) { return saveNodePart(parser); }

PResult wacPrefabInstance::save(PSSG::PParser& parser)
{
    PResult result = writeText(parser, s_ancestorNameIndex, getAncestorName());
    // The link needs both the pointer and the flag. An asset set without m_assetLinked is not
    // saved as a link, and the file then carries just the ancestor's name.
    if (result == PSSG::PE_RESULT_NO_ERROR && m_asset != nullptr && m_assetLinked)
    {
        PSSG::PLinkProxy<wacPrefabAsset> proxy(&m_asset);
        result = parser.writeLinkAttribute(s_ancestorAssetIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &proxy);
    }
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_childCountIndex, int32_t(m_children.size()));
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = saveNodePart(parser);
    // The children come after the node part, in list order, since the loader reads them in that
    // sequence. The first failure ends the loop and is returned.
    for (uint32_t i = 0; i < m_children.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = saveChild(parser, m_children[i]);
    return result;
}

PResult wacPrefabEntity::save(PSSG::PParser& parser)
{
    // These numbers tell the loader which slots to expect, so they must agree with the parts
    // written below.
    PResult result = writeInt(parser, s_rootNodeCountIndex, m_rootNode != nullptr ? 1 : 0);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_gameActorCountIndex, m_gameActor != nullptr ? 1 : 0);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_componentCountIndex, int32_t(m_components.size()));
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = saveBase(parser);
    // The order of root node, game actor, components is fixed: nothing in the file names a part's
    // role, and wacPrefabEntity::load() goes by position.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = saveChild(parser, m_rootNode);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = saveChild(parser, m_gameActor);
    for (uint32_t i = 0; i < m_components.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = saveChild(parser, m_components[i]);
    return result;
}

PResult wacPrefabComponent::save(PSSG::PParser& parser)
{
    // The loader reads a part only when this is not 0, so it has to match whether saveChild()
    // below writes one.
    PResult result = writeInt(parser, s_gameComponentCountIndex, m_gameComponent != nullptr ? 1 : 0);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = saveBase(parser);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = saveChild(parser, m_gameComponent);
    return result;
}

// ---- Tree nodes -----------------------------------------------------------------------------

PResult wacPrefabTree::load(PSSG::PParser& parser)
{
    const PSSG::PElement* current = parser.getCurrentElement();
    // isTypeOf() is used rather than a comparison with s_element because the derived types load
    // through this method with start tags of their own.
    if (current == nullptr || !current->isTypeOf(&s_element))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    int32_t next = 0;
    if (!readInt(parser, s_nextIdIndexAttribute, next))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The unsigned index travels as a signed number and is cast back: 3000000000 is stored as
    // -1294967296 and becomes 3000000000 again here.
    m_nextIdIndex = uint32_t(next);
    const PResult result = PSSG::PNode::load(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The root is filled in place and not created from a "type", so m_root must exist beforehand.
    // A tree without a root element in the file is accepted and its root stays as it was.
    if (parser.getCurrentElement() == &s_elementElement && m_root != nullptr)
    {
        // Whatever the root met stays inside it.
        (void)m_root->load(parser);
        if (!parser.nextElement(true))
            return PSSG::readFailure(parser);
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PResult wacPrefabTree::save(PSSG::PParser& parser)
{
    PResult result = writeInt(parser, s_nextIdIndexAttribute, int32_t(m_nextIdIndex));
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PNode::save(parser);
    // saveChild() is not used for the root, so its element carries no "type"; load() does not ask
    // for one. With no root, an empty element is written.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.beginElement(&s_elementElement);
    // The root's failure is the save's: a tree that lost elements is not
    // saved.
    if (result == PSSG::PE_RESULT_NO_ERROR && m_root != nullptr)
        result = m_root->save(parser);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_elementElement);
    return result;
}

PResult wacPrefabAsset::load(PSSG::PParser& parser)
{
    // This is stricter than the test in wacPrefabTree::load(): only the asset type itself passes,
    // not another kind of tree.
    if (parser.getCurrentElement() != &s_element)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    return wacPrefabTree::load(parser);
}

PResult wacPrefabAsset::save(PSSG::PParser& parser) { return wacPrefabTree::save(parser); }

// ---- Prefab files --------------------------------------------------------------------------

void wacPrefabAsset::s_makeFileName(CommonCore::tvString& out, const char* name, const char* extension)
{
    out = name != nullptr ? name : "";
    char* buffer = out.getBuffer();
    // Folders are put into lower case along with the name. Creating, finding and loading all go
    // through this method, so "Props/Door" and "props/door" lead to the same database. Only the
    // letters A to Z change.
    for (uint32_t i = 0; buffer != nullptr && buffer[i] != 0; ++i)
        if (buffer[i] >= 'A' && buffer[i] <= 'Z')
            buffer[i] = char(buffer[i] - 'A' + 'a');
    // The extension replaces whatever the name's last part carries.
    const char* text = out.c_str() != nullptr ? out.c_str() : "";
    const char* slash = std::strrchr(text, '/');
    const char* backslash = std::strrchr(text, '\\');
    // The later of the two separators starts the last part, so a dot in a folder name is not taken
    // for an extension: "a.b/door" keeps its whole text and just gains the extension.
    const char* part = slash > backslash ? slash : backslash;
    const char* dot = std::strrchr(part != nullptr ? part : text, '.');
    // Only the last dot counts: "door.v2.kpf" is cut to "door.v2". A name given without an
    // extension must not contain a dot of its own, since "door.v2" is cut to "door".
    if (dot != nullptr)
        out.forceLen(uint32_t(dot - text));
    out += extension;
}

uint32_t wacPrefabAsset::s_createFile(const char* name, const char* folder)
{
    CommonCore::tvString fileName;
    s_makeFileName(fileName, name, c_binaryExtension);
    PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t id = PSSG::PLinkResolver::createDatabase(
        fileName.c_str(), folder != nullptr && folder[0] != 0 ? folder : c_defaultFolder, &result);
    if (id == 0 || result != PSSG::PE_RESULT_NO_ERROR)
        return 0;
    PSSG::PDatabaseWriteLock lock(id, false);
    PSSG::PDatabase* database = lock.getDatabase();
    // From here on failures return the id and not 0, because the database exists even if its asset
    // could not be made. An id other than 0 thus does not prove that the asset is there.
    if (database == nullptr)
        return id;
    database->markLoaded();
    PSSG::PObject* object = database->createObject(&s_element, c_assetName, nullptr);
    if (object == nullptr)
        return id;
    if (database->addObject(object) != PSSG::PE_RESULT_NO_ERROR)
    {
        // The database did not take the object, so it still belongs to this method and has to be
        // deleted here.
        delete object;
        return id;
    }
    // The root's id is the prefab's name without its extension.
    CommonCore::tvString rootId(fileName.c_str(), fileName.len() - uint32_t(std::strlen(c_binaryExtension)));
    // For "Props/Door" the file name is "props/door.kpf", and 14 - 4 = 10 characters leave
    // "props/door": the id keeps the folder and is in lower case. The call relies on a new asset
    // already having its root.
    static_cast<wacPrefabAsset*>(object)->getRoot()->setId(rootId.c_str());
    return id;
}

uint32_t wacPrefabAsset::s_getDatabase(const char* name)
{
    CommonCore::tvString fileName;
    s_makeFileName(fileName, name, c_binaryExtension);
    uint32_t id = 0;
    const PResult result = PSSG::PLinkResolver::getDatabase(&id, fileName.c_str(), nullptr, false);
    // A database reported as already existing under this name counts as found. Any other error
    // gives 0, whatever was put into id.
    return result == PSSG::PE_RESULT_NO_ERROR || result == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS ? id : 0;
}

wacPrefabAsset* wacPrefabAsset::s_getAssetOfDatabase(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return nullptr;
    PSSG::PObject* found = nullptr;
    PSSG::forEachListed<wacPrefabAsset>(database, &s_element,
                                        [&found](wacPrefabAsset* asset)
                                        {
                                            // The first asset listed wins. The callback cannot end
                                            // the walk, so later assets are still visited and
                                            // ignored.
                                            if (found == nullptr)
                                                found = asset;
                                        });
    return static_cast<wacPrefabAsset*>(found);
}

wacPrefabAsset* wacPrefabAsset::s_getAsset(const char* name)
{
    const uint32_t id = s_getDatabase(name);
    if (id == 0)
        return nullptr;
    // The lock covers only the search and is released on return. The caller has to make sure that
    // the database stays loaded for as long as it uses the pointer.
    PSSG::PDatabaseWriteLock lock(id, false);
    return s_getAssetOfDatabase(lock.getDatabase());
}

bool wacPrefabAsset::s_saveFile(const char* name, bool refresh)
{
    const uint32_t id = s_getDatabase(name);
    if (id == 0)
        return false;
    // The lock is held until both files are written, so they are saved from the same state of the
    // database.
    PSSG::PDatabaseWriteLock lock(id, false);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return false;
    CommonCore::tvString text;
    CommonCore::tvString binary;
    // Both names come from the database's own name rather than from the argument, so the files
    // belong to what was found and differ only in extension.
    s_makeFileName(text, database->getName(), c_textExtension);
    s_makeFileName(binary, database->getName(), c_binaryExtension);
    const char* folder = database->getSourcePath() != nullptr ? database->getSourcePath() : "";
    // The binary file is written even when the text one failed.
    const PResult textSaved = WorldExtra::saveDatabase(database, false, text.c_str(), folder);
    // The path resolver is told about the file only after the attempt to write it. Its answer does
    // not affect the result of the save.
    if (refresh)
        (void)uprPathResolver::refreshOneFile(CommonCore::tvFileNameRef(CommonCore::tvFileName(text.c_str())), folder);
    const PResult binarySaved = WorldExtra::saveDatabaseCompressed(database, true, binary.c_str(), folder);
    if (refresh)
        (void)uprPathResolver::refreshOneFile(CommonCore::tvFileNameRef(CommonCore::tvFileName(binary.c_str())),
                                              folder);
    // One failure is enough for false, even though the other file may have been written; after
    // false the two files can differ in content.
    return textSaved == PSSG::PE_RESULT_NO_ERROR && binarySaved == PSSG::PE_RESULT_NO_ERROR;
}

uint32_t wacPrefabAsset::s_loadFile(const char* name, uint32_t* contextId)
{
    CommonCore::tvString fileName;
    s_makeFileName(fileName, name, c_binaryExtension);
    const CommonCore::tvFileName file(fileName.c_str());
    PResult result = PSSG::PE_RESULT_NO_ERROR;
    // A given context goes to the static loader under the name "prefabEditor"; without one the
    // shared utility manager loads the file.
    if (contextId != nullptr)
        result = urmResourceManager::s_synchronousLoading(CommonCore::tvFileNameRef(file), "prefabEditor", *contextId);
    else
        result = urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(file));
    // Loading only answers with a result code, so the id is looked up by name afterwards and can
    // still be 0. Passing fileName through s_makeFileName() a second time does not change it.
    return result == PSSG::PE_RESULT_NO_ERROR ? s_getDatabase(fileName.c_str()) : 0;
}

} // namespace Tarvel
