// danSimpleAnimTree.h
// The simple animation tree of an entity (element "SIMPLEANIMBLENDTREE",
// parent "BLENDTREE"):
// a component that animates its entity's scene node, or the graphic model it
// was made for (the model owns such a tree and deletes it). Here it carries
// no animation yet, only what it is asked to play: the mesh database its
// animations come from, a day-night channel and a mode (1 always animated,
// 2 when seen); the level's global-transform update finds the animated
// static objects through it.
#pragma once

#include "common/commoncore/tvString.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

namespace Tarvel
{
class TV_EXPORT danSimpleAnimTree final : public danBlendTree
{
public:
    danSimpleAnimTree(PSSG::PDatabase* database, const char* name) : danBlendTree(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // The scene node it animates: the model it was made for, else its
    // entity's root node, or null.
    PSSG::PNode* getNode() const override;

    // ---- What a tree without body parts answers ------------------------------------------------
    void collectStatistics(danBlendTreeStatistics& statistics) override { danBlendTree::collectStatistics(statistics); }
    // Plays nothing yet: no player.
    tviAnimPlayer* getPlayer(int32_t, uint64_t) override { return nullptr; }
    int32_t setBodyPartsRequest(void*, uint32_t) override { return 0; }
    uint32_t getRequestedBodyParts() const override { return 0; }
    uint32_t getTaskFlags() const override { return 0; }
    void setTaskFlags(uint32_t) override {}
    bool hasBoundInstance() const override { return false; }
    bool hasBodyParts() const override { return false; }

    PSSG::PNode* getModel() const { return m_model; }
    void setModel(PSSG::PNode* model) { m_model = model; }
    uint32_t getDatabaseId() const { return m_databaseId; }
    void setDatabaseId(uint32_t id) { m_databaseId = id; }
    int32_t getDayNightChannel() const { return m_dayNightChannel; }
    int32_t getMode() const { return m_mode; }
    void setPlayback(int32_t dayNightChannel, int32_t mode)
    {
        m_dayNightChannel = dayNightChannel;
        m_mode = mode;
    }

    // Element "SIMPLEANIMBLENDTREE" (parent "BLENDTREE").
    static PSSG::PElement s_element;
    static void s_registerElementType();
    // Property table "SimpleAnimBlendTree".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table shows of the current play so far; the time,
    // speed, end and length are the tree's own answers.
    CommonCore::tvString m_currentAnimationName;
    PSSG::PObject* m_networkInstance = nullptr; // not owned
    float m_currentStart = 0.0f;
    bool m_currentLoop = false;
    bool m_useEmbeddedAnimationSet = false;

private:
    PSSG::PNode* m_model = nullptr; // not owned
    uint32_t m_databaseId = 0;
    int32_t m_dayNightChannel = -1;
    int32_t m_mode = 0;
};

} // namespace Tarvel
