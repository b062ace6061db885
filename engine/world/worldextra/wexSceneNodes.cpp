// wexSceneNodes.cpp
#include "engine/world/worldextra/wexSceneNodes.h"

#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacGameCalls.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace Tarvel
{
namespace WorldExtra
{
namespace
{
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lowerAscii(*a) != lowerAscii(*b))
            return false;
    return *a == *b;
}

bool beginsIgnoringCase(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text == '\0' || lowerAscii(*text) != lowerAscii(*prefix))
            return false;
    return true;
}

bool endsWith(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return suffixLength <= length && std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

// The first node of node's subtree, in pre-order, whose name passes test.
template <typename Test>
PSSG::PNode* findInSubtree(PSSG::PNode* node, const char* text, Test test)
{
    if (node == nullptr || text == nullptr)
        return nullptr;
    for (PSSG::PNode* current = node; current != nullptr; current = PSSG::Extra::nextInPreOrder(current, node))
    {
        const char* name = current->getName();
        if (name != nullptr && test(name, text))
            return current;
    }
    return nullptr;
}

// Copies at most c_maxNameLength characters of text (none for null).
void copyName(char* target, const char* text)
{
    if (text == nullptr)
        return;
    size_t length = std::strlen(text);
    if (length > wexObjectNameRecord::c_maxNameLength)
        length = wexObjectNameRecord::c_maxNameLength;
    std::memcpy(target, text, length);
    target[length] = '\0';
}

// Every render-stream instance of every render node of model's render list.
template <typename Visit>
void forEachStreamInstance(dnoGraphicModel* model, Visit visit)
{
    for (uint32_t i = 0; i < model->getRenderListCount(); ++i)
    {
        PSSG::PNode* node = model->getRenderListNode(i);
        if (node == nullptr || !node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
            continue;
        auto* renderNode = static_cast<PSSG::PVisibleRenderNode*>(node);
        for (PSSG::PRenderInstance* instance = renderNode->getFirstRenderInstance(); instance != nullptr;
             instance = instance->getNextInNode())
            if (instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
                visit(renderNode, static_cast<PSSG::PRenderStreamInstance*>(instance));
    }
}
} // namespace

// ---- Placement ------------------------------------------------------------------------

void setGlobalMatrix(PSSG::PNode* node, const PSSG::PMatrix4& matrix)
{
    if (node == nullptr)
        return;
    if (PSSG::PNode* parent = node->getParent())
    {
        parent->updateGlobalMatrix();
        node->setLocalMatrix(PSSG::PMatrix4::compose(PSSG::PMatrix4::affineInverse(parent->getGlobalMatrix()), matrix));
    }
    else
        node->setLocalMatrix(matrix);
}

void setNodeGlobalMatrix(PSSG::PNode* node, const PSSG::PMatrix4& matrix)
{
    if (node == nullptr)
        return;
    if (const PSSG::PNode* parent = node->getParent())
        node->setLocalMatrix(PSSG::PMatrix4::compose(PSSG::PMatrix4::affineInverse(parent->getGlobalMatrix()), matrix));
    else
        node->setLocalMatrix(matrix);
    node->setGlobalMatrix(matrix);
}

void setNodeGlobalPosition(PSSG::PNode* node, const PSSG::PVector4& position)
{
    if (node == nullptr)
        return;
    PSSG::PMatrix4 global = node->getGlobalMatrix();
    global.m_rows[3] = PSSG::PVector4{position.x, position.y, position.z, global.m_rows[3].w};
    setNodeGlobalMatrix(node, global);
}

void translateNodeGlobal(PSSG::PNode* node, const PSSG::PVector4& offset)
{
    if (node == nullptr)
        return;
    PSSG::PMatrix4 global = node->getGlobalMatrix();
    global.m_rows[3].x += offset.x;
    global.m_rows[3].y += offset.y;
    global.m_rows[3].z += offset.z;
    setNodeGlobalMatrix(node, global);
}

CommonCore::Interop::Vector3 getCameraWorldForwardDirectionInterop(const PSSG::PNode* node)
{
    CommonCore::Interop::Vector3 forward{0.0f, 0.0f, 0.0f};
    if (node == nullptr)
        return forward;
    const PSSG::PVector4& axis = node->getGlobalMatrix().m_rows[2];
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (!(length > 0.0f))
        return forward;
    forward.x = -axis.x / length;
    forward.y = -axis.y / length;
    forward.z = -axis.z / length;
    return forward;
}

void updateSubtreeGlobalMatrices(PSSG::PNode* node)
{
    if (node == nullptr)
        return;
    const PSSG::PNode* parent = node->getParent();
    node->setGlobalMatrix(parent != nullptr ? PSSG::PMatrix4::compose(parent->getGlobalMatrix(), node->getLocalMatrix())
                                            : node->getLocalMatrix());
    for (PSSG::PNode* current = PSSG::Extra::nextInPreOrder(node, node); current != nullptr;
         current = PSSG::Extra::nextInPreOrder(current, node))
        current->setGlobalMatrix(
            PSSG::PMatrix4::compose(current->getParent()->getGlobalMatrix(), current->getLocalMatrix()));
}

// ---- Boxes ----------------------------------------------------------------------------------

void transformBox(const PSSG::PMatrix4& matrix, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                  PSSG::PVector4& outMinimum, PSSG::PVector4& outMaximum)
{
    PSSG::PVector4 low{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    PSSG::PVector4 high{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (uint32_t k = 0; k < 8; ++k)
        PSSG::growBounds(low, high, matrix.transformPoint(PSSG::boxCorner(minimum, maximum, k)));
    outMinimum = low;
    outMaximum = high;
}

void nodeWorldBox(PSSG::PNode* node, PSSG::PVector4& minimum, PSSG::PVector4& maximum)
{
    if (node == nullptr)
        return;
    node->updateGlobalMatrix();
    transformBox(node->getGlobalMatrix(), node->getBoundsMin(), node->getBoundsMax(), minimum, maximum);
}

void nodeBoxInOwnFrame(const PSSG::PNode* node, PSSG::PVector4& minimum, PSSG::PVector4& maximum)
{
    if (node == nullptr)
        return;
    transformBox(PSSG::PMatrix4::identity(), node->getBoundsMin(), node->getBoundsMax(), minimum, maximum);
}

void subtreeRenderBox(PSSG::PNode* node, PSSG::PVector4& minimum, PSSG::PVector4& maximum)
{
    minimum = PSSG::PVector4{0, 0, 0, 0};
    maximum = PSSG::PVector4{0, 0, 0, 0};
    if (node == nullptr)
        return;
    updateSubtreeGlobalMatrices(node);
    PSSG::PMatrix4 reference = PSSG::PMatrix4::affineInverse(node->getGlobalMatrix());
    for (PSSG::PVector4& row : reference.m_rows)
        row.w = 0.0f;
    reference.m_rows[3].w = 1.0f;

    // Breadth first, the start node first.
    std::vector<PSSG::PNode*> queue{node};
    bool any = false;
    PSSG::PVector4 low{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    PSSG::PVector4 high{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (size_t next = 0; next < queue.size(); ++next)
    {
        PSSG::PNode* current = queue[next];
        for (PSSG::PNode* child = current->getFirstChild(); child != nullptr; child = child->getNextSibling())
            queue.push_back(child);
        if (!current->isTypeOf(&PSSG::PVisibleRenderNode::s_element) || !current->isEnabled())
            continue;
        const PSSG::PMatrix4 toReference = PSSG::PMatrix4::compose(reference, current->getGlobalMatrix());
        PSSG::PVector4 boxMinimum;
        PSSG::PVector4 boxMaximum;
        transformBox(toReference, current->getBoundsMin(), current->getBoundsMax(), boxMinimum, boxMaximum);
        PSSG::growBounds(low, high, boxMinimum);
        PSSG::growBounds(low, high, boxMaximum);
        any = true;
    }
    if (any)
    {
        minimum = low;
        maximum = high;
    }
}

// ---- Lookups --------------------------------------------------------------------------------

PSSG::PNode* findNodeByName(PSSG::PNode* node, const char* text)
{
    return findInSubtree(node, text, equalsIgnoringCase);
}

PSSG::PNode* findNodeByPrefix(PSSG::PNode* node, const char* text)
{
    return findInSubtree(node, text, beginsIgnoringCase);
}

PSSG::PNode* findNodeBySuffix(PSSG::PNode* node, const char* text) { return findInSubtree(node, text, endsWith); }

bool isInSubtree(const PSSG::PNode* first, const PSSG::PNode* node)
{
    if (node == nullptr)
        return false;
    for (const PSSG::PNode* sibling = first; sibling != nullptr; sibling = sibling->getNextSibling())
    {
        if (sibling == node)
            return true;
        if (isInSubtree(sibling->getFirstChild(), node))
            return true;
    }
    return false;
}

wexObjectNameRecord objectNameRecord(const PSSG::PObject* object)
{
    wexObjectNameRecord record;
    if (object == nullptr)
        return record;
    copyName(record.m_objectName, object->getName());
    if (const PSSG::PDatabase* database = object->getDatabase())
    {
        copyName(record.m_databaseName, database->getName());
        record.m_databaseId = database->getID();
    }
    return record;
}

// ---- Render data of models ---------------------------------------------------------------------

PSSG::PRenderStreamInstance* createRenderStreamInstance(PSSG::PDatabase* database, const char* baseName,
                                                        PSSG::PVisibleRenderNode* renderNode,
                                                        PSSG::PRenderDataSource* source, PSSG::PResult* result)
{
    PSSG::PResult local = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PResult& status = result != nullptr ? *result : local;
    if (database == nullptr || baseName == nullptr || renderNode == nullptr)
    {
        status = PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    PSSG::PDatabaseUniqueNameHelper name(database, baseName);
    PSSG::PObject* object = database->createObject(&PSSG::PRenderStreamInstance::s_element, name, &status);
    if (object == nullptr)
        return nullptr;
    status = database->addObject(object);
    if (status != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return nullptr;
    }
    auto* instance = static_cast<PSSG::PRenderStreamInstance*>(object);
    // A source without streams gives the instance nothing to read.
    if (source != nullptr && source->getStreamCount() != 0)
    {
        status = instance->addSource(source, &PSSG::PLinkHandlerLinkResolver::s_singleton);
        if (status == PSSG::PE_RESULT_NO_ERROR)
            status = instance->setIndices(&PSSG::PLinkHandlerLinkResolver::s_singleton, source);
        if (status != PSSG::PE_RESULT_NO_ERROR)
        {
            delete instance;
            return nullptr;
        }
    }
    status = renderNode->addRenderInstance(instance);
    if (status != PSSG::PE_RESULT_NO_ERROR)
    {
        delete instance;
        return nullptr;
    }
    return instance;
}

void localiseRenderData(dnoGraphicModel* model)
{
    if (model == nullptr)
        return;
    forEachStreamInstance(model,
                          [](PSSG::PVisibleRenderNode* node, PSSG::PRenderStreamInstance* instance)
                          {
                              PSSG::PDatabase* database = node->getDatabase();
                              bool changed = false;
                              for (uint32_t s = 0; s < instance->getSourceCount(); ++s)
                              {
                                  PSSG::PRenderDataSource* source = instance->getSource(s);
                                  if (source == nullptr || source->getDatabase() == database)
                                      continue;
                                  PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
                                  PSSG::PObject* copy = source->clone(database, &result);
                                  if (copy == nullptr)
                                      continue;
                                  copy->setIsTransient(true);
                                  auto* clone = static_cast<PSSG::PRenderDataSource*>(copy);
                                  // Setting a source unmaps its inputs: they are mapped again.
                                  std::vector<PSSG::PRenderStreamInput> inputs;
                                  for (uint32_t i = 0; i < instance->getStreamCount(); ++i)
                                      inputs.push_back(instance->getInput(i));
                                  const bool drivesIndices = instance->getIndices() == source;
                                  if (instance->setSource(s, clone, &PSSG::PLinkHandlerLinkResolver::s_singleton) !=
                                      PSSG::PE_RESULT_NO_ERROR)
                                  {
                                      delete clone;
                                      continue;
                                  }
                                  if (drivesIndices)
                                      (void)instance->setIndices(&PSSG::PLinkHandlerLinkResolver::s_singleton, clone);
                                  for (uint32_t i = 0; i < inputs.size(); ++i)
                                      (void)instance->setInput(i, inputs[i].m_source, inputs[i].m_stream);
                                  changed = true;
                              }
                              // The new sources emptied the stream slots of their
                              // inputs: settling places them again from the map.
                              if (changed)
                              {
                                  instance->invalidateStreams();
                                  (void)instance->settleStreams();
                              }
                          });
}

void releaseRenderData(dnoGraphicModel* model)
{
    if (model == nullptr)
        return;
    forEachStreamInstance(model,
                          [](PSSG::PVisibleRenderNode* node, PSSG::PRenderStreamInstance* instance)
                          {
                              // The customisation database of the model that carries the
                              // node's model root, when it is a customised model.
                              uint32_t customisation = 0;
                              PSSG::PNode* parent = node->getParent();
                              PSSG::PNode* grandparent = parent != nullptr ? parent->getParent() : nullptr;
                              if (grandparent != nullptr && grandparent->isTypeOf(&dnoGraphicModel::s_element))
                                  customisation =
                                      static_cast<dnoGraphicModel*>(grandparent)->getCustomizationDatabaseId();

                              std::vector<PSSG::PRenderDataSource*> sources;
                              for (uint32_t s = 0; s < instance->getSourceCount(); ++s)
                                  if (PSSG::PRenderDataSource* source = instance->getSource(s))
                                      if (std::find(sources.begin(), sources.end(), source) == sources.end())
                                          sources.push_back(source);
                              (void)instance->setIndices(&PSSG::PLinkHandlerLinkResolver::s_singleton, nullptr);
                              (void)instance->resizeSources(0, false);
                              instance->invalidateStreams();
                              for (PSSG::PRenderDataSource* source : sources)
                              {
                                  const PSSG::PDatabase* owner = source->getDatabase();
                                  const bool local = owner == node->getDatabase();
                                  const bool customised = customisation != 0 && owner != nullptr &&
                                                          owner->getID() == customisation && source->isTransient();
                                  if (local || customised)
                                      delete source;
                              }
                          });
}

// ---- Enumerations ------------------------------------------------------------------------------

const char* enumValueName(const wexEnumValueType& type, int32_t value)
{
    if (type.m_kind == wexEnumValueType::c_kindNone)
        return nullptr;
    if (type.m_kind == wexEnumValueType::c_kindGame)
    {
        gcoGameInterface* game = wacGame::s_get();
        return game != nullptr ? game->getEnumerationValueName(value) : nullptr;
    }
    if (type.m_table == nullptr)
        return nullptr;
    bool found = false;
    const char* name = CommonCore::findName(type.m_table, value, &found);
    return found ? name : nullptr;
}

} // namespace WorldExtra
} // namespace Tarvel
