// PSSGAnimationController.h
// The data sources that produce or reshape slot values without blending:
// the animation controller samples one animation at its time controller's
// time; the noise controller perturbs or replaces its input with smooth
// noise; the event controller fires the events of an event list that the
// time passed since the last frame (each event once); the slot filter drops
// chosen slots; the pass-through copies its input; the target blender is
// the network's terminal, whose apply writes the result into the targets.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationDataSource.h"

#include <cstdint>

namespace PSSG
{
class PAnimationEventList;
struct PAnimationSetBinding;

// Samples an animation through its binding to this controller's set. The
// controller listens to its animation: when the animation's database goes
// away the controller drops it.
class TV_EXPORT PAnimationController : public PAnimationDataSource, public PAnimationListener
{
public:
    // What evaluation does with the animated channels.
    enum Mode : int32_t
    {
        MODE_SAMPLE = 0,    // sample at the time
        MODE_FIRST_KEY = 1, // hold every animated channel at its first key
        MODE_RELATIVE = 2,  // sample relative to the first key (additive)
    };

    PAnimationController(PDatabase* database, const char* name);
    // Leaves the animation's listeners and releases the links.
    ~PAnimationController() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // setAnimation(null), the time controller, then the data source's links.
    void removeAllUserData() override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    // Joins the loaded animation's listeners and binds it.
    PResult fixup() override;

    // Input 0 "Time Controller", input 1 "Animation".
    int32_t getInputCount() const override { return 2; }
    PObject* getInput(int32_t index) const override;
    // 3 out of range, 20 for an object of the wrong type.
    PResult setInput(int32_t index, PObject* object) override;
    int32_t getInputType(int32_t index) const override;
    // 1 for a null buffer, 3 out of range, 17 when size is too small.
    PResult getInputName(int32_t index, char* buffer, uint32_t size) const override;

    // 4 bytes per slot: the last key found for the slot's channel.
    uint32_t getStateSize() const override;
    uint32_t getParameterBlockSize() const override;
    uint32_t getExtraSize() const override;
    // Records the mode, the time and the binding (null when there is none,
    // so that evaluation produces nothing); nothing without parameter block.
    void prepare(PAnimationNetworkInstance* instance, void* parameterBlock, void* state) override;
    PAnimationEvaluateFunction getEvaluateFunction() const override;
    // Links the set, then rebinds.
    PResult setAnimationSet(PAnimationSet* animationSet, PLinkHandler& handler) override;

    // Leaves the old animation's listeners, joins the new one's and links
    // it through the resolver's handler. Nothing when it is the current one.
    PResult setAnimation(PAnimation* animation);
    // setAnimation, then binding = the animation's binding for the set.
    PResult setAnimationAndRebind(PAnimation* animation, PLinkHandler& handler);
    PResult setTimeController(PTimeController* timeController, PLinkHandler& handler);
    PAnimation* getAnimation() const { return m_animation; }
    PTimeController* getTimeController() const { return m_timeController; }
    int32_t getMode() const { return m_mode; }
    void setMode(int32_t mode) { m_mode = mode; }
    // The binding in use; null when there is none.
    const PAnimationSetBinding* getBinding() const { return m_binding; }
    // Recomputes the binding from the animation and the set.
    void rebind();
    // Before animationDatabase goes away: every controller of database
    // whose animation belongs to it plays its set's default animation
    // instead (nothing for a controller without a set). Under database's
    // write lock.
    static void detachFromAnimationDatabase(PDatabase* database, const PDatabase* animationDatabase);

    // Listener: empty.
    void animationFixedUp(PAnimationBase* animation) override;
    // Drops animation's link and the binding when it is the current one,
    // leaving the listener list to the animation, which is walking it.
    void animationGoingAway(PAnimationBase* animation) override;
    // setAnimation(null) when animation is the current one.
    void onAnimationRemoved(PAnimationBase* animation);

    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // "ANIMATIONCONTROLLER": animation, timeController.
    static PElement s_element;
    static int32_t s_animationIndex;
    static int32_t s_timeControllerIndex;

private:
    PAnimation* m_animation = nullptr;           // link; also listened to
    PTimeController* m_timeController = nullptr; // link
    int32_t m_mode = MODE_SAMPLE;
    const PAnimationSetBinding* m_binding = nullptr; // owned by the animation's binding cache
};

// Noise on the input's slots, driven by a time controller.
class TV_EXPORT PAnimationControllerPerlinNoise : public PAnimationDataSource
{
public:
    PAnimationControllerPerlinNoise(PDatabase* database, const char* name);
    ~PAnimationControllerPerlinNoise() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    void removeAllUserData() override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Input 0 "Anim Data Source", input 1 "Time controller".
    int32_t getInputCount() const override { return 2; }
    PObject* getInput(int32_t index) const override;
    PResult setInput(int32_t index, PObject* object) override;
    int32_t getInputType(int32_t index) const override;
    PResult getInputName(int32_t index, char* buffer, uint32_t size) const override;

