// PSSGAnimationDataSource.h
// Animation data sources: the nodes of an animation network that produce,
// each frame, one value per slot of an animation set (controllers, noise,
// filters, blenders; see PSSGAnimationController.h and
// PSSGAnimationBlender.h). Every data-source input must belong to the same
// animation set as the source that links it: linking refuses other sets
// (19) and sources without a set (17), so a network never mixes slot
// layouts.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationHierarchyNode.h"
#include "scenegraph/animation/PSSGAnimationSlotBuffer.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PAnimationNetworkInstance;
class PAnimationSet;
class PElement;
class PLinkHandler;
class PLinkProxyBase;
class PParser;
class PTimeController;

// Input kinds a data source reports for its inputs.
enum PAnimationInputType : int32_t
{
    PANIM_INPUT_NONE = 0,
    PANIM_INPUT_TIME_CONTROLLER = 1,
    PANIM_INPUT_ANIMATION = 2,
    PANIM_INPUT_DATA_SOURCE = 3,
};

class TV_EXPORT PAnimationDataSource : public PAnimationHierarchyNode
{
public:
    // "Slot Array" with its terminator.
    static constexpr uint32_t c_outputNameSize = 11;
    // Most data-source inputs a file may declare: network instances keep up
    // to 32 input buffers per source, and a corrupt count must not size
    // arrays.
    static constexpr uint32_t c_maxInputs = 32;

    PAnimationDataSource(PDatabase* database, const char* name);
    // Releases the animation-set link.
    ~PAnimationDataSource() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // Releases the user data, then the animation-set link (derived classes
    // release their own links first).
    void removeAllUserData() override;
    // The object clone, then the copy's animation set through handler.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // ---- Hierarchy-node answers ---------------------------------------------
    // PANIM_INPUT_DATA_SOURCE's output kind: 3 (a slot array).
    int32_t getOutputType() const override;
    // "Slot Array": 3 for an index other than 0, 17 when size is 10 or less,
    // 1 for a null buffer.
    PResult getOutputName(int32_t index, char* buffer, uint32_t size) const override;

    // ---- Network interface ---------------------------------------------------
    // Bytes of persistent per-instance state; 0 here.
    virtual uint32_t getStateSize() const;
    // Bytes of the per-frame parameter block; 0 here.
    virtual uint32_t getParameterBlockSize() const;
    virtual uint32_t getExtraSize() const;
    // Fills parameterBlock (null: the caller had no room; nothing to fill)
    // before the evaluation function runs. Runs on animation workers.
    virtual void prepare(PAnimationNetworkInstance* instance, void* parameterBlock, void* state);
    virtual void activate();
    virtual void deactivate();
    // Null when the source computes nothing itself.
    virtual PAnimationEvaluateFunction getEvaluateFunction() const;
    // Links the set through handler (its result: 20 for a non-set).
    virtual PResult setAnimationSet(PAnimationSet* animationSet, PLinkHandler& handler);

    PAnimationSet* getAnimationSet() const { return m_animationSet; }
    // Slot count of the animation set; 0 without one.
    uint32_t getSlotCount() const;
    // A disabled source is skipped by evaluation: its output stays zero.
    bool isEnabled() const { return m_enabled != 0; }
    void setEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }

    // The checked link of a data-source input: 17 when this source has no
    // animation set, 19 when source belongs to another one; null clears.
    // Otherwise the handler's result.
    PResult linkDataSource(PLinkProxyBase& proxy, PAnimationDataSource* source, PLinkHandler& handler);

    // "ANIMATIONDATASOURCE", abstract: animationSet.
    static PElement s_element;
    static int32_t s_animationSetIndex;

protected:
    // Requests the "animationSet" link (required: 6 when missing), then the
    // object base. What each class's load calls after its own attributes.
    PResult loadBase(PParser& parser);
    // Writes "animationSet" and the object base.
    PResult saveBase(PParser& parser);
    // Releases the link of proxy (a member of this source).
    void releaseLink(PLinkProxyBase& proxy);

private:
    uint8_t m_enabled = 1;
    PAnimationSet* m_animationSet = nullptr; // link
};

// ---- Helpers shared by the data-source classes -----------------------------
namespace PAnimationDataSourceUtil
{
// Copies text (length excluding the terminator) into buffer: 17 when size
// is not larger than length, 1 for a null buffer.
TV_EXPORT PResult copyName(const char* text, uint32_t length, char* buffer, uint32_t size);
// The header word of every parameter block: the payload offset.
TV_EXPORT void writePayloadOffset(void* parameterBlock, uint64_t offset);
// The time controller's time; 0 without one.
TV_EXPORT float timeOf(const PTimeController* controller);
} // namespace PAnimationDataSourceUtil

} // namespace PSSG
