// uanMorpherInstance.h
// The morpher of one network instance (element "MORPHER"): a target finder
// attached to the instance as user data, bound to the morph target set that
// the instance's animation set carries, which will resolve the morph-weight
// targets of the network and blend the targets' bones each frame. Here it
// keeps its binding, its time and its editor values; the blending itself
// belongs to the morpher's own work. One morpher per instance: make or find
// it through s_makeOrFind, remove it through s_remove (never delete one that
// is still attached).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
class TV_EXPORT uanMorpherInstance final : public PSSG::PAnimationTargetFinder
{
public:
    uanMorpherInstance(PSSG::PDatabase* database, const char* name) : PSSG::PAnimationTargetFinder(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Resolves no name yet: 19 (the morph weights are not bound by name
    // here).
    PSSG::PResult findTarget(PSSG::PAnimationNetworkInstance* instance, const char* name, uint32_t flags,
                             PSSG::PAnimationTarget* target) override;

    // ---- Per frame: the time, then the two update steps ------------------
    void setTime(float time) { m_time = time; }
    float getTime() const { return m_time; }
    // Each step may use the caller's scratch block (any thread, one task per
    // morpher at a time); neither writes anything yet.
    void updateWeights(void* scratch, size_t scratchSize);
    void updateBones(void* scratch, size_t scratchSize);

    // ---- Binding ---------------------------------------------------------
    // Remembers the instance it serves and the set it morphs (not owned).
    void bind(PSSG::PAnimationNetworkInstance* instance, PSSG::PObject* targetSet);
    PSSG::PAnimationNetworkInstance* getNetworkInstance() const { return m_instance; }
    PSSG::PObject* getMorphTargetSet() const { return m_targetSet; }

    // The morpher attached to instance, or a new one named "<set>_Morpher"
    // (made unique in the instance's database, transient, owned by the
    // instance) attached through the link resolver; either way bound to the
    // instance and to the morph target set attached as user data to the
    // animation set of the instance's terminal. Null when there is no such
    // set or the morpher cannot be made.
    static uanMorpherInstance* s_makeOrFind(PSSG::PAnimationNetworkInstance* instance);
    // Detaches the morpher attached to instance and deletes it; nothing when
    // none is attached.
    static void s_remove(PSSG::PAnimationNetworkInstance* instance);

    // Element "MORPHER" (parent "AnimationTargetFinderBase").
    static PSSG::PElement s_element;
    // Property table "Morpher".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes: when set, the debug
    // switches put the debug result and weights in place of the blended
    // ones.
    bool m_useDebugResult = false;
    bool m_useDebugWeights = false;
    float m_debugResult[4] = {};
    float m_weights = 0.0f;
    PSSG::PObject* m_bones = nullptr; // the bones the morpher drives; not owned

private:
    PSSG::PAnimationNetworkInstance* m_instance = nullptr; // not owned
    PSSG::PObject* m_targetSet = nullptr;                  // not owned
    float m_time = 0.0f;
};

} // namespace Tarvel
