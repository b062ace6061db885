// wgaStreamableObject.cpp
#include "engine/world/worldgame/wgaStreamableObject.h"

#include "engine/display/displaynodes/effects/dnoDecal.h"
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacPrefabUtils.h"
#include "engine/world/worldgame/wgaLevel.h"

namespace Tarvel
{
namespace
{
// Each instance casts to its own kind without a test, so a row's function may only be given
// objects that passed isTypeOf for the element of the same row.
template <typename T>
wgaStreamableObject* streamableOf(PSSG::PObject* object)
{
    return object != nullptr ? static_cast<T*>(object)->getStreamable() : nullptr;
}

PSSG::PNode* nodeOf(PSSG::PObject* object) { return static_cast<PSSG::PNode*>(object); }

// The streamable display-node kinds, in the order the streaming walks them.
const wgaStreamableType s_streamableTypes[c_streamableTypeCount] = {
    {&dnoDecal::s_element, &streamableOf<dnoDecal>, &nodeOf},
    {&dnoDynamicWeather::s_element, &streamableOf<dnoDynamicWeather>, &nodeOf},
    {&dnoGraphicModel::s_element, &streamableOf<dnoGraphicModel>, &nodeOf},
    {&dnoParticleSystem::s_element, &streamableOf<dnoParticleSystem>, &nodeOf},
    {&dnoPatch::s_element, &streamableOf<dnoPatch>, &nodeOf},
    {&dnoFxLightning::s_element, &streamableOf<dnoFxLightning>, &nodeOf},
};

// Bound on the parent walk: a looping chain must not hang the test.
constexpr int32_t c_maxAncestors = 4096;

bool isAncestor(const PSSG::PNode* ancestor, const PSSG::PNode* node)
{
    // The walk starts at the parent, so a node is not its own ancestor. After 4096 steps the
    // answer is false.
    int32_t step = 0;
    for (const PSSG::PNode* parent = node->getParent(); parent != nullptr && step < c_maxAncestors;
         parent = parent->getParent(), ++step)
        if (parent == ancestor)
            return true;
    return false;
}

// Objects of a level stream when they are placed outside its transient
// part; elsewhere only those of a prefab do.
bool isPlacedForStreaming(const PSSG::PNode* node)
{
    const wgaLevel* level = wgaLevel::s_getLevelFromObject(node);
    const PSSG::PNode* transientRoot = level != nullptr ? level->getTransientRoot() : nullptr;
    // A level without a transient root fails this test for every node, which leaves only the
    // prefab rule below. The same rule lets in a prefab's node that is transient or lies under the
    // transient root.
    if (!node->isTransient() && transientRoot != nullptr && !isAncestor(transientRoot, node))
        return true;
    return node != nullptr && wacPrefabUtils::s_isPrefabOwned(*node);
}
} // namespace

const wgaStreamableType* wgaGetStreamableTypes() { return s_streamableTypes; }

wgaStreamableObject* wgaStreamableObject::s_getStreamableObject(PSSG::PObject& object, PSSG::PObject** owner)
{
    PSSG::PObject* tested = &object;
    // The object is either an entity itself or a node that may carry its entity as user data. In
    // the second case entity can be null, and the node is then judged by its own kind.
    wacEntity* entity = object.isTypeOf(&wacEntity::s_element)
                            ? static_cast<wacEntity*>(&object)
                            : static_cast<wacEntity*>(object.getUserData(&wacEntity::s_element));
    wgaStreamableObject* streamable = nullptr;
    PSSG::PNode* node = nullptr;
    if (entity != nullptr && entity->hasGameObject())
    {
        // With a game object the entity speaks for all its nodes: whichever of them was passed in,
        // the interface and the owner are the entity's, and its root node decides the placement.
        streamable = entity->getStreamable();
        tested = entity;
        node = entity->getRootNode();
    }
    else
    {
        // An entity without a game object stands for its root node.
        if (tested == entity)
            tested = entity->getRootNode();
        if (tested == nullptr)
            return nullptr;
        // The first row that fits wins, and an object of none of the kinds leaves streamable null.
        for (const wgaStreamableType& kind : s_streamableTypes)
        {
            if (tested->isTypeOf(kind.m_element))
            {
                streamable = kind.m_getStreamable(tested);
                node = kind.m_getNode(tested);
                break;
            }
        }
    }
    if (streamable == nullptr || node == nullptr || !isPlacedForStreaming(node))
        return nullptr;
    // owner is written only on success; after a null result it still holds what the caller put
    // there.
    if (owner != nullptr)
        *owner = tested;
    return streamable;
}

// ---- Iterators ------------------------------------------------------------------------

wgaStreamableTypeIterator::wgaStreamableTypeIterator(PSSG::PDatabase* database, const wgaStreamableType* kind)
    : m_kind(kind), m_walk(database, kind != nullptr ? kind->m_element : &wacEntity::s_element)
{
    // A new iterator already stands on its first object, so getObject can be read before any call
    // of next.
    next();
}

void wgaStreamableTypeIterator::next()
{
    // Cleared first, so that running out of objects leaves both null, which marks the end.
    m_object = nullptr;
    m_streamable = nullptr;
    while (PSSG::PObject* object = m_walk.next())
    {
        // Only the interface the object carries itself counts: a node
        // standing for its entity is met again as that entity.
        wgaStreamableObject* own =
            m_kind != nullptr ? m_kind->m_getStreamable(object) : static_cast<wacEntity*>(object)->getStreamable();
        // The lookup also answers null for an object that is not placed for streaming, so one that
        // has an interface but lies in the transient part is passed over here.
        if (wgaStreamableObject::s_getStreamableObject(*object) != own)
            continue;
        PSSG::PNode* node =
            m_kind != nullptr ? m_kind->m_getNode(object) : static_cast<wacEntity*>(object)->getRootNode();
        // The world matrix is brought up to date before the object is handed out, because the
        // caller goes on to ask for its streaming bounds, which include that matrix.
        if (node != nullptr)
            node->updateGlobalMatrix();
        m_object = object;
        m_streamable = own;
        return;
    }
}

wgaStreamableIterator::wgaStreamableIterator(PSSG::PDatabase* database)
{
    // Index 0 walks the entities and 1 to 6 the display-node kinds. The iterators keep pointers
    // into the static table, which outlives them.
    m_iterators.push_back(new wgaStreamableTypeIterator(database, nullptr));
    for (const wgaStreamableType& kind : s_streamableTypes)
        m_iterators.push_back(new wgaStreamableTypeIterator(database, &kind));
    skipEmpty();
}

wgaStreamableIterator::~wgaStreamableIterator()
{
    for (uint32_t i = 0; i < m_iterators.size(); ++i)
        delete m_iterators[i];
}

void wgaStreamableIterator::skipEmpty()
{
    // The last iterator is never left, even when it is empty, so m_current stays a valid index. In
    // a database without streamable objects it ends at 6, where getObject gives null and isValid
    // is false.
    while (m_iterators[m_current]->getObject() == nullptr && m_current + 1 < m_iterators.size())
        ++m_current;
}

wgaStreamableIterator& wgaStreamableIterator::operator++()
{
    // Only the current iterator moves. The later ones wait on the object they found when they were
    // made until skipEmpty reaches them.
    m_iterators[m_current]->next();
    skipEmpty();
    return *this;
}

} // namespace Tarvel
