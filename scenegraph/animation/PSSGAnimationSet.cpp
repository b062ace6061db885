// PSSGAnimationSet.cpp
#include "scenegraph/animation/PSSGAnimationSet.h"

#include "scenegraph/animation/PSSGAnimationChannel.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/core/PSSGCloneLinkHandler.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace PSSG
{
namespace
{
// Smallest size of a child element in either file form; counts read from a
// file are bounded by the bytes left before they size anything.
constexpr uint64_t c_minChildElementBytes = 4;

// Each row joins an attribute name in the file to the static index that load and save hand to the
// parser, and to the kind of value. A new attribute needs a row here and a static of its own.
PAttributeDefinition s_setAttributes[] = {
    {"animationCount", &PAnimationSet::s_animationCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"nodeCount", &PAnimationSet::s_nodeCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"version", &PAnimationSet::s_versionIndex, PE_ATTRIBUTE_KIND_INT},
};
// Used by the entry form that loadEntries reads for versions below 1; save writes the serializable
// form instead.
PAttributeDefinition s_animationRefAttributes[] = {
    {"animation", &PAnimationSet::s_animationRefIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_nodeRefAttributes[] = {
    {"node", &PAnimationSet::s_nodeRefIndex, PE_ATTRIBUTE_KIND_STRING},
};
// The type holds the entry's reference type. The name holds either the full entry name or a link,
// depending on that type, as save shows.
PAttributeDefinition s_serializableAttributes[] = {
    {"type", &PAnimationSet::s_typeIndex, PE_ATTRIBUTE_KIND_INT},
    {"name", &PAnimationSet::s_nameIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_slotListAttributes[] = {
    {"KeyTypesCount", &PAnimationSet::s_keyTypesCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"SlotsCount", &PAnimationSet::s_slotsCountIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_slotListKeyTypeAttributes[] = {
    {"KeyTypeName", &PAnimationSet::s_keyTypeNameIndex, PE_ATTRIBUTE_KIND_STRING},
};
// One row per field of a slot. KeyTypeIndex is a position in the key type list written ahead of
// the slots, not an id of the type.
PAttributeDefinition s_slotListSlotAttributes[] = {
    {"KeyTypeIndex", &PAnimationSet::s_keyTypeIndexIndex, PE_ATTRIBUTE_KIND_INT},
    {"NodeIndex", &PAnimationSet::s_nodeIndexIndex, PE_ATTRIBUTE_KIND_INT},
    {"Flags", &PAnimationSet::s_flagsIndex, PE_ATTRIBUTE_KIND_INT},
    {"NodeCentricReIndex", &PAnimationSet::s_nodeCentricReIndexIndex, PE_ATTRIBUTE_KIND_INT},
};

// Takes the row count from the array type, so a table can grow without a second number to update.
// A plain pointer does not compile here.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return int32_t(N);
}

// "database#name" in the string heap; null when it cannot be made.
char* makeEntryName(const PAnimationBase* animation, const char* name)
{
    // A missing database or name becomes an empty text, so the '#' is there in every case and the
    // entry can still be split at it.
    const PDatabase* database = animation->getDatabase();
    const char* databaseName = database != nullptr && database->getName() != nullptr ? database->getName() : "";
    const char* objectName = name != nullptr ? name : (animation->getName() != nullptr ? animation->getName() : "");
    // One byte for the '#' and one for the terminator: "anims" and "walk" need 5 + 1 + 4 + 1 = 11.
    const size_t size = std::strlen(databaseName) + 1 + std::strlen(objectName) + 1;
    PStringHeap2::s_create();
    auto* text = static_cast<char*>(PStringHeap2::s_get()->allocate(size));
    if (text != nullptr)
        std::snprintf(text, size, "%s#%s", databaseName, objectName);
    return text;
}

// From a child's start tag onto whatever follows its end tag.
bool leaveChild(PParser& parser)
{
    if (!skipElement(parser))
        return false;
    return parser.nextElement(true);
}

// The load callback that registerSerialization installs for the set's element, which is what makes
// the cast valid. PAnimationSet::load reads the parts it knows and this function drains the
// remainder.
PResult loadSetFunction(PObject& object, PParser& parser)
{
    const PResult result = static_cast<PAnimationSet&>(object).load(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Whatever else the element holds is passed over, so that the reader
    // goes on after the set's end tag.
    while (parser.getCurrentElement() != &PElement::s_endOfElement)
    {
        // With no current element there is nothing to skip, so the reader just advances. A reader
        // that cannot advance ends the loop with an error instead of spinning.
        if ((parser.getCurrentElement() != nullptr && !skipElement(parser)) || !parser.nextElement(true))
            return readFailure(parser);
    }
    return PE_RESULT_NO_ERROR;
}

PResult saveSetFunction(PObject& object, PParser& parser) { return static_cast<PAnimationSet&>(object).save(parser); }
} // namespace

// The tables above hold the addresses of these indices, and load and save read them at the time of
// the call. The zeros are starting values, not attribute positions to rely on.
int32_t PAnimationSet::s_animationCountIndex = 0;
int32_t PAnimationSet::s_nodeCountIndex = 0;
int32_t PAnimationSet::s_versionIndex = 0;
int32_t PAnimationSet::s_animationRefIndex = 0;
int32_t PAnimationSet::s_nodeRefIndex = 0;
int32_t PAnimationSet::s_typeIndex = 0;
int32_t PAnimationSet::s_nameIndex = 0;
int32_t PAnimationSet::s_keyTypesCountIndex = 0;
int32_t PAnimationSet::s_slotsCountIndex = 0;
int32_t PAnimationSet::s_keyTypeNameIndex = 0;
int32_t PAnimationSet::s_keyTypeIndexIndex = 0;
int32_t PAnimationSet::s_nodeIndexIndex = 0;
int32_t PAnimationSet::s_flagsIndex = 0;
int32_t PAnimationSet::s_nodeCentricReIndexIndex = 0;

// The set is the one element here with a create function and a parent type. The elements after it
// have neither: they are records inside a set that the load functions read by hand.
PElement PAnimationSet::s_element("ANIMATIONSET", &PObject::s_create<PAnimationSet>,
                                  &PAnimationHierarchyNode::s_element, s_setAttributes, countOf(s_setAttributes), 0);
PElement PAnimationSet::s_animationRefElement("ANIMATIONREF", nullptr, nullptr, s_animationRefAttributes,
                                              countOf(s_animationRefAttributes), 0);
PElement PAnimationSet::s_nodeRefElement("NODEREF", nullptr, nullptr, s_nodeRefAttributes, countOf(s_nodeRefAttributes),
                                         0);
PElement PAnimationSet::s_serializableAnimationElement("SERIALIZABLEANIMATION", nullptr, nullptr,
                                                       s_serializableAttributes, countOf(s_serializableAttributes), 0);
// The slot list nests two kinds of children, key types first and then slots; loadSlotList depends
// on that order.
PElement PAnimationSet::s_slotListElement("PAnimationSlotListIndexArray", nullptr, nullptr, s_slotListAttributes,
                                          countOf(s_slotListAttributes), 0);
PElement PAnimationSet::s_slotListKeyTypeElement("PAnimationSlotListIndexArray_KeyType", nullptr, nullptr,
                                                 s_slotListKeyTypeAttributes, countOf(s_slotListKeyTypeAttributes), 0);
PElement PAnimationSet::s_slotListSlotElement("PAnimationSlotListIndexArray_Slot", nullptr, nullptr,
                                              s_slotListSlotAttributes, countOf(s_slotListSlotAttributes), 0);

// The stored name wins over the animation's own and is cut down to its name part. An entry whose
// animation is not there can therefore still be found by name.
const char* PStreamableAnimation::getName() const
{
    if (m_name != nullptr)
        return getAnimationNamePart(m_name);
    return m_animation != nullptr ? m_animation->getName() : nullptr;
}

// Passes an animation's departure on to the set. It goes to clearAnimation rather than the set's
// removeAnimation, so the entry keeps its position and name and other entry indices stay valid.
void PAnimationSetBinding::removeAnimation(PAnimationBase* animation)
{
    if (m_set != nullptr)
        m_set->clearAnimation(animation);
}

// Besides the base set-up this makes a default animation in the same database, which getAnimation
// returns for empty entries. Without a database, or when a step fails, the set goes on without
// one, and compactEntries then closes holes instead.
PAnimationSet::PAnimationSet(PDatabase* database, const char* name) : PAnimationHierarchyNode(database, name)
{
    if (database == nullptr)
        return;
    PDatabaseUniqueNameHelper unique(database, "%s_defaultAnim", getName() != nullptr ? getName() : "");
    if (unique.getText() == nullptr)
        return;
    PResult result = PE_RESULT_NO_ERROR;
    PObject* object = database->createObject(&PAnimation::s_element, unique.getText(), &result);
    if (object == nullptr)
        return;
    if (database->addObject(object) != PE_RESULT_NO_ERROR)
    {
        // The database did not take the object, so it is still owned here and has to be deleted.
        delete object;
        return;
    }
    m_defaultAnimation = static_cast<PAnimation*>(object);
    // The transient mark matters to copyEntriesFrom, which leaves transient animations out of a
    // copy.
    m_defaultAnimation->setIsTransient(true);
    m_defaultAnimation->setConstantChannelTimeRange(0.0f, 0.5f);
}

PAnimationSet::~PAnimationSet()
{
    // An entry still filled holds a live animation (a database going away
    // empties every entry first): its bindings must not outlive this set.
    // The default animation is left alone here, as it may be gone already;
    // removeAllUserData took care of it.
    for (uint32_t i = 0; i < m_entryCount; ++i)
    {
        // Bindings go first, while the entry still points at its animation; emptyEntry clears that
        // pointer.
        if (m_entries[i].m_animation != nullptr)
            m_entries[i].m_animation->freeBindingCache();
        emptyEntry(i);
        freeEntryName(i);
    }
    // The entry array is freed here and not in removeAllUserData, which empties the entries but
    // leaves the array and its count in place. Running both is therefore fine, as the loop then
    // meets entries without animation or name.
    PFree(m_entries);
    m_entries = nullptr;
    m_entryCount = 0;
    for (uint32_t i = 0; i < m_nodeCount; ++i)
        freeText(m_nodeNames[i]);
    PFree(m_nodeNames);
    m_nodeNames = nullptr;
    m_nodeCount = 0;
}

const PElement* PAnimationSet::getElement() const { return &s_element; }

bool PAnimationSet::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Ties the set's element to the two callbacks above, so that the object reader and writer reach
// load and save.
bool PAnimationSet::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadSetFunction, &saveSetFunction);
}

// Detaches the set from its animations while they still exist: bindings are freed, links released
// and entry names dropped. The entry count stays, so indices remain in range and now refer to
// empty entries. Node names are left to the destructor.
void PAnimationSet::removeAllUserData()
{
    // Bindings name this set: none may be left on an animation that could
    // outlive it (an animation going away asks the set to drop it).
    if (m_defaultAnimation != nullptr)
        m_defaultAnimation->freeBindingCache();
    for (uint32_t i = 0; i < m_entryCount; ++i)
    {
        if (m_entries[i].m_animation != nullptr)
            m_entries[i].m_animation->freeBindingCache();
        emptyEntry(i);
        freeEntryName(i);
    }
    // The entry names the index was built from have just been freed.
    m_nameIndex.clear();
    PAnimationHierarchyNode::removeAllUserData();
}

// ---- Entries -------------------------------------------------------------------

const PStreamableAnimation* PAnimationSet::getEntry(uint32_t index) const
{
    return index < m_entryCount ? &m_entries[index] : nullptr;
}

// An empty entry gives the default animation, so null means an index out of range or a set without
// a default. Use the entry itself to tell whether it is really filled.
PAnimationBase* PAnimationSet::getAnimation(uint32_t index) const
{
    if (index >= m_entryCount)
        return nullptr;
    return m_entries[index].m_animation != nullptr ? m_entries[index].m_animation : m_defaultAnimation;
}

// Takes the animation out of an entry but keeps its name and reference type, so that the entry can
// be resolved again later. Bindings are not touched; callers that end the relation free them
// first.
void PAnimationSet::emptyEntry(uint32_t index)
{
    PStreamableAnimation& entry = m_entries[index];
    if (entry.m_animation == nullptr)
        return;
    // A linked entry was registered with a link handler under its member's address, and linking
    // null there releases it. A by-name entry is a plain pointer with nothing to release.
    if (entry.m_referenceType == PStreamableAnimation::c_linked)
    {
        PLinkProxy<PAnimationBase> proxy(&entry.m_animation);
        PLinkHandlerLinkResolver::s_singleton.link(this, nullptr, proxy);
    }
    entry.m_animation = nullptr;
}

// Leaves the name index alone, so a caller that changes names on a live set must clear it, as
// storeEntry and setAnimationCount do.
void PAnimationSet::freeEntryName(uint32_t index)
{
    freeText(m_entries[index].m_name);
    m_entries[index].m_name = nullptr;
}

// Resizes by building a second array and moving the entries over. Entries below the new count keep
// their index, new ones start empty, and those past the end are released. If the allocation fails,
// the old array is still whole.
PResult PAnimationSet::setAnimationCount(uint32_t count)
{
    if (count > c_maxEntries)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (count == m_entryCount)
        return PE_RESULT_NO_ERROR;
    PStreamableAnimation* entries = nullptr;
    if (count > 0)
    {
        entries = static_cast<PStreamableAnimation*>(PMalloc(sizeof(PStreamableAnimation) * count));
        if (entries == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // Zeroing gives the new entries a null animation and name, which the emptying and freeing
        // code tests for.
        std::memset(entries, 0, sizeof(PStreamableAnimation) * count);
    }
    const uint32_t kept = std::min(count, m_entryCount);
    for (uint32_t i = 0; i < kept; ++i)
    {
        PStreamableAnimation& from = m_entries[i];
        PStreamableAnimation& to = entries[i];
        to.m_referenceType = from.m_referenceType;
        to.m_name = from.m_name;
        // The text changes owner without a copy. Clearing the old pointer leaves the name with a
        // single owner.
        from.m_name = nullptr;
        if (from.m_referenceType == PStreamableAnimation::c_linked && from.m_animation != nullptr)
        {
            // A link belongs to its member's address: make the new one, then
            // release the old.
            PLinkProxy<PAnimationBase> proxy(&to.m_animation);
            // A link that cannot be remade leaves this entry empty, but the resize still goes on
            // and reports success.
            if (PLinkHandlerLinkResolver::s_singleton.link(this, from.m_animation, proxy) != PE_RESULT_NO_ERROR)
                to.m_animation = nullptr;
            // emptyEntry works on m_entries, so the old array has to stay in place until every
            // link has been moved off it.
            emptyEntry(i);
        }
        else
        {
            to.m_animation = from.m_animation;
            from.m_animation = nullptr;
        }
    }
    // When the set shrinks, the entries beyond the new count give up their links and names before
    // their memory goes.
    for (uint32_t i = kept; i < m_entryCount; ++i)
    {
        emptyEntry(i);
        freeEntryName(i);
    }
    PFree(m_entries);
    m_entries = entries;
    m_entryCount = count;
    // The index was built over the former list of names, so the next lookup must not rely on it.
    m_nameIndex.clear();
    return PE_RESULT_NO_ERROR;
}

// The common way to fill an entry: release the old animation, take the name, then link or store
// the new one. A null animation leaves a named, empty entry. The index must be in range, which
// callers check.
PResult PAnimationSet::storeEntry(uint32_t index, PAnimationBase* animation, const char* fullName,
                                  uint32_t referenceType, PLinkHandler* handler)
{
    // Has to come before m_referenceType changes, since emptyEntry uses the old type to decide how
    // to release the animation.
    emptyEntry(index);
    PStreamableAnimation& entry = m_entries[index];
    // Callers pass the entry's own name pointer to keep the name. It is then neither copied nor
    // freed.
    if (fullName != entry.m_name)
    {
        char* copy = nullptr;
        if (fullName != nullptr)
        {
            // The copy is made before the old name is freed, so when memory runs out the entry
            // still has its former name, though its animation is already gone.
            copy = copyText(fullName);
            if (copy == nullptr)
                return PE_RESULT_OUT_OF_MEMORY;
        }
        freeEntryName(index);
        entry.m_name = copy;
    }
    entry.m_referenceType = referenceType;
    m_nameIndex.clear();
    if (animation == nullptr)
        return PE_RESULT_NO_ERROR;
    // A by-name entry keeps a bare pointer, so whoever takes the animation's database away must
    // empty the entry, as releaseEntries does.
    if (referenceType != PStreamableAnimation::c_linked)
    {
        entry.m_animation = animation;
        return PE_RESULT_NO_ERROR;
    }
    PLinkProxy<PAnimationBase> proxy(&entry.m_animation);
    // Cloning passes its own handler, which may substitute another target; without one the shared
    // resolver makes the link.
    return (handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton)->link(this, animation, proxy);
}

// Puts an animation into an existing entry under the name "database#name", built from the
// animation's database and the given name, or its own name when none is given.
PResult PAnimationSet::setAnimation(uint32_t index, PAnimationBase* animation, const char* name, uint32_t referenceType,
                                    PLinkHandler* handler)
{
    if (animation == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index >= m_entryCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // The full name is built before anything is released. A failure here leaves the entry as it
    // was, and name may point into the entry's old text.
    char* fullName = makeEntryName(animation, name);
    if (fullName == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    emptyEntry(index);
    freeEntryName(index);
    // The entry owns the new text from here on. Passing the same pointer to storeEntry makes it
    // skip the copy.
    m_entries[index].m_name = fullName;
    return storeEntry(index, animation, fullName, referenceType, handler);
}

// A given name that already exists replaces that entry's animation; otherwise the set grows by
// one. With a null name no search is made and the animation is appended, even if an entry already
// has the animation's own name.
PResult PAnimationSet::addAnimation(PAnimationBase* animation, const char* name, uint32_t referenceType)
{
    if (animation == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    int32_t index = name != nullptr ? indexOfName(name) : -1;
    if (index < 0)
    {
        const PResult result = setAnimationCount(m_entryCount + 1);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        index = int32_t(m_entryCount - 1);
    }
    return setAnimation(uint32_t(index), animation, name, referenceType, &PLinkHandlerLinkResolver::s_singleton);
}

// Finds the first entry that holds the animation. The default animation gives -1 because it stands
// in for empty entries and is not an entry itself.
int32_t PAnimationSet::indexOfAnimation(const PAnimationBase* animation) const
{
    if (animation == nullptr || animation == m_defaultAnimation)
        return -1;
    for (uint32_t i = 0; i < m_entryCount; ++i)
    {
        if (m_entries[i].m_animation == animation)
            return int32_t(i);
    }
    return -1;
}

// Unlike indexOfAnimation this counts the default animation as part of the set. It returns the
// animation passed in, or null.
PAnimationBase* PAnimationSet::containsAnimation(PAnimationBase* animation) const
{
    if (animation != nullptr && animation == m_defaultAnimation)
        return animation;
    return indexOfAnimation(animation) >= 0 ? animation : nullptr;
}

// Removes the entry altogether and moves the last one into its place, so order and the last index
// change: removing A from A, B, C leaves C, B. Use clearAnimation where indices must hold.
PResult PAnimationSet::removeAnimation(PAnimationBase* animation)
{
    const int32_t index = indexOfAnimation(animation);
    if (index < 0)
        return PE_RESULT_OBJECT_NOT_FOUND;
    const uint32_t last = m_entryCount - 1;
    if (uint32_t(index) != last)
    {
        // The last entry takes the hole: its link is re-made at the new
        // member.
        PStreamableAnimation& moved = m_entries[last];
        // Everything needed from the last entry is saved first, since emptyEntry clears the
        // animation pointer.
        PAnimationBase* movedAnimation = moved.m_animation;
        const uint32_t movedType = moved.m_referenceType;
        char* movedName = moved.m_name;
        // Taking the name away here keeps the final resize from freeing the text that the other
        // entry now uses.
        moved.m_name = nullptr;
        emptyEntry(last);
        emptyEntry(uint32_t(index));
        freeEntryName(uint32_t(index));
        m_entries[index].m_name = movedName;
        // The name passed is the one the entry already holds, so it is kept as it stands. If the
        // last entry was empty, the filled hole becomes an empty entry with that name.
        storeEntry(uint32_t(index), movedAnimation, movedName, movedType, &PLinkHandlerLinkResolver::s_singleton);
    }
    // Drops the vacated last entry. When the removed animation was itself the last one, this call
    // also releases its link and name.
    return setAnimationCount(last);
}

// Empties the first entry holding the animation; the count, the name and the positions of the
// others do not change.
PResult PAnimationSet::clearAnimation(PAnimationBase* animation)
{
    const int32_t index = indexOfAnimation(animation);
    if (index < 0)
        return PE_RESULT_OBJECT_NOT_FOUND;
    emptyEntry(uint32_t(index));
    return PE_RESULT_NO_ERROR;
}

// Collects the entries' current names and lets the name index search them. Entry names are
// borrowed, so only the array is freed.
int32_t PAnimationSet::indexOfName(const char* name, uint32_t length) const
{
    const char* stackNames[8] = {};
    // Up to eight entries need no allocation. With more, a failed allocation gives -1, the same
    // answer as a name that was not found.
    const char** names =
        m_entryCount <= 8 ? stackNames : static_cast<const char**>(PMalloc(sizeof(char*) * m_entryCount));
    if (names == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_entryCount; ++i)
        names[i] = m_entries[i].getName();
    const int32_t index = m_nameIndex.find(names, m_entryCount, name, length);
    if (names != stackNames)
        PFree(names);
    return index;
}

// Returns what the entry really holds: null for an empty entry, where getAnimation would give the
// default.
PAnimationBase* PAnimationSet::getAnimationByName(const char* name, uint32_t length) const
{
    const int32_t index = indexOfName(name, length);
    return index >= 0 ? m_entries[index].m_animation : nullptr;
}

// Makes this set's entries match another set's in count and order, sharing the animations rather
// than cloning them. It stops at the first failure, leaving the entries copied so far.
PResult PAnimationSet::copyEntriesFrom(const PAnimationSet& other)
{
    PResult result = setAnimationCount(other.m_entryCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    for (uint32_t i = 0; i < other.m_entryCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        const PStreamableAnimation& entry = other.m_entries[i];
        PAnimationBase* animation = entry.m_animation;
        // Transient animations are not shared. The entry is kept, empty but named, so that the
        // positions match the other set's.
        if (animation == nullptr || animation->isTransient())
        {
            emptyEntry(i);
            result = storeEntry(i, nullptr, entry.m_name, entry.m_referenceType, nullptr);
            continue;
        }
        // Passing the name part lets setAnimation build the full name again from the database the
        // animation is in now.
        result =
            setAnimation(i, animation, entry.getName(), entry.m_referenceType, &PLinkHandlerLinkResolver::s_singleton);
    }
    return result;
}

namespace
{
// A copied animation takes its own channels and blocks along.
class AnimationCloneHandler : public PCloneLinkHandler
{
public:
    using PCloneLinkHandler::PCloneLinkHandler;
    bool shouldClone(const PElement* type) override
    {
        return type != nullptr && (type->isTypeOf(&PAnimationChannel::s_element) ||
                                   type->isTypeOf(&PAnimationChannelDataBlock::s_element));
    }
};
} // namespace

// Copies an animation of source into database together with its channels and data blocks, then
// appends the copy as a linked entry. The source's default animation is refused, since
// indexOfAnimation does not find it.
PAnimationBase* PAnimationSet::cloneAnimationInto(PAnimationBase* animation, PAnimationSet* source, PDatabase* database)
{
    if (animation == nullptr || source == nullptr || database == nullptr || source->indexOfAnimation(animation) < 0)
        return nullptr;
    AnimationCloneHandler handler(animation->getDatabase(), database);
    PResult result = PE_RESULT_NO_ERROR;
    PObject* copy = animation->cloneObject(database, &handler, &result, nullptr);
    // The links between the copied objects are settled after cloning, and the copy is not used
    // before that has succeeded.
    if (copy == nullptr || handler.resolveLinks() != PE_RESULT_NO_ERROR)
        return nullptr;
    auto* clone = static_cast<PAnimationBase*>(copy);
    // Targets in the copy may be nodes this set does not know yet. A copy within the same set
    // brings no new targets.
    if (source != this && addNodeNamesFromAnimation(clone) != PE_RESULT_NO_ERROR)
        return nullptr;
    if (setAnimationCount(m_entryCount + 1) != PE_RESULT_NO_ERROR)
        return nullptr;
    if (setAnimation(m_entryCount - 1, clone, nullptr, PStreamableAnimation::c_linked,
                     &PLinkHandlerLinkResolver::s_singleton) != PE_RESULT_NO_ERROR)
    {
        // Takes back the entry added above, so a failed call does not leave an extra empty one.
        setAnimationCount(m_entryCount - 1);
        return nullptr;
    }
    return clone;
}

// ---- Hierarchy node ------------------------------------------------------------

int32_t PAnimationSet::getOutputCount() const { return int32_t(m_entryCount); }

// The sign is tested before the cast, as -1 would otherwise become a huge unsigned index. Empty
// entries show up as the default animation.
PObject* PAnimationSet::getOutput(int32_t index) const { return index >= 0 ? getAnimation(uint32_t(index)) : nullptr; }

int32_t PAnimationSet::getInputCount() const { return 0; }

int32_t PAnimationSet::getOutputType() const { return 2; }

// Copies the output object's own name, not the entry's stored one. The size must include the
// terminator: "walk" needs 5 bytes. A buffer that is too small is not written to.
PResult PAnimationSet::getOutputName(int32_t index, char* buffer, uint32_t size) const
{
    const PObject* output = getOutput(index);
    if (output == nullptr)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const char* name = output->getName() != nullptr ? output->getName() : "";
    const size_t length = std::strlen(name);
    if (size < length + 1)
        return PE_RESULT_INSUFFICIENT_DATA;
    std::memcpy(buffer, name, length + 1);
    return PE_RESULT_NO_ERROR;
}

// The visitor's enter decides: on false, leave is not called. The set's animations are not walked
// from here.
bool PAnimationSet::visit(PAnimationHierarchyNodeVisitor& visitor, PAnimationHierarchyNode* context)
{
    if (!visitor.enter(this, context))
        return false;
    visitor.leave(this, context);
    return true;
}

// ---- Node names ----------------------------------------------------------------

const char* PAnimationSet::getNodeName(uint32_t index) const
{
    return index < m_nodeCount ? m_nodeNames[index] : nullptr;
}

// Resizes the node name list. The names below the new count keep their position, and added
// positions hold null until setNodeName fills them.
PResult PAnimationSet::setNodeCount(uint32_t count)
{
    if (count > c_maxNodes)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (count == m_nodeCount)
        return PE_RESULT_NO_ERROR;
    char** names = nullptr;
    if (count > 0)
    {
        names = static_cast<char**>(PMalloc(sizeof(char*) * count));
        if (names == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        std::memset(names, 0, sizeof(char*) * count);
    }
    const uint32_t kept = std::min(count, m_nodeCount);
    // Moves the pointers, not the texts, so the loop below frees just the names that did not fit.
    if (kept > 0)
        std::memcpy(names, m_nodeNames, sizeof(char*) * kept);
    for (uint32_t i = kept; i < m_nodeCount; ++i)
        freeText(m_nodeNames[i]);
    PFree(m_nodeNames);
    m_nodeNames = names;
    m_nodeCount = count;
    m_nodeIndex.clear();
    return PE_RESULT_NO_ERROR;
}

// Copies the name before freeing the old one, so a failure keeps the old text. The slot table is
// not touched although its node numbers may now mean something else; rebuild(true) remakes it.
PResult PAnimationSet::setNodeName(uint32_t index, const char* name)
{
    if (index >= m_nodeCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    char* copy = copyText(name);
    if (copy == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    freeText(m_nodeNames[index]);
    m_nodeNames[index] = copy;
    m_nodeIndex.clear();
    return PE_RESULT_NO_ERROR;
}

// Appends without looking for duplicates; addNodeNamesFromAnimation does that check itself. If the
// name cannot be stored, the new position is taken back.
PResult PAnimationSet::addNodeName(const char* name)
{
    if (name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PResult result = setNodeCount(m_nodeCount + 1);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const PResult named = setNodeName(m_nodeCount - 1, name);
    if (named != PE_RESULT_NO_ERROR)
        setNodeCount(m_nodeCount - 1);
    return named;
}

int32_t PAnimationSet::indexOfNode(const char* name) const { return m_nodeIndex.find(m_nodeNames, m_nodeCount, name); }

// Finds the node a channel drives. In hashed-names mode channels carry a hash instead of a text,
// so the search has to follow the same mode.
int32_t PAnimationSet::indexOfTarget(const PAnimationChannelInfo& info) const
{
    if (PAnimationBase::useHashedNames())
        return m_nodeIndex.findHash(m_nodeNames, m_nodeCount, info.m_targetHash);
    return indexOfNode(info.m_targetName);
}

PResult PAnimationSet::addNodeNamesFromAnimation(const PAnimationBase* animation)
{
    if (animation == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Texts only: in hashed-names mode a channel keeps no name to add.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The first pass covers the keyed channels and the second the constant ones; both kinds
        // have targets.
        const uint32_t count = pass == 0 ? animation->getChannelCount() : animation->getConstantChannelCount();
        for (uint32_t i = 0; i < count; ++i)
        {
            PAnimationChannelInfo info{};
            if (pass == 0)
                animation->getChannel(i, info);
            else
                animation->getConstantChannel(i, info);
            // Several channels commonly drive one node, so a name that is already listed is not
            // added again.
            if (info.m_targetName == nullptr || indexOfNode(info.m_targetName) >= 0)
                continue;
            const PResult result = addNodeName(info.m_targetName);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
    }
    return PE_RESULT_NO_ERROR;
}

// Marks the names that channels of the set's animations target, then closes the gaps in place.
// Names can change position, and m_slots keeps its old node numbers until rebuildSlots runs.
PResult PAnimationSet::removeUnusedNodeNames()
{
    // Channels hold no texts in hashed-names mode, so no name could be marked as used and the
    // whole list would go.
    if (PAnimationBase::useHashedNames() || m_nodeCount == 0)
        return PE_RESULT_NO_ERROR;
    auto* used = static_cast<uint8_t*>(PMalloc(m_nodeCount));
    if (used == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    std::memset(used, 0, m_nodeCount);
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        const PAnimationBase* animation = m_entries[e].m_animation;
        // Empty entries and other kinds of animation mark nothing; the default animation is not
        // consulted either.
        if (animation == nullptr || !animation->isTypeOf(&PAnimation::s_element))
            continue;
        for (int pass = 0; pass < 2; ++pass)
        {
            const uint32_t count = pass == 0 ? animation->getChannelCount() : animation->getConstantChannelCount();
            for (uint32_t i = 0; i < count; ++i)
            {
                PAnimationChannelInfo info{};
                if (pass == 0)
                    animation->getChannel(i, info);
                else
                    animation->getConstantChannel(i, info);
                const int32_t node = indexOfNode(info.m_targetName);
                if (node >= 0)
                    used[node] = 1;
            }
        }
    }
    // With A, B, C, D of which A and C are used, i = 1 finds B unused: D is dropped from the end,
    // B is freed and C moves into its place. The list becomes A, C with count 2.
    uint32_t count = m_nodeCount;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (used[i])
            continue;
        // The last used name fills the hole; unused names at the end go.
        while (count > i + 1 && !used[count - 1])
        {
            --count;
            freeText(m_nodeNames[count]);
            // Cleared because setNodeCount later goes over the positions past the new count and
            // would otherwise free this text a second time.
            m_nodeNames[count] = nullptr;
        }
        freeText(m_nodeNames[i]);
        m_nodeNames[i] = nullptr;
        if (count > i + 1)
        {
            --count;
            m_nodeNames[i] = m_nodeNames[count];
            m_nodeNames[count] = nullptr;
            // Marks the moved name's new position as used, in step with the name itself.
            used[i] = 1;
        }
        else
        {
            // Nothing used lies behind this position, so the list ends here and so does the loop.
            count = i;
        }
    }
    PFree(used);
    m_nodeIndex.clear();
    const PResult result = setNodeCount(count);
    buildNodeIndex();
    return result;
}

// ---- Indexes, slots, bindings --------------------------------------------------

PResult PAnimationSet::buildNameIndex()
{
    // The array exists for the length of the build and holds borrowed names; an empty set needs
    // none.
    const char** names = m_entryCount > 0 ? static_cast<const char**>(PMalloc(sizeof(char*) * m_entryCount)) : nullptr;
    if (m_entryCount > 0 && names == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < m_entryCount; ++i)
        names[i] = m_entries[i].getName();
    // A set of one entry looks names up loosely (case ignored): no index.
    const PResult result = m_entryCount >= 2 ? m_nameIndex.build(names, m_entryCount) : PE_RESULT_NO_ERROR;
    // Drops an index left from a time when the set had more entries.
    if (m_entryCount < 2)
        m_nameIndex.clear();
    PFree(names);
    return result;
}

// Builds over hashes or texts according to the current mode, the same choice indexOfTarget makes
// when it searches.
PResult PAnimationSet::buildNodeIndex()
{
    return m_nodeIndex.build(m_nodeNames, m_nodeCount, PAnimationBase::useHashedNames());
}

// Lists every channel of the entries' animations as a pair of key type and node number and has
// m_slots make its table from them. Node names must be in place first, since the node numbers come
// from indexOfTarget.
PResult PAnimationSet::rebuildSlots()
{
    uint32_t useCount = 0;
    // A first pass counts the channels so that one allocation holds all the pairs.
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        const PAnimationBase* animation = resolved(e);
        if (animation != nullptr)
            useCount += animation->getChannelCount() + animation->getConstantChannelCount();
    }
    PAnimationSlotUse* uses = nullptr;
    if (useCount > 0)
    {
        uses = static_cast<PAnimationSlotUse*>(PMalloc(sizeof(PAnimationSlotUse) * useCount));
        if (uses == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    uint32_t written = 0;
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        const PAnimationBase* animation = resolved(e);
        if (animation == nullptr)
            continue;
        for (int pass = 0; pass < 2; ++pass)
        {
            const uint32_t count = pass == 0 ? animation->getChannelCount() : animation->getConstantChannelCount();
            // The second condition keeps the writes inside the array, whatever the channel counts
            // say this time.
            for (uint32_t i = 0; i < count && written < useCount; ++i)
            {
                PAnimationChannelInfo info{};
                if (pass == 0)
                    animation->getChannel(i, info);
                else
                    animation->getConstantChannel(i, info);
                // A channel without a key type is still listed, with node -1, so it is not looked
                // up.
                uses[written++] = PAnimationSlotUse{info.m_keyType, info.m_keyType ? indexOfTarget(info) : -1};
            }
        }
    }
    const PResult result = m_slots.rebuild(uses, written, m_nodeCount);
    PFree(uses);
    return result;
}

int32_t PAnimationSet::findSlot(const PAnimationKeyDataType* keyType, uint32_t nodeIndex) const
{
    return m_slots.findSlot(keyType, nodeIndex);
}

// Returns the binding that ties an animation's channels to this set's slots, building it on first
// use. It is cached on the animation, which may hold one for each set, so the list is searched by
// set. The slot table has to exist before a binding is built from it.
PAnimationSetBinding* PAnimationSet::getBinding(PAnimationBase* animation, PAnimationBindingScratch* scratch)
{
    if (animation == nullptr)
        return nullptr;
    for (PAnimationBinding* binding = animation->getFirstBinding(); binding != nullptr; binding = binding->m_next)
    {
        // The cast relies on every binding in an animation's list being a PAnimationSetBinding.
        auto* setBinding = static_cast<PAnimationSetBinding*>(binding);
        if (setBinding->m_set == this)
            return setBinding;
    }
    const uint32_t channelCount = animation->getChannelCount();
    const uint32_t constantCount = animation->getConstantChannelCount();
    const uint32_t total = channelCount + constantCount;
    // An animation without channels still gets room for one, so a null result here means that
    // memory ran out.
    auto* channels =
        static_cast<PAnimationBindingChannel*>(PMalloc(sizeof(PAnimationBindingChannel) * (total > 0 ? total : 1)));
    if (channels == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < total; ++i)
    {
        PAnimationChannelInfo info{};
        // Keyed and constant channels share one array. With 3 keyed channels, i = 3 is constant
        // channel 0, and the constant part starts at channels + 3.
        if (i < channelCount)
            animation->getChannel(i, info);
        else
            animation->getConstantChannel(i - channelCount, info);
        channels[i] =
            PAnimationBindingChannel{info.m_keyType, indexOfTarget(info), info.m_keyCount, info.m_times, info.m_values};
    }
    PAnimationSetBinding* binding =
        buildAnimationBinding(m_slots, this, channels, channelCount, channels + channelCount, constantCount, scratch);
    PFree(channels);
    // The animation holds the binding from here on, and freeBindingCache lets go of it. A failed
    // build is not cached, so the next call tries again.
    if (binding != nullptr)
        animation->addBinding(binding);
    return binding;
}

// Lookup tables only: the names and slots stay, and fixup or rebuild makes the two indexes again.
void PAnimationSet::dropIndexes()
{
    m_nameIndex.clear();
    m_nodeIndex.clear();
}

// Closes the gaps left by empty entries. With a default animation it does nothing, because an
// empty entry then still resolves to something and keeps its position.
PResult PAnimationSet::compactEntries()
{
    if (m_defaultAnimation != nullptr)
        return PE_RESULT_NO_ERROR;
    uint32_t first = 0;
    uint32_t last = m_entryCount;
    while (true)
    {
        // first stops at the lowest hole and last just past the highest filled entry. For A,
        // empty, B, empty they are 1 and 3, so B moves to position 1 and the set ends with two
        // entries.
        while (first < last && m_entries[first].m_animation != nullptr)
            ++first;
        while (last > first && m_entries[last - 1].m_animation == nullptr)
            --last;
        if (first + 1 >= last)
            break;
        // The last resolving entry fills the first hole as a linked entry.
        PAnimationBase* animation = m_entries[last - 1].m_animation;
        // Empties the old place before the animation goes into the new one; the local pointer
        // keeps hold of it in between.
        emptyEntry(last - 1);
        freeEntryName(last - 1);
        // The null name means that the moved entry is named after the animation itself. Its
        // earlier entry name and by-name type are not carried over.
        setAnimation(first, animation, nullptr, PStreamableAnimation::c_linked, &PLinkHandlerLinkResolver::s_singleton);
        --last;
    }
    return setAnimationCount(std::min(last, m_entryCount));
}

// Brings the lookup data up to date in order of dependence: node index, entries, node names,
// slots, name index. Without force it makes only what is absent. With force everything is made
// again, though existing node names are kept.
PResult PAnimationSet::rebuild(bool force)
{
    PResult result = PE_RESULT_NO_ERROR;
    if (force || !m_nodeIndex.isBuilt())
        buildNodeIndex();
    if (force || m_slots.getCount() == 0)
    {
        // Runs before the slots and the name index are made, as it can move entries and shorten
        // the list.
        compactEntries();
        // Node names are gathered from the channels only when the set has none. A set that already
        // has some keeps its list and numbering.
        if (m_nodeCount == 0)
        {
            for (uint32_t i = 0; i < m_entryCount; ++i)
            {
                PAnimationBase* animation = resolved(i);
                if (animation == nullptr)
                    continue;
                // Old bindings were made for another node numbering, so they go before the new
                // names are added.
                animation->freeBindingCache();
                addNodeNamesFromAnimation(animation);
            }
            // Adding names cleared the index; it must be back before rebuildSlots looks up the
            // targets.
            buildNodeIndex();
        }
        result = rebuildSlots();
        if (result != PE_RESULT_NO_ERROR)
            return result;
        if (force || !m_slots.hasIndex())
            m_slots.buildIndex();
    }
    else if (!m_slots.hasIndex())
    {
        m_slots.buildIndex();
    }
    if (force || !m_nameIndex.isBuilt())
        buildNameIndex();
    return PE_RESULT_NO_ERROR;
}

// Makes a set ready for use after loading: builds the indexes that are missing, rebuilds the slots
// if the file gave none that could be kept, and then binds the entries' animations.
PResult PAnimationSet::fixup()
{
    if (!m_nodeIndex.isBuilt())
        buildNodeIndex();
    if (!m_slots.hasIndex())
        m_slots.buildIndex();
    if (!m_nameIndex.isBuilt())
        buildNameIndex();
    if (m_slots.getCount() == 0)
    {
        // Rebuilding gathers node names from channel texts, which this mode does not have. The
        // call ends here without making bindings.
        if (PAnimationBase::useHashedNames())
            return PE_RESULT_NO_ERROR;
        const PResult result = rebuild(true);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // One scratch object serves all the entries in turn. getBinding accepts null, so an entry that
    // resolves to nothing is passed over.
    PAnimationBindingScratch scratch;
    for (uint32_t i = 0; i < m_entryCount; ++i)
        getBinding(resolved(i), &scratch);
    return PE_RESULT_NO_ERROR;
}

// ---- Streamed entries ----------------------------------------------------------

PResult PAnimationSet::resolveEntryFrom(uint32_t index, PDatabase* database)
{
    // Takes the first animation the iterator yields and does not compare it with the entry's name.
    // resolveStreamedEntries, in contrast, looks the object up by name.
    PDatabaseListableIterator iterator(database, &PAnimationBase::s_element);
    PObject* object = iterator.next();
    if (object == nullptr || !object->isTypeOf(&PAnimationBase::s_element))
    {
        // A database without an animation empties the entry and counts as success, so callers test
        // the entry before they bind.
        emptyEntry(index);
        return PE_RESULT_NO_ERROR;
    }
    PStreamableAnimation& entry = m_entries[index];
    if (entry.m_animation == object)
        return PE_RESULT_NO_ERROR;
    // Passing the entry's own name pointer keeps the stored name, by which the entry can be
    // matched again after a release.
    return storeEntry(index, static_cast<PAnimationBase*>(object), entry.m_name, entry.m_referenceType,
                      &PLinkHandlerLinkResolver::s_singleton);
}

// Fills the entries whose stored name refers to this database, for when it has become available.
// It stops at the first failure.
PResult PAnimationSet::resolveEntries(PDatabase* database)
{
    if (database == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < m_entryCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        if (animationEntryMatchesDatabase(m_entries[i].m_name, database->getName()))
            result = resolveEntryFrom(i, database);
    }
    return result;
}

// The counterpart of resolveEntries: empties the matching entries before their database goes.
// Names stay, so the same database can be resolved again later.
PResult PAnimationSet::releaseEntries(PDatabase* database)
{
    if (database == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    for (uint32_t i = 0; i < m_entryCount; ++i)
    {
        if (animationEntryMatchesDatabase(m_entries[i].m_name, database->getName()))
            emptyEntry(i);
    }
    return PE_RESULT_NO_ERROR;
}

// Fills one entry from the database that the given object is in, and binds it at once. A null
// object empties the entry. A filled entry is left alone, so it has to be emptied before it can
// change database.
PResult PAnimationSet::setEntryDatabase(uint32_t index, PObject* objectOfDatabase)
{
    if (index >= m_entryCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (objectOfDatabase == nullptr)
    {
        emptyEntry(index);
        return PE_RESULT_NO_ERROR;
    }
    if (m_entries[index].m_animation != nullptr)
        return PE_RESULT_NO_ERROR;
    const PResult result = resolveEntryFrom(index, objectOfDatabase->getDatabase());
    if (result == PE_RESULT_NO_ERROR && m_entries[index].m_animation != nullptr)
        getBinding(m_entries[index].m_animation, nullptr);
    return result;
}

PResult PAnimationSet::setEntryDatabaseById(uint32_t index, uint32_t databaseId, PAnimationBindingScratch* scratch)
{
    if (index >= m_entryCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Linked entries are managed through their link handler and are passed over without an error.
    if (m_entries[index].m_referenceType != PStreamableAnimation::c_byName)
        return PE_RESULT_NO_ERROR;
    // Id 0 stands for no database here, so the entry is emptied.
    if (databaseId == 0)
    {
        emptyEntry(index);
        return PE_RESULT_NO_ERROR;
    }
    if (m_entries[index].m_animation != nullptr)
        return PE_RESULT_NO_ERROR;
    // The lock lives until the function returns, so it covers both the search in the database and
    // the binding of what was found.
    PDatabaseReadLock lock(databaseId, true);
    if (lock.getDatabase() == nullptr)
        return PE_RESULT_OBJECT_NOT_FOUND;
    const PResult result = resolveEntryFrom(index, lock.getDatabase());
    if (result == PE_RESULT_NO_ERROR && m_entries[index].m_animation != nullptr)
        getBinding(m_entries[index].m_animation, scratch);
    return result;
}

// Gives an empty entry an animation the caller already has, without searching a database. The
// stored name and reference type are kept; a filled entry is not replaced.
PResult PAnimationSet::associateEntry(uint32_t index, PAnimationBase* animation)
{
    if (index >= m_entryCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (animation == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PStreamableAnimation& entry = m_entries[index];
    if (entry.m_animation != nullptr)
        return PE_RESULT_NO_ERROR;
    const PResult result =
        storeEntry(index, animation, entry.m_name, entry.m_referenceType, &PLinkHandlerLinkResolver::s_singleton);
    if (result == PE_RESULT_NO_ERROR && entry.m_animation != nullptr)
        getBinding(entry.m_animation, nullptr);
    return result;
}

// Goes over the by-name entries and brings them in line with the databases that can be found now,
// emptying those whose database is gone and filling empty ones. One entry's failure does not stop
// the others; the first error is returned at the end.
PResult PAnimationSet::resolveStreamedEntries(PAnimationBindingScratch* scratch)
{
    PResult first = PE_RESULT_NO_ERROR;
    const uint32_t ownId = getDatabase() != nullptr ? getDatabase()->getID() : 0;
    for (uint32_t i = 0; i < m_entryCount; ++i)
    {
        PStreamableAnimation& entry = m_entries[i];
        if (entry.m_referenceType != PStreamableAnimation::c_byName || entry.m_name == nullptr)
            continue;
        // The part before '#' names the database: "anims#walk" gives "anims", length 5. Without a
        // '#' the whole text is taken as the database name.
        const char* hash = std::strchr(entry.m_name, '#');
        const size_t partLength = hash != nullptr ? size_t(hash - entry.m_name) : std::strlen(entry.m_name);
        char stackPart[256];
        // A part of up to 255 characters fits on the stack with its terminator; a longer one goes
        // to the heap and is freed right after the lookup.
        char* part = partLength < sizeof(stackPart) ? stackPart : static_cast<char*>(PMalloc(partLength + 1));
        if (part == nullptr)
        {
            first = first != PE_RESULT_NO_ERROR ? first : PE_RESULT_OUT_OF_MEMORY;
            continue;
        }
        std::memcpy(part, entry.m_name, partLength);
        part[partLength] = '\0';
        const uint32_t databaseId = PLinkResolver::findDatabaseIdByName(part);
        if (part != stackPart)
            PFree(part);
        // Entries that refer to the set's own database are not streamed. Because this test comes
        // first, a set without a database, whose ownId is 0, skips unknown names instead of
        // emptying them.
        if (databaseId == ownId)
            continue;
        if (databaseId == 0)
        {
            emptyEntry(i);
            continue;
        }
        if (entry.m_animation != nullptr)
            continue;
        // The lock is local to one round of the loop, so one entry's database is not held while
        // the next is handled.
        PDatabaseReadLock lock(databaseId, true);
        PObject* object = lock.getDatabase() != nullptr ? lock.getDatabase()->link(entry.getName()) : nullptr;
        // A missing object or one of another type leaves the entry empty, so a later call can try
        // again. This is not reported as an error.
        if (object == nullptr || !object->isTypeOf(&PAnimationBase::s_element))
            continue;
        const PResult result = storeEntry(i, static_cast<PAnimationBase*>(object), entry.m_name, entry.m_referenceType,
                                          &PLinkHandlerLinkResolver::s_singleton);
        if (result == PE_RESULT_NO_ERROR && entry.m_animation != nullptr)
            getBinding(entry.m_animation, scratch);
        if (first == PE_RESULT_NO_ERROR)
            first = result;
    }
    return first;
}

// Gives a readable target name. In hashed-names mode it searches the node names of the sets the
// animation is bound to, so an animation without bindings yields null. A text found that way
// belongs to the set and lasts no longer than its node name.
const char* PAnimationSet::getTargetText(const PAnimationBase* animation, const char* name, uint32_t hash)
{
    if (!PAnimationBase::useHashedNames())
        return name;
    if (animation == nullptr)
        return nullptr;
    for (PAnimationBinding* binding = animation->getFirstBinding(); binding != nullptr; binding = binding->m_next)
    {
        const PAnimationSet* set = static_cast<PAnimationSetBinding*>(binding)->m_set;
        if (set == nullptr)
            continue;
        const int32_t node = set->m_nodeIndex.findHash(set->m_nodeNames, set->m_nodeCount, hash);
        if (node >= 0)
            return set->m_nodeNames[node];
    }
    return nullptr;
}

// The same lookup for the move track's target, taking both its name and its hash from the
// animation so that either mode works.
const char* PAnimationSet::getMoveTrackTargetText(const PAnimationBase* animation)
{
    if (animation == nullptr)
        return nullptr;
    return getTargetText(animation, animation->getMoveTrackTargetName(), animation->getMoveTrackTargetHash());
}

// ---- Merging -------------------------------------------------------------------

PResult PAnimationSet::mergeIdenticalDataBlocks()
{
    // Channels of keyed entries in order: (entry, channel index).
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        // Uses what the entry holds and not getAnimation, so empty entries do not bring in the
        // default animation.
        PAnimationBase* first = m_entries[e].m_animation;
        if (first == nullptr || !first->isTypeOf(&PAnimation::s_element))
            continue;
        auto* a = static_cast<PAnimation*>(first);
        for (uint32_t c = 0; c < a->getChannelCount(); ++c)
        {
            PAnimationChannel* kept = a->getChannelObject(c);
            if (kept == nullptr)
                continue;
            // Compares forwards only: within the same animation from the next channel on, then
            // through the later entries. A pair of entries is thus not visited twice, and the
            // earlier channel's block is the one kept.
            for (uint32_t e2 = e; e2 < m_entryCount; ++e2)
            {
                PAnimationBase* second = m_entries[e2].m_animation;
                if (second == nullptr || !second->isTypeOf(&PAnimation::s_element))
                    continue;
                auto* b = static_cast<PAnimation*>(second);
                for (uint32_t c2 = (e2 == e ? c + 1 : 0); c2 < b->getChannelCount(); ++c2)
                {
                    PAnimationChannel* other = b->getChannelObject(c2);
                    // Two entries may hold the same animation, in which case a channel can meet
                    // itself.
                    if (other == nullptr || other == kept)
                        continue;
                    for (int pass = 0; pass < 2; ++pass)
                    {
                        // The first pass looks at the time blocks and the second at the value
                        // blocks, so two channels can share one without sharing the other.
                        PAnimationChannelDataBlock* keep = pass == 0 ? kept->getTimeBlock() : kept->getValueBlock();
                        PAnimationChannelDataBlock* drop = pass == 0 ? other->getTimeBlock() : other->getValueBlock();
                        // The cheap tests come first. Key type and key count must agree before the
                        // contents are compared, as the length of the comparison is taken from
                        // keep alone.
                        if (keep == nullptr || drop == nullptr || keep == drop ||
                            keep->getKeyType() != drop->getKeyType() || keep->getKeyCount() != drop->getKeyCount() ||
                            !animationKeysEqual(keep->getKeysAsFloats(), drop->getKeysAsFloats(),
                                                size_t(keep->getKeyCount()) * keep->getKeyWidth()))
                            continue;
                        debugPrint("AnimationChannelDataBlocks %s and %s are identical, merging...\n",
                                   keep->getName() != nullptr ? keep->getName() : "",
                                   drop->getName() != nullptr ? drop->getName() : "");
                        // Redirects the other channel to the kept block. The block it used before
                        // is not deleted here, since further channels may refer to it.
                        if (pass == 0)
                            other->setTimeBlock(keep, &PLinkHandlerLinkResolver::s_singleton);
                        else
                            other->setValueBlock(keep, &PLinkHandlerLinkResolver::s_singleton);
                    }
                }
            }
        }
    }
    return PE_RESULT_NO_ERROR;
}
// ---- Files ---------------------------------------------------------------------

PResult PAnimationSet::load(PParser& parser)
{
    // A file without a version attribute counts as version 0, which selects the older entry form
    // and no slot list.
    int32_t version = 0;
    parser.getAttribute(s_versionIndex, &version);
    int32_t animationCount = 0;
    // The animation count is required, while a missing node count means 0.
    if (!parser.getAttribute(s_animationCountIndex, &animationCount))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    int32_t nodeCount = 0;
    parser.getAttribute(s_nodeCountIndex, &nodeCount);
    // Every entry and node name is an element of its own further on: a
    // count the rest of the file cannot hold is corrupt.
    const uint64_t left = remainingBytes(parser);
    // Counts of 3 and 5 need at least 8 * 4 = 32 bytes of file. The sum is made in 64 bits so that
    // large counts cannot wrap and slip under the limit.
    if (animationCount < 0 || nodeCount < 0 || uint32_t(animationCount) > c_maxEntries ||
        uint32_t(nodeCount) > c_maxNodes ||
        (uint64_t(animationCount) + uint64_t(nodeCount)) * c_minChildElementBytes > left)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Both lists get their size before anything is read into them, since loadEntries and the node
    // loop run over m_entryCount and m_nodeCount.
    PResult result = setAnimationCount(uint32_t(animationCount));
    if (result == PE_RESULT_NO_ERROR)
        result = setNodeCount(uint32_t(nodeCount));
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = loadEntries(parser, version);
    for (uint32_t i = 0; i < m_nodeCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        // Node names are strict, unlike the entries of newer files: a wrong element or a missing
        // name fails the load, as slots refer to nodes by position.
        if (parser.getCurrentElement() != &s_nodeRefElement)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        const char* name = getTextAttribute(parser, s_nodeRefIndex);
        if (name == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        result = setNodeName(i, name);
        if (result == PE_RESULT_NO_ERROR && !leaveChild(parser))
            result = readFailure(parser);
    }
    // Comes after the node names because the slots' node numbers are checked against m_nodeCount.
    if (result == PE_RESULT_NO_ERROR && version >= 1)
        result = loadSlotList(parser);
    return result;
}

PResult PAnimationSet::loadEntries(PParser& parser, int32_t version)
{
    for (uint32_t i = 0; i < m_entryCount; ++i)
    {
        if (version < 1)
        {
            if (parser.getCurrentElement() != &s_animationRefElement)
                return PE_RESULT_CORRUPT_DATA_SOURCE;
            const char* text = getTextAttribute(parser, s_animationRefIndex);
            if (text == nullptr)
                return PE_RESULT_CORRUPT_DATA_SOURCE;
            // This older form holds a link text and no reference type, so its entries are linked
            // and get no stored name.
            m_entries[i].m_referenceType = PStreamableAnimation::c_linked;
            PLinkProxy<PAnimationBase> proxy(&m_entries[i].m_animation);
            const PResult result = parser.requestLink(this, text, proxy);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
        else
        {
            // An entry that cannot be read stays empty; the parser stays on
            // a wrong element so that the next required element sees it.
            if (parser.getCurrentElement() != &s_serializableAnimationElement)
                continue;
            int32_t type = PStreamableAnimation::c_linked;
            parser.getAttribute(s_typeIndex, &type);
            const char* name = getTextAttribute(parser, s_nameIndex);
            PStreamableAnimation& entry = m_entries[i];
            // Any value other than the by-name one is read as linked, so an unexpected number
            // cannot get into the entry.
            entry.m_referenceType = type == PStreamableAnimation::c_byName ? PStreamableAnimation::c_byName
                                                                           : PStreamableAnimation::c_linked;
            if (name != nullptr && name[0] != '\0')
            {
                // For a by-name entry only the text is taken now; the streaming functions fill in
                // the animation later.
                entry.m_name = copyText(name);
                if (entry.m_name == nullptr)
                    return PE_RESULT_OUT_OF_MEMORY;
                if (entry.m_referenceType == PStreamableAnimation::c_linked)
                {
                    PLinkProxy<PAnimationBase> proxy(&entry.m_animation);
                    // A link that cannot be requested leaves the entry empty but named, and
                    // loading goes on.
                    if (parser.requestLink(this, name, proxy) != PE_RESULT_NO_ERROR)
                        entry.m_animation = nullptr;
                }
            }
        }
        if (!leaveChild(parser))
            return readFailure(parser);
    }
    return PE_RESULT_NO_ERROR;
}

PResult PAnimationSet::loadSlotList(PParser& parser)
{
    // The slot list is optional. Without it the table stays as it is and the reader does not move.
    if (parser.getCurrentElement() != &s_slotListElement)
        return PE_RESULT_NO_ERROR;
    int32_t keyTypeCount = 0;
    int32_t slotCount = 0;
    parser.getAttribute(s_keyTypesCountIndex, &keyTypeCount);
    parser.getAttribute(s_slotsCountIndex, &slotCount);
    const uint64_t left = remainingBytes(parser);
    // The same bound as in load: the counts come from the file and must fit in the bytes left
    // before memory is taken for them.
    if (keyTypeCount < 0 || slotCount < 0 ||
        (uint64_t(keyTypeCount) + uint64_t(slotCount)) * c_minChildElementBytes > left)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    const PAnimationKeyDataType** types = nullptr;
    PAnimationSlot* slots = nullptr;
    if (keyTypeCount > 0)
        types = static_cast<const PAnimationKeyDataType**>(PMalloc(sizeof(void*) * size_t(keyTypeCount)));
    if (slotCount > 0)
        slots = static_cast<PAnimationSlot*>(PMalloc(sizeof(PAnimationSlot) * size_t(slotCount)));
    if ((keyTypeCount > 0 && types == nullptr) || (slotCount > 0 && slots == nullptr))
    {
        PFree(types);
        PFree(slots);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    // Slots that the file does not deliver keep a null key type, which marks them as holes for the
    // check in adoptLoaded.
    if (slots != nullptr)
        std::memset(slots, 0, sizeof(PAnimationSlot) * size_t(slotCount));
    PResult result = PE_RESULT_NO_ERROR;
    bool ended = !parser.nextElement(true);
    int32_t typesRead = 0;
    // Stops early at any other element. typesRead then holds how many types really came, which is
    // the limit for the slots' indexes below.
    for (; typesRead < keyTypeCount && !ended && parser.getCurrentElement() == &s_slotListKeyTypeElement; ++typesRead)
    {
        const char* name = getTextAttribute(parser, s_keyTypeNameIndex);
        types[typesRead] = name != nullptr ? PAnimationKeyDataType::findByName(name) : nullptr;
        // An unknown type keeps its place as null, so the positions of the types after it still
        // match the numbers in the slots.
        if (types[typesRead] == nullptr)
            PError::setLastError("Can't find a keyType : %s", name != nullptr ? name : "");
        ended = !leaveChild(parser);
    }
    for (int32_t i = 0; i < slotCount && !ended && parser.getCurrentElement() == &s_slotListSlotElement; ++i)
    {
        int32_t keyTypeIndex = -1;
        int32_t nodeIndex = 0;
        int32_t flags = 0;
        int32_t reIndex = 0;
        parser.getAttribute(s_keyTypeIndexIndex, &keyTypeIndex);
        parser.getAttribute(s_nodeIndexIndex, &nodeIndex);
        parser.getAttribute(s_flagsIndex, &flags);
        parser.getAttribute(s_nodeCentricReIndexIndex, &reIndex);
        PAnimationSlot& slot = slots[i];
        if (keyTypeIndex >= 0 && keyTypeIndex < typesRead)
            slot.m_keyType = types[keyTypeIndex];
        else
            PError::setLastError("Can't find a keyTypeIndex");
        // A negative number from the file turns into a very large one here: -1 becomes 4294967295,
        // which lies outside the node range.
        slot.m_nodeIndex = uint32_t(nodeIndex);
        slot.m_flags = uint32_t(flags);
        slot.m_nodeCentricReIndex = uint32_t(reIndex);
        ended = !leaveChild(parser);
    }
    PFree(types);
    // A table with holes or out-of-range fields would mislead every later
    // lookup: it is dropped here and the fix-up rebuilds it from the entries.
    m_slots.adoptLoaded(slots, uint32_t(slotCount), m_nodeCount);
    // Checked after the slots were handed over, so the array has an owner on this way out too.
    if (ended)
        return readFailure(parser);
    // Onto the slot list's end tag, then past it.
    result = skipRestOfElement(parser);
    if (result == PE_RESULT_NO_ERROR && !parser.nextElement(true))
        result = readFailure(parser);
    return result;
}

// Writes attributes, base data, entries, node names and slot list in the order load reads them, in
// the version 1 form. The reader goes by position, so a change of order here needs the same change
// in load. After a failure the remaining steps are skipped.
PResult PAnimationSet::save(PParser& parser)
{
    const int32_t version = 1;
    const int32_t animationCount = int32_t(m_entryCount);
    const int32_t nodeCount = int32_t(m_nodeCount);
    PResult result = parser.writeAttribute(s_versionIndex, PE_ATTRIBUTE_KIND_INT, &version);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_animationCountIndex, PE_ATTRIBUTE_KIND_INT, &animationCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_nodeCountIndex, PE_ATTRIBUTE_KIND_INT, &nodeCount);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    for (uint32_t i = 0; i < m_entryCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        PStreamableAnimation& entry = m_entries[i];
        const int32_t type = int32_t(entry.m_referenceType);
        result = parser.beginElement(&s_serializableAnimationElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_typeIndex, PE_ATTRIBUTE_KIND_INT, &type);
        if (result == PE_RESULT_NO_ERROR)
        {
            // By-name entries write their stored full name, even while they are empty. Linked
            // entries, and by-name ones without a name, write a link to the animation instead.
            if (entry.m_referenceType == PStreamableAnimation::c_byName && entry.m_name != nullptr &&
                entry.m_name[0] != '\0')
            {
                const char* name = entry.m_name;
                result = parser.writeAttribute(s_nameIndex, PE_ATTRIBUTE_KIND_STRING, name);
            }
            else
            {
                PLinkProxy<PAnimationBase> proxy(&entry.m_animation);
                result = parser.writeLinkAttribute(s_nameIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
            }
        }
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    for (uint32_t i = 0; i < m_nodeCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        // An unset name is written as an empty one, because the number of elements has to match
        // the nodeCount already written.
        const char* name = m_nodeNames[i] != nullptr ? m_nodeNames[i] : "";
        result = parser.beginElement(&s_nodeRefElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_nodeRefIndex, PE_ATTRIBUTE_KIND_STRING, name);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    if (result == PE_RESULT_NO_ERROR)
        result = saveSlotList(parser);
    return result;
}

PResult PAnimationSet::saveSlotList(PParser& parser)
{
    // The distinct key types in order of first use; ids are below 32.
    const PAnimationKeyDataType* types[c_animationMaxKeyTypeIds] = {};
    int32_t typeCount = 0;
    const PAnimationSlot* slots = m_slots.getSlots();
    const uint32_t slotCount = m_slots.getCount();
    // Gives a type's position in the list being built, or -1 for a type that is not in it,
    // including null. It serves both to collect the types and to number the slots.
    auto typeIndexOf = [&](const PAnimationKeyDataType* type)
    {
        for (int32_t t = 0; t < typeCount; ++t)
        {
            if (types[t] == type)
                return t;
        }
        return -1;
    };
    // Slots with types R, T, R give the list R, T and are later written with the numbers 0, 1, 0.
    // The last condition keeps the list within its array.
    for (uint32_t i = 0; i < slotCount; ++i)
    {
        if (slots[i].m_keyType != nullptr && typeIndexOf(slots[i].m_keyType) < 0 &&
            typeCount < int32_t(c_animationMaxKeyTypeIds))
            types[typeCount++] = slots[i].m_keyType;
    }
    const int32_t slotsWritten = int32_t(slotCount);
    PResult result = parser.beginElement(&s_slotListElement);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_keyTypesCountIndex, PE_ATTRIBUTE_KIND_INT, &typeCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_slotsCountIndex, PE_ATTRIBUTE_KIND_INT, &slotsWritten);
    for (int32_t t = 0; t < typeCount && result == PE_RESULT_NO_ERROR; ++t)
    {
        const char* name = types[t]->getName();
        result = parser.beginElement(&s_slotListKeyTypeElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_keyTypeNameIndex, PE_ATTRIBUTE_KIND_STRING, name);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    for (uint32_t i = 0; i < slotCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        // The two arrays run in parallel: values[k] is written under the attribute indices[k], so
        // a new slot field has to go into both at the same place.
        const int32_t values[4] = {typeIndexOf(slots[i].m_keyType), int32_t(slots[i].m_nodeIndex),
                                   int32_t(slots[i].m_flags), int32_t(slots[i].m_nodeCentricReIndex)};
        const int32_t indices[4] = {s_keyTypeIndexIndex, s_nodeIndexIndex, s_flagsIndex, s_nodeCentricReIndexIndex};
        result = parser.beginElement(&s_slotListSlotElement);
        for (int k = 0; k < 4 && result == PE_RESULT_NO_ERROR; ++k)
            result = parser.writeAttribute(indices[k], PE_ATTRIBUTE_KIND_INT, &values[k]);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_slotListElement);
    return result;
}

// Copies the entries and node names into a clone that already exists. The slot table, the lookup
// indexes and the bindings are not copied; fixup or rebuild on the clone makes them.
PResult PAnimationSet::cloneData(PObject* clone, PLinkHandler* handler)
{
    // storeEntry would fall back to the shared resolver for a null handler and link to the
    // originals, so a missing handler is refused.
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PAnimationHierarchyNode::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<PAnimationSet*>(clone);
    // The clone's lists are sized first, as storeEntry and setNodeName write into existing
    // positions.
    result = copy->setAnimationCount(m_entryCount);
    if (result == PE_RESULT_NO_ERROR)
        result = copy->setNodeCount(m_nodeCount);
    for (uint32_t i = 0; i < m_entryCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        const PStreamableAnimation& entry = m_entries[i];
        // The handler may put the animation's clone in its place.
        result = copy->storeEntry(i, entry.m_animation, entry.m_name, entry.m_referenceType, handler);
    }
    for (uint32_t i = 0; i < m_nodeCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        // setNodeName rejects null, so an unset name is skipped and stays null in the clone rather
        // than failing the copy.
        if (m_nodeNames[i] != nullptr)
            result = copy->setNodeName(i, m_nodeNames[i]);
    }
    return result;
}
} // namespace PSSG