    uint32_t getParameterBlockSize() const override { return 32; }
    void prepare(PAnimationNetworkInstance* instance, void* parameterBlock, void* state) override;
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    PResult setDataSource(PAnimationDataSource* source, PLinkHandler& handler);
    PResult setTimeController(PTimeController* timeController, PLinkHandler& handler);

    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // "ANIMATIONCONTROLLERPERLINNOISE": animDataSource, timeController.
    static PElement s_element;
    static int32_t s_dataSourceIndex;
    static int32_t s_timeControllerIndex;

private:
    PAnimationDataSource* m_dataSource = nullptr;
    PTimeController* m_timeController = nullptr;
};

// What an event controller keeps per network instance (16 bytes, zero when
// the instance binds).
struct PAnimationEventControllerState
{
    PAnimationNetworkInstance* m_instance; // null until the first frame ran
    float m_previousTime;
    float m_currentTime;
};
static_assert(sizeof(PAnimationEventControllerState) == 16, "event controller state is 16 bytes");

// Fires events; produces no values.
class TV_EXPORT PAnimationEventController : public PAnimationDataSource
{
public:
    PAnimationEventController(PDatabase* database, const char* name);
    ~PAnimationEventController() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    void removeAllUserData() override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Input 0 "Time Controller".
    int32_t getInputCount() const override { return 1; }
    PObject* getInput(int32_t index) const override;
    PResult setInput(int32_t index, PObject* object) override;
    int32_t getInputType(int32_t index) const override;
    PResult getInputName(int32_t index, char* buffer, uint32_t size) const override;

    uint32_t getStateSize() const override { return sizeof(PAnimationEventControllerState); }
    // Fires, through the instance's onEvent (with a PAnimationEvent), every event the time passed
    // over since the previous frame: those in (previous, current], on the
    // first frame [0, current], and after a wrap (current < previous) those
    // after previous and then those up to current.
    void prepare(PAnimationNetworkInstance* instance, void* parameterBlock, void* state) override;
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    PResult setTimeController(PTimeController* timeController, PLinkHandler& handler);
    PResult setEventList(PAnimationEventList* eventList, PLinkHandler& handler);
    PAnimationEventList* getEventList() const { return m_eventList; }

    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // "ANIMATIONEVENTCONTROLLER": animationEventlist, timeController.
    static PElement s_element;
    static int32_t s_eventListIndex;
    static int32_t s_timeControllerIndex;

private:
    PAnimationEventList* m_eventList = nullptr;
    PTimeController* m_timeController = nullptr;
};

// Passes the input on without the filtered slots.
class TV_EXPORT PAnimationSlotFilter : public PAnimationDataSource
{
public:
    PAnimationSlotFilter(PDatabase* database, const char* name);
    // Releases the input and frees the slot and pending arrays.
    ~PAnimationSlotFilter() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    void removeAllUserData() override;
    // Resolves the blocks read before the set was linked: asks the set to
    // rebuild (its error returned), then adds their slots.
    PResult fixup() override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    int32_t getInputCount() const override { return 1; }
    PObject* getInput(int32_t index) const override;
    PResult setInput(int32_t index, PObject* object) override;
    int32_t getInputType(int32_t index) const override;
    PResult getInputName(int32_t index, char* buffer, uint32_t size) const override;

    uint32_t getParameterBlockSize() const override;
    void prepare(PAnimationNetworkInstance* instance, void* parameterBlock, void* state) override;
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    PResult setDataSource(PAnimationDataSource* source, PLinkHandler& handler);

