// PSSGExtraSimpleAnimation.cpp
#include "scenegraph/extra/PSSGExtraSimpleAnimation.h"

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/extra/PSSGExtraInstanceRenderer.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace PSSG
{
namespace Extra
{
namespace
{
// Builds the objects that let an animation drive a node, and swaps a node's render stream
// instances for ones that run a modifier network. For playback, the chain is made front to back,
// each object linked to the one before it: time controller, interval controller, animation
// controller, target blender, network instance, whose setup ties the blender to the node. For
// modifiers, a network with one entry is prepared first and then given to the replacement step,
// which matches data sources between two segment sets by their position. A failing step ends the
// playback chain and leaves what it had made in the database.
PLinkHandler& linkHandler() { return PLinkHandlerLinkResolver::s_singleton; }

// The type's create function decides the route. With one, the database creates and adds the object
// in a single call; without one, the object is allocated here and this function has to delete it
// when a later step fails. Null is returned with the reason in result.
template <typename T>
T* createNamed(PDatabase* database, const char* baseName, PResult& result)
{
    PDatabaseUniqueNameHelper name(database, baseName);
    if (name.getText() == nullptr)
    {
        result = PE_RESULT_UNABLE_TO_ALLOCATE;
        return nullptr;
    }
    if (T::s_element.getCreateFunction() != nullptr)
        return static_cast<T*>(database->createAndAddObject(&T::s_element, name.getText(), &result));
    // A type that files never create (no create function) is made on the
    // engine heap, as plainly allocated objects may be, and added the same
    // way.
    T* object = new T(database, name.getText());
    // A constructor cannot return a code, so a missing name is the sign that it failed. The object
    // is not in the database yet and can simply be deleted.
    if (object->getName() == nullptr)
    {
        delete object;
        result = PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    // Until this call succeeds the object belongs to this function alone; its failure code is what
    // the caller gets.
    result = database->addObject(object);
    if (result != PE_RESULT_NO_ERROR)
    {
        delete object;
        return nullptr;
    }
    return object;
}

// The position of source among the data sources of set; -1 when set does
// not hold it.
int32_t positionIn(const PSegmentSet* set, const PRenderDataSource* source)
{
    // A null set runs no iteration and ends at -1. Sources are compared by address, and the first
    // match counts when one is listed twice.
    for (uint32_t s = 0; set != nullptr && s < set->getSegmentCount(); ++s)
    {
        if (set->getSegment(s) == source)
            return int32_t(s);
    }
    return -1;
}

// The counterpart in target of source (a source of set); null when set
// does not hold it or target has no source there.
PRenderDataSource* counterpart(const PSegmentSet* set, const PSegmentSet* target, PRenderDataSource* source)
{
    // With the node's own set as target each source stands for itself without a search, so even a
    // source the set does not hold is carried over.
    if (target == set)
        return source;
    const int32_t position = positionIn(set, source);
    if (position < 0)
        return nullptr;
    PObject* segment = target->getSegment(uint32_t(position));
    // Segments are plain objects, so the type is tested before the cast; another kind of segment
    // at that position counts as no counterpart.
    return segment != nullptr && segment->isTypeOf(&PRenderDataSource::s_element)
               ? static_cast<PRenderDataSource*>(segment)
               : nullptr;
}

// The new instance's sources, indices, network and shader, taken from old.
PResult fillReplacement(PModifierNetworkInstance& made, const PRenderStreamInstance& old, const PSegmentSet* set,
                        const PSegmentSet* target, PModifierNetwork* network)
{
    PResult result = PE_RESULT_NO_ERROR;
    // Sources are added in the order old has them. One without a counterpart is passed over and is
    // no failure; a failing addSource ends the loop, and the steps below are then skipped too.
    for (uint32_t s = 0; s < old.getSourceCount() && result == PE_RESULT_NO_ERROR; ++s)
    {
        PRenderDataSource* source = counterpart(set, target, old.getSource(s));
        if (source != nullptr)
            result = made.addSource(source, &linkHandler());
    }
    // The indices go through the same position mapping as the sources, so they come from target as
    // well; null is passed on when target has no counterpart.
    if (result == PE_RESULT_NO_ERROR && old.getIndices() != nullptr)
        result = made.setIndices(&linkHandler(), counterpart(set, target, old.getIndices()));
    if (result == PE_RESULT_NO_ERROR)
        result = made.setNetwork(network, true);
    if (result == PE_RESULT_NO_ERROR)
        result = made.setShader(old.getShader());
    return result;
}
} // namespace

PResult setUpSimpleAnimation(PDatabase* database, PAnimationSet* set, PAnimationBase* animation, PNode* node)
{
    if (database == nullptr || set == nullptr || animation == nullptr || node == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Both start at 0 because the result of the query is ignored: if it leaves them untouched, the
    // interval gets base 0 and range 0.
    float start = 0.0f;
    float end = 0.0f;
    (void)animation->getTimeRange(&start, &end);

    PResult result = PE_RESULT_NO_ERROR;
    auto* time = createNamed<PTimeController>(database, "simpleTimeController", result);
    if (time == nullptr)
        return result;
    auto* interval = createNamed<PTimeIntervalController>(database, "simpleTimeIntervalController", result);
    if (interval == nullptr)
        return result;
    result = interval->setParent(time, linkHandler());
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The interval is stored as start and length, not as start and end: an animation running from
    // 2 to 5 gives base 2 and range 3.
    interval->setLocalBase(start);
    interval->setLocalRange(end - start);

    auto* controller = createNamed<PAnimationController>(database, "simpleAnimationController", result);
    if (controller == nullptr)
        return result;
    result = controller->setAnimationSet(set, linkHandler());
    if (result == PE_RESULT_NO_ERROR)
        result = controller->setInput(1, animation);
    if (result == PE_RESULT_NO_ERROR)
        result = controller->setTimeController(interval, linkHandler());
    if (result != PE_RESULT_NO_ERROR)
        return result;

    auto* blender =
        createNamed<PAnimationTargetBlenderController>(database, "simpleAnimationTargetBlenderController", result);
    if (blender == nullptr)
        return result;
    result = blender->setAnimationSet(set, linkHandler());
    if (result == PE_RESULT_NO_ERROR)
        result = blender->setDataSource(controller, linkHandler());
    if (result != PE_RESULT_NO_ERROR)
        return result;

    auto* instance =
        createNamed<PAnimationNetworkInstanceSimpleHierarchy>(database, "simpleAnimationNetworkInstance", result);
    if (instance == nullptr)
        return result;
    // The code of setup is the result of the whole chain; the instance stays in the database even
    // when setup fails.
    return instance->setup(blender, node, nullptr);
}

PResult setUpSimpleAnimations(PDatabase* database)
{
    if (database == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PE_RESULT_NO_ERROR;
    forEachListed<PAnimationSet>(
        database, &PAnimationSet::s_element,
        [&](PAnimationSet* set)
        {
            // The result is shared by all sets, so after a failure the remaining sets are still
            // visited but their loops end at once.
            for (uint32_t a = 0; a < set->getAnimationCount() && result == PE_RESULT_NO_ERROR; ++a)
            {
                PAnimationBase* animation = set->getAnimation(a);
                if (animation == nullptr)
                    continue;
                // Each pair of animation and root gets a chain of its own: 3 animations and 2 root
                // nodes make 6 chains, 30 objects in all.
                for (PRootNode* root = PRootNode::getFirstRootNode(database);
                     root != nullptr && result == PE_RESULT_NO_ERROR; root = PRootNode::getNextRootNode(root))
                    result = setUpSimpleAnimation(database, set, animation, root);
            }
        });
    return result;
}

PModifierNetwork* createModifierNetwork(PDatabase* database, PModifier* modifier)
{
    // The modifier's name is needed as well, since the network's name is formed from it.
    if (database == nullptr || modifier == nullptr || modifier->getName() == nullptr)
        return nullptr;
    PDatabaseUniqueNameHelper name(database, "%s_Network", modifier->getName());
    if (name.getText() == nullptr)
        return nullptr;
    auto* network =
        static_cast<PModifierNetwork*>(database->createAndAddObject(&PModifierNetwork::s_element, name.getText()));
    if (network == nullptr)
        return nullptr;
    // The count comes first, because entry 0 has to exist before the modifier can be put there;
    // preparing comes last, when the entry is filled.
    PResult result = network->setModifierCount(1);
    if (result == PE_RESULT_NO_ERROR)
        result = network->setModifier(0, modifier);
    if (result == PE_RESULT_NO_ERROR)
        result = network->prepareModifiers();
    if (result != PE_RESULT_NO_ERROR)
    {
        delete network;
        return nullptr;
    }
    return network;
}

PResult applyModifierNetwork(PVisibleRenderNode* node, PModifierNetwork* network, PSegmentSet* target)
{
    if (node == nullptr || network == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // A node without a segment set has nothing to replace, which counts as success.
    const PSegmentSet* set = findSegmentSet(node, nullptr);
    if (set == nullptr)
        return PE_RESULT_NO_ERROR;
    if (target == nullptr)
        target = const_cast<PSegmentSet*>(set);
    PResult result = PE_RESULT_NO_ERROR;
    PRenderInstance* next = nullptr;
    for (PRenderInstance* instance = node->getFirstRenderInstance(); instance != nullptr; instance = next)
    {
        // Read before the body runs, because a successful replacement deletes instance and its
        // link to the next one with it.
        next = instance->getNextInNode();
        // Instances without a shader are left alone, as the replacement takes over the old one's
        // shader; the type test guards the cast below.
        if (instance->getShader() == nullptr || !instance->isTypeOf(&PRenderStreamInstance::s_element))
            continue;
        auto* old = static_cast<PRenderStreamInstance*>(instance);
        int32_t position = -1;
        // One source held by the set is enough to select the instance; the search stops at the
        // first.
        for (uint32_t s = 0; s < old->getSourceCount() && position < 0; ++s)
            position = positionIn(set, old->getSource(s));
        // Without a segment in target at that position the old instance is kept as it is.
        if (position < 0 || target->getSegment(uint32_t(position)) == nullptr)
            continue;

        PDatabaseUniqueNameHelper name(node->getDatabase(), "mni");
        if (name.getText() == nullptr)
            return PE_RESULT_UNABLE_TO_ALLOCATE;
        auto* made = static_cast<PModifierNetworkInstance*>(
            node->createRenderInstance(&PModifierNetworkInstance::s_element, name.getText(), &result));
        if (made == nullptr)
            return result;
        // The old instance goes only after its replacement is complete, so the node does not lose
        // a working one to a failed step. After a failure the loop goes on, and the next instance
        // overwrites result.
        result = fillReplacement(*made, *old, set, target, network);
        if (result == PE_RESULT_NO_ERROR)
            delete old;
        else
            delete made;
    }
    return result;
}

} // namespace Extra
} // namespace PSSG
