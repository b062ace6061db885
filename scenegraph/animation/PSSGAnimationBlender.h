// PSSGAnimationBlender.h
// Blenders: data sources that mix any number of data-source inputs, each
// with a weight. The weighted blender averages its inputs per slot (the
// heaviest input is the base); the additive blender lays weighted inputs on
// top of its first input. Weights reach the evaluation only through the
// parameter block that prepare copies, so setWeight may run from the
// animation system's tasks between frames without a lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationDataSource.h"

#include <cstdint>

namespace PSSG
{

// Holds the inputs; abstract (no element factory).
class TV_EXPORT PAnimationBlenderController : public PAnimationDataSource
{
public:
    PAnimationBlenderController(PDatabase* database, const char* name);
    // Releases every input link and frees the array.
    ~PAnimationBlenderController() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // Input links in index order, then the data source's links.
    void removeAllUserData() override;
    // The data source's copy, then the same input count and inputs (mapped
    // through handler).
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    int32_t getInputCount() const override { return int32_t(m_inputCount); }
    // Null when unset or out of range.
    PObject* getInput(int32_t index) const override;
    // The checked link through the link resolver's handler; 20 for an
    // object that is not a data source.
    PResult setInput(int32_t index, PObject* object) override;
    // PANIM_INPUT_DATA_SOURCE below the input count, else 0.
    int32_t getInputType(int32_t index) const override;
    // "Anim Data Source " and the index: 3 out of range, 17 when size is
    // below the text with its terminator, 1 for a null buffer.
    PResult getInputName(int32_t index, char* buffer, uint32_t size) const override;

    // Resizes the inputs: the first min(old, new) keep their links, the
    // others are released, new ones are unset. 13 when the array cannot be
    // allocated (nothing changes).
    virtual PResult setInputCount(uint32_t count);
    // The checked input link: 3 for a bad index, 17 without animation set,
    // 19 for a source of another set.
    PResult setInputObject(uint32_t index, PAnimationDataSource* source, PLinkHandler& handler);
    PAnimationDataSource* getInputSource(uint32_t index) const;

    // "ANIMATIONBLENDERCONTROLLER": inputCount; "BLENDERINPUT": input.
    static PElement s_element;
    static int32_t s_inputCountIndex;
    static PElement s_inputElement;
    static int32_t s_inputIndex;

protected:
    // "inputCount" (required, bounded by what the file still holds), the
    // input array, the data-source base, then one BLENDERINPUT per input. 6
    // for a missing count or a wrong child element.
    PResult loadInputs(PParser& parser);
    PResult saveInputs(PParser& parser);

private:
    PAnimationDataSource** m_inputs = nullptr; // PMalloc'd, m_inputCount links
    uint32_t m_inputCount = 0;
};

// Weighted average of the inputs per slot.
class TV_EXPORT PAnimationWeightedBlenderController : public PAnimationBlenderController
{
public:
    // The largest weight at which activate still switches an input off:
    // inputs this light contribute nothing visible.
    static constexpr float c_activeWeight = 0.001f;

    PAnimationWeightedBlenderController(PDatabase* database, const char* name);
    // Frees the weights.
    ~PAnimationWeightedBlenderController() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // The blender's copy, then the weights.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Resizes the inputs and the weights (kept, new ones 0). 13 when either
    // array cannot be allocated (nothing changes).
    PResult setInputCount(uint32_t count) override;
    // 3 when index is not below the weight count.
    PResult setWeight(uint32_t index, float weight);
    // 0 out of range.
    float getWeight(uint32_t index) const;
    uint32_t getWeightCount() const { return m_weightCount; }

    // ((4 x inputs + 15) rounded down to 16) + 16.
    uint32_t getParameterBlockSize() const override;
    // Copies the weights after the 16-byte header.
    void prepare(PAnimationNetworkInstance* instance, void* parameterBlock, void* state) override;
    // Every set input is enabled exactly when its weight exceeds
    // c_activeWeight; newly enabled inputs are activated, newly disabled
    // ones deactivated.
    void activate() override;
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // Load and save of both blender types. False when the table is full.
    static bool registerSerialization();

    // "ANIMATIONWEIGHTEDBLENDERCONTROLLER"; "BLENDERWEIGHT": weight.
    static PElement s_element;
    static PElement s_weightElement;
    static int32_t s_weightIndex;

private:
    float* m_weights = nullptr; // PMalloc'd, m_weightCount
    uint32_t m_weightCount = 0;
};

// The first input with a non-zero weight, unweighted, with every later
// input added on top scaled by its weight.
class TV_EXPORT PAnimationAdditiveBlenderController : public PAnimationWeightedBlenderController
{
public:
    PAnimationAdditiveBlenderController(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    PAnimationEvaluateFunction getEvaluateFunction() const override;

    // "ANIMATIONADDITIVEBLENDERCONTROLLER", no attributes of its own.
    static PElement s_element;
};

// A weighted blender that switches between its inputs over the time of a
// time controller named by its "timeController" attribute. Only the type
// itself so far: it blends like its base.
class TV_EXPORT PAnimationSwitchBlenderController : public PAnimationWeightedBlenderController
{
public:
    PAnimationSwitchBlenderController(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // "ANIMATIONSWITCHBLENDERCONTROLLER" (parent
    // "ANIMATIONWEIGHTEDBLENDERCONTROLLER"): timeController (text).
    static PElement s_element;
    static int32_t s_timeControllerIndex;
};

// A weighted blender that moves its weight from one input to another over
// the time of a time controller named by its "timeController" attribute;
// the base of the engine's animation blenders. Only the type itself so far:
// it blends like its base.
class TV_EXPORT PAnimationTransitionController : public PAnimationWeightedBlenderController
{
public:
    PAnimationTransitionController(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // "ANIMATIONTRANSITIONCONTROLLER" (parent
    // "ANIMATIONWEIGHTEDBLENDERCONTROLLER"): timeController (text).
    static PElement s_element;
    static int32_t s_timeControllerIndex;
};

} // namespace PSSG
