// dnoGraphicModel.h
// A graphic model places a model (a scene database file) in a level. Here it is what the
// level's streaming needs of it: its resource files in one streaming item,
// which loads with the streaming zones that hold the node; and the list of
// the nodes attached to it, which see through it.
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"

namespace Tarvel
{
class TV_EXPORT dnoGraphicModel final : public dnoStreamableNode<dnoGraphicModel, dnoSceneObject, false>
{
public:
    dnoGraphicModel(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name) {}
    // The editor activates it when it is added to a running level.
    bool isEditorActivated() const override { return true; }
    ~dnoGraphicModel() override { m_attachments.destroy(); }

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

    // Element "GRAPHICMODELNODE" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;

private:
    CommonCore::tvVector<PSSG::PNode*> m_attachments;
};

} // namespace Tarvel
