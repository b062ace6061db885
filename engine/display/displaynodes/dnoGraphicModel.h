// dnoGraphicModel.h
// A graphic model places a model (a scene database file) in a level. Here it is what the
// level's streaming needs of it: its resource files in one streaming item,
// which loads with the streaming zones that hold the node; the list of the
// nodes attached to it, which see through it; and the list of the animation
// trees made for it.
#pragma once

#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"

namespace Tarvel
{
class danBlendTree;

class TV_EXPORT dnoGraphicModel final : public dnoStreamableNode<dnoGraphicModel, dnoSceneObject, false>
{
public:
    // The reflected type "dnoGraphicModel" (parent "dnoSceneObject").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("dnoGraphicModel");

    dnoGraphicModel(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name) {}
    // The editor activates it when it is added to a running level.
    bool isEditorActivated() const override { return true; }
    ~dnoGraphicModel() override
    {
        m_attachments.destroy();
        m_animTrees.destroy();
    }

    // The nodes attached to the model, in attaching order (each once; the
    // model does not own them). Visibility of the model is handed down to
    // them.
    void addAttachedNode(PSSG::PNode* node)
    {
        for (uint32_t i = 0; i < m_attachments.size(); ++i)
            if (m_attachments[i] == node)
                return;
        m_attachments.push_back(node);
    }
    void removeAttachedNode(const PSSG::PNode* node)
    {
        for (uint32_t i = 0; i < m_attachments.size(); ++i)
            if (m_attachments[i] == node)
                return m_attachments.remove(i);
    }
    uint32_t getAttachmentCount() const { return m_attachments.size(); }
    PSSG::PNode* getAttachedNode(uint32_t index) const { return m_attachments[index]; }

    // The animation trees made for the model, in the order they were made
    // (each once). They are objects of a database, not owned by the model:
    // a tree leaves the list (removeAnimTree) before it goes.
    void addAnimTree(danBlendTree* tree)
    {
        for (uint32_t i = 0; i < m_animTrees.size(); ++i)
            if (m_animTrees[i] == tree)
                return;
        m_animTrees.push_back(tree);
    }
    void removeAnimTree(const danBlendTree* tree)
    {
        for (uint32_t i = 0; i < m_animTrees.size(); ++i)
            if (m_animTrees[i] == tree)
                return m_animTrees.remove(i);
    }
    uint32_t getAnimTreeCount() const { return m_animTrees.size(); }
    danBlendTree* getAnimTree(uint32_t index) const { return m_animTrees[index]; }

    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override { return &s_typeInfo; }
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // Part of the engine's ordered reflection list, after the scene object.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
    {
        builder.beginClass(c_reflectedTypeId, "dnoGraphicModel", dnoSceneObject::c_reflectedTypeId, &s_factory,
                           &s_typeInfo);
    }

    // Element "GRAPHICMODELNODE" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;

private:
    static inline const CommonCore::tvReflectedTypeInfoOf<dnoGraphicModel> s_typeInfo{c_reflectedTypeId};
    static inline const wcoSceneGraphFactoryOf<dnoGraphicModel> s_factory;

    CommonCore::tvVector<PSSG::PNode*> m_attachments;
    CommonCore::tvVector<danBlendTree*> m_animTrees;
};

} // namespace Tarvel