    // The slot of (key type, node) in the set: 19 when there is none (or no
    // set), 13 when the list cannot grow. A slot already listed is kept once.
    PResult addFilteredSlot(const PAnimationKeyDataType* keyType, uint32_t nodeIndex);
    // 19 when that slot is not listed.
    PResult removeFilteredSlot(const PAnimationKeyDataType* keyType, uint32_t nodeIndex);
    // By slot number: 13 when the list cannot grow.
    PResult addFilteredSlotIndex(uint32_t slot);
    bool isSlotFiltered(uint32_t slot) const;
    uint32_t getFilteredSlotCount() const { return m_filteredCount; }

    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // "ANIMATIONSLOTFILTER": animDataSource, blockCount;
    // "ANIMATIONSLOTFILTERBLOCK": blockNodeName, blockKeyType.
    static PElement s_element;
    static int32_t s_dataSourceIndex;
    static int32_t s_blockCountIndex;
    static PElement s_blockElement;
    static int32_t s_blockNodeNameIndex;
    static int32_t s_blockKeyTypeIndex;

private:
    struct PendingBlock
    {
        const PAnimationKeyDataType* m_keyType;
        char* m_nodeName; // string heap
    };
    void freePending();
    // Adds the slot of a block whose node the set knows; unknown nodes are
    // skipped (0).
    PResult addBlock(const PAnimationKeyDataType* keyType, const char* nodeName);

    PAnimationDataSource* m_dataSource = nullptr;
    uint32_t* m_filtered = nullptr; // PMalloc'd, ascending, distinct
    uint32_t m_filteredCount = 0;
    PendingBlock* m_pending = nullptr; // PMalloc'd, between load and fix-up
    uint32_t m_pendingCount = 0;
};

// Copies its input unchanged.
class TV_EXPORT PAnimationSpuTargetBlenderController : public PAnimationDataSource
{
public:
    PAnimationSpuTargetBlenderController(PDatabase* database, const char* name);
    ~PAnimationSpuTargetBlenderController() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    void removeAllUserData() override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    int32_t getInputCount() const override { return 1; }
    PObject* getInput(int32_t index) const override;
    PResult setInput(int32_t index, PObject* object) override;
    int32_t getInputType(int32_t index) const override;
    PResult getInputName(int32_t index, char* buffer, uint32_t size) const override;

    uint32_t getParameterBlockSize() const override;
    // One null pointer per slot and a terminating null: the evaluation
    // does not read them.
    void prepare(PAnimationNetworkInstance* instance, void* parameterBlock, void* state) override;
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    PResult setDataSource(PAnimationDataSource* source, PLinkHandler& handler);

    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // "ANIMATIONSPUTARGETBLENDERCONTROLLER": dataSource.
    static PElement s_element;
    static int32_t s_dataSourceIndex;

private:
    PAnimationDataSource* m_dataSource = nullptr;
};

// The terminal of a network: its input is the network's root, its set names
// the targets. It is never evaluated; the network instance calls apply with
// the final buffers.
class TV_EXPORT PAnimationTargetBlenderController : public PAnimationDataSource
{
public:
    PAnimationTargetBlenderController(PDatabase* database, const char* name);
    ~PAnimationTargetBlenderController() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    void removeAllUserData() override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // No outputs: 0, null, kind 0, and 3 for every output name.
    int32_t getOutputCount() const override { return 0; }
    PObject* getOutput(int32_t index) const override;
    int32_t getOutputType() const override { return 0; }
    PResult getOutputName(int32_t index, char* buffer, uint32_t size) const override;
    int32_t getInputCount() const override { return 1; }
    PObject* getInput(int32_t index) const override;
    PResult setInput(int32_t index, PObject* object) override;
    int32_t getInputType(int32_t index) const override;
    PResult getInputName(int32_t index, char* buffer, uint32_t size) const override;
    // Null: never evaluated as a network entry.
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    // Writes the values of buffers[0] into the instance's targets: 1 for a
    // null instance or buffer array.
    virtual PResult apply(PAnimationNetworkInstance* instance, PAnimationSlotValue* const* buffers);

    PResult setDataSource(PAnimationDataSource* source, PLinkHandler& handler);
    PAnimationDataSource* getDataSource() const { return m_dataSource; }

    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // Load and save of the controller, noise, event controller, slot
    // filter, pass-through and target blender. False when the table is full.
    static bool registerSerialization();

    // "ANIMATIONTARGETBLENDERCONTROLLER": dataSource.
    static PElement s_element;
    static int32_t s_dataSourceIndex;

private:
    PAnimationDataSource* m_dataSource = nullptr;
};

namespace PAnimationSlotKernels
{
// The animation controller's evaluation function (see PAnimationController).
TV_EXPORT int32_t evaluateAnimationController(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                                              uint32_t inputCount, void* parameterBlock, void* state,
                                              const PAnimationSlotTableRef* table, PAnimationDataSource* source,
                                              PAnimationNetworkInstance* instance);
} // namespace PAnimationSlotKernels

} // namespace PSSG
