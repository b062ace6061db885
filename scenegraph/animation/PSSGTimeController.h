// PSSGTimeController.h
// Time controllers: the nodes from which animations read their time. The
// plain controller answers the scene graph's global time; the interval and
// scale-offset controllers transform the time of a parent controller. A
// controller can never become its own ancestor: linking a parent that would
// close a cycle is refused, and a cycle that a file builds is broken when
// the database is fixed up.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PParser;
class PTimeController;

// Walks a controller and its parents (see PTimeController::visit).
class PTimeControllerVisitor
{
public:
    virtual ~PTimeControllerVisitor() = default;
    // False stops the walk before anything is visited.
    virtual bool accept(PTimeController* controller, void* arguments) = 0;
    virtual void visit(PTimeController* controller, void* arguments) = 0;
};

// The animation-hierarchy operations are declared here, on the controller,
// because the hierarchy-node base of the animation system is not part of
// this library yet; the element type still derives from
// "ANIMATIONHIERARCHYNODE" (see registerSerialization).
class TV_EXPORT PTimeController : public PObject
{
public:
    // Longest parent chain that evaluation and visits follow. Real chains
    // are a handful of controllers; the bound keeps a chain that loops
    // (before fix-up breaks it) from running forever.
    static constexpr int32_t c_maxParentChain = 256;
    // Sizes (terminator included) of the input and output names.
    static constexpr uint32_t c_inputNameSize = 23; // "Parent Time Controller"
    static constexpr uint32_t c_outputNameSize = 5; // "Time"

    PTimeController(PDatabase* database, const char* name);
    ~PTimeController() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- Animation-hierarchy operations ------------------------------------
    virtual int32_t getInputCount() const;
    // Null for an index without input.
    virtual PObject* getInput(int32_t index) const;
    // Links input index to target: 3 for an index without input, 20 for a
    // target that is not a time controller, 5 when it would close a cycle.
    virtual PResult setInput(int32_t index, PObject* target);
    virtual bool hasInput(int32_t index) const;
    // Copies the input's name with its terminator: 1 for a null buffer, 3
    // for an index without input, 17 when size is too small.
    virtual PResult getInputName(int32_t index, char* buffer, uint32_t size) const;
    virtual int32_t getOutputCount() const;
    // "Time" for index 0: 1 for a null buffer, 3 for another index, 17 when
    // size is below 5.
    virtual PResult getOutputName(int32_t index, char* buffer, uint32_t size) const;
    // Asks visitor to accept this controller and each parent; when all
    // accept, visits them from the topmost parent down to this one and
    // answers true, else visits nothing and answers false.
    virtual bool visit(PTimeControllerVisitor& visitor, void* arguments);
    // This controller's time: its parents' transforms applied, from the
    // topmost one (which starts from the global time) down.
    virtual float evaluateTime() const;

    // ---- Parent and transform ---------------------------------------------
    // The controller whose time this one transforms; null for the plain one.
    virtual PTimeController* getParentController() const;
    // This controller's transform of its parent's time; the plain
    // controller ignores it and answers the global time.
    virtual float applyTime(float parentTime) const;
    // True when linking candidate as this controller's parent would make
    // this controller its own ancestor.
    bool wouldCloseCycle(const PTimeController* candidate) const;

    // Runs after linking: a parent chain that loops back here (as a file
    // can describe) is cut at this controller: 22, with the error recorded.
    PResult fixup() override;

    // ---- Global time (process-wide; the frame's thread) --------------------
    // Adds seconds: 3 for a negative step (nothing changes), else 0.
    static PResult advanceGlobalTime(float seconds);
    static float getGlobalTime();
    // Back to 0, for a new session (and tests).
    static void resetGlobalTime();

    // Hands load and save of the three controller types to the database
    // reader and writer, and derives the plain type from the catalogue's
    // "ANIMATIONHIERARCHYNODE" record. Call after the catalogue is
    // registered and before the primes are made; false when the table is
    // full.
    static bool registerSerialization();

    // "TIMECONTROLLER", no attributes.
    static PElement s_element;
};

// The part shared by the controllers that transform a parent's time: the
// one input "Parent Time Controller" and its link. Has no element type of
// its own.
class TV_EXPORT PParentTimeController : public PTimeController
{
public:
    PParentTimeController(PDatabase* database, const char* name);
    // Releases the parent link.
    ~PParentTimeController() override;

    int32_t getInputCount() const override;
    PObject* getInput(int32_t index) const override;
    PResult setInput(int32_t index, PObject* target) override;
    bool hasInput(int32_t index) const override;
    PResult getInputName(int32_t index, char* buffer, uint32_t size) const override;
    PTimeController* getParentController() const override { return m_parent; }
    void removeAllUserData() override;
    // The object clone, then the parent linked to the clone of this one's
    // parent through handler.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // The handler's answer; 5 when parent would close a cycle.
    PResult setParent(PTimeController* parent, PLinkHandler& handler);

protected:
    // Load: reads the parent link and the two floats (all three required:
    // 6 when one is missing), hands the link to the parser, then the object
    // base. Save writes them in the same order.
    PResult loadWithFloats(PParser& parser, int32_t parentIndex, int32_t firstIndex, float& first, int32_t secondIndex,
                           float& second);
    PResult saveWithFloats(PParser& parser, int32_t parentIndex, int32_t firstIndex, float first, int32_t secondIndex,
                           float second);

private:
    PTimeController* m_parent; // linked; null when unset
};

// Wraps the parent's time into [base, base + range) (or down from base for
// a negative range).
class TV_EXPORT PTimeIntervalController : public PParentTimeController
{
public:
    PTimeIntervalController(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // 0 for a range of exactly 0; else base + sign(range) * (the parent time
    // minus the start time, wrapped into [0, |range|)).
    float applyTime(float parentTime) const override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    float getStartTime() const { return m_startTime; }
    void setStartTime(float time) { m_startTime = time; }
    float getLocalBase() const { return m_localBase; }
    void setLocalBase(float base) { m_localBase = base; }
    float getLocalRange() const { return m_localRange; }
    void setLocalRange(float range) { m_localRange = range; }

    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // "TIMEINTERVALCONTROLLER": parent (link), localBase, localRange.
    static PElement s_element;
    static int32_t s_parentIndex;
    static int32_t s_localBaseIndex;
    static int32_t s_localRangeIndex;

private:
    float m_startTime; // cloned, never stored in files
    float m_localBase;
    float m_localRange;
};

// Scales and offsets the parent's time.
class TV_EXPORT PTimeScaleOffsetController : public PParentTimeController
{
public:
    PTimeScaleOffsetController(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // parentTime * scale + offset.
    float applyTime(float parentTime) const override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    float getScale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    float getOffset() const { return m_offset; }
    void setOffset(float offset) { m_offset = offset; }

    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // "TIMESCALEOFFSETCONTROLLER": parent (link), scale, offset.
    static PElement s_element;
    static int32_t s_parentIndex;
    static int32_t s_scaleIndex;
    static int32_t s_offsetIndex;

private:
    float m_scale;
    float m_offset;
};

} // namespace PSSG
