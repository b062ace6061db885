// PSSGAnimationNetworkInstance.h
// A network instance binds one network of animation data sources to the
// objects it animates and evaluates it each frame: bind collects and orders
// the sources and sizes their buffers and state, evaluate runs every source
// once into a slot buffer carved from the caller's scratch memory and then
// writes the root's values into the targets (node transforms, cameras,
// lights). Rebind after the network's topology, target or animation set
// changes; a network that loops back on itself, nests too deep or gives a
// source more inputs than a plan entry holds is refused by bind.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationSlotBuffer.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PAnimationDataSource;
class PAnimationNetworkInstance;
class PAnimationSet;
struct PAnimationSlot;
class PAnimationTargetBlenderController;
class PElement;
class PLinkHandler;
class PNode;
class PParser;
class PTimeController;

// Inputs a plan entry records per source; bind refuses a source with more.
constexpr uint32_t c_animationNetworkMaxInputs = 32;
// Longest input chain bind follows from the root. Real networks are a few
// levels deep; the bound keeps a malformed file from exhausting the stack.
constexpr uint32_t c_animationNetworkMaxDepth = 256;
// Most source visits bind makes while walking a network. A source shared by
// several branches is walked once per path, so a deep lattice of shared
// sources could otherwise take exponential time.
constexpr uint32_t c_animationNetworkMaxVisits = 1u << 16;
// Buffer index of an input that is not a data source of the network (a time
// controller, an animation, an unset input): evaluation passes null for it.
constexpr uint32_t c_animationNetworkNoBuffer = 0xFFFFFFFFu;

// The object a node name of the animation set was bound to.
struct PAnimationTarget
{
    PObject* m_object; // not owned; null when the name was not found
    // Selects a morph weight or shader parameter of the target.
    int32_t m_subIndex;
};

// One data source of a bound network, in evaluation order.
struct PAnimationNetworkSource
{
    PAnimationDataSource* m_source; // not owned
    uint32_t m_inputCount;
    uint32_t m_inputBuffers[c_animationNetworkMaxInputs]; // c_animationNetworkNoBuffer for non-source inputs
    uint32_t m_outputBuffer;
    uint32_t m_stateOffset; // bytes into the state block
};

// The head of the evaluation plan, followed by m_entryCount entries.
struct PAnimationNetworkPlanHeader
{
    int32_t m_marker; // -1
    void* m_stateBlock;
    uint64_t m_stateSize;
    uint64_t m_reserved;
    uint32_t m_bufferSize; // slot count x 48
    uint32_t m_slotCount;
    uint32_t m_bufferCount;
    const PAnimationSlot* m_slotTable; // filled by prepareEvaluation
    uint32_t m_parameterBlockSize;     // filled by prepareEvaluation
    uint32_t m_entryCount;
};

struct PAnimationNetworkPlanEntry
{
    uint64_t m_reserved[2];
    uint32_t m_inputCount;
    uint32_t m_inputBuffers[c_animationNetworkMaxInputs];
    uint32_t m_outputBuffer;
    uint32_t m_reserved2[3];
    uint32_t m_stateOffset;
};

// The names an instance's targets were bound to when it was saved: pairs of
// (name in the animation set after its '#', name of the bound object).
// Nothing looks the table up; it is kept so that a saved clone names what
// it was bound to.
struct PAnimationRename
{
    const char* m_oldName; // into m_strings
    const char* m_newName; // into m_strings
};

struct PAnimationRenameTable
{
    char* m_strings; // consecutive zero-terminated pairs
    uint32_t m_stringsSize;
    PAnimationRename* m_pairs;
    uint32_t m_count;
};

// Frees a table whose record, strings and pairs are each PMalloc'd (as
// loading and saving make them); null is ignored.
TV_EXPORT void freeAnimationRenameTable(PAnimationRenameTable* table);

// User data attached to an instance that can resolve target names the
// instance itself cannot find.
class TV_EXPORT PAnimationTargetFinder : public PObject
{
public:
    PAnimationTargetFinder(PDatabase* database, const char* name);
    ~PAnimationTargetFinder() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Calls findTarget for each name, into consecutive records; 1 for null
    // arrays, else 0.
    virtual PResult findTargets(PAnimationNetworkInstance* instance, const char* const* names,
                                PAnimationTarget* targets, uint32_t count);
    // 0 when name was resolved into target.
    virtual PResult findTarget(PAnimationNetworkInstance* instance, const char* name, uint32_t flags,
                               PAnimationTarget* target) = 0;

    // "AnimationTargetFinderBase", abstract.
    static PElement s_element;
};

class TV_EXPORT PAnimationNetworkInstance : public PObject
{
public:
    PAnimationNetworkInstance(PDatabase* database, const char* name);
    // Releases the target link and frees the plan, state, renames and arrays.
    ~PAnimationNetworkInstance() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // Releases the target link, then the user data.
    void removeAllUserData() override;
    // Asks the target's animation set to rebuild (its error is returned),
    // then binds.
    PResult fixup() override;
    // The object base, then the copy's target linked through handler.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // ---- Instance operations -------------------------------------------
    // 17 when inactive, without target or animation set, or when the set
    // has no slots; else completes the plan for this frame and answers 0.
    virtual PResult prepareEvaluation();
    // Builds sources, buffers, state, targets and the plan. 0 with no plan
    // when there is no target or animation set. 13 out of memory, 5 when the
    // network loops back on itself or nests deeper than
    // c_animationNetworkMaxDepth, 3 when a source has more than
    // c_animationNetworkMaxInputs inputs; the instance keeps no plan then.
    virtual PResult bind();
    // Null here: an instance without root never writes targets.
    virtual PNode* getTargetRoot() const;
    // Whether evaluate may run the plan and write the targets: here, when
    // there is a root. Instances whose targets are not nodes say so.
    virtual bool hasTargetSpace() const;
    // Resolves targets whose object is still null through findTarget. 1
    // for null arrays, else 0.
    virtual PResult findTargets(const char* const* names, PAnimationTarget* targets, uint32_t count);
    // Asks each attached PAnimationTargetFinder in user-data order; 0 from
    // the first that resolves the name, 19 when none does.
    virtual PResult findTarget(const char* name, uint32_t flags, PAnimationTarget* target);
    // Called by event controllers for each fired event; empty here.
    virtual void onEvent(const void* event, float previousTime, float currentTime);

    // Runs the plan with the caller's scratch memory (any alignment; the
    // carve starts at its first 16-byte boundary). Call after
    // prepareEvaluation answered 0. Nothing without plan or target space; the
    // targets are left alone for the frame when the scratch cannot hold
    // every buffer. One worker at a time per instance.
    void evaluate(void* scratch, size_t scratchSize);
    // Writes buffer 0 into the targets (what the target blender applies).
    void applyTargets(PAnimationSlotValue* const* buffers);

    // Links the terminal of the network through handler (null: the link
    // resolver's); 0 or the handler's error.
    PResult setTarget(PAnimationTargetBlenderController* target, PLinkHandler* handler = nullptr);
    PAnimationTargetBlenderController* getTarget() const { return m_target; }
    // False when animationSet is the one bound already; otherwise gives it
    // to every source of the network (the target blender included) and
    // forgets the bound targets; true.
    bool setAnimationSet(PAnimationSet* animationSet);
    // 3 when index is not below the target count.
    PResult setTargetObject(uint32_t index, PObject* object);
    PResult setTargetSubIndex(uint32_t index, int32_t value);
    // Takes the table (freed with the instance); null clears.
    void setRenames(PAnimationRenameTable* table);
    const PAnimationRenameTable* getRenames() const { return m_renames; }

    // ---- State ---------------------------------------------------------
    uint32_t getSourceCount() const { return m_sourceCount; }
    const PAnimationNetworkSource* getSources() const { return m_sources; }
    uint32_t getTimeControllerCount() const { return m_timeControllerCount; }
    PTimeController* getTimeController(uint32_t index) const;
    uint32_t getTargetCount() const { return m_targetCount; }
    const PAnimationTarget* getTargets() const { return m_targets; }
    PAnimationSet* getBoundAnimationSet() const { return m_boundAnimationSet; }
    uint32_t getBufferCount() const { return m_bufferCount; }
    const PAnimationNetworkPlanHeader* getPlan() const { return m_plan; }
    const PAnimationNetworkPlanEntry* getPlanEntries() const;
    const void* getStateBlock() const { return m_stateBlock; }
    size_t getStateSize() const { return m_stateSize; }
    // The scratch bytes evaluate needs to write the targets this frame
    // (valid after prepareEvaluation); 0 without plan.
    size_t getScratchSize() const;

    bool getReleaseAfterUse() const { return m_releaseAfterUse != 0; }
    void setReleaseAfterUse(bool release) { m_releaseAfterUse = release ? 1 : 0; }
    bool isActive() const { return m_active != 0; }
    void setActive(bool active) { m_active = active ? 1 : 0; }

    // ---- Files ---------------------------------------------------------
    // "target" (a link request; 6 when missing), the object base, then an
    // optional ANIMCLONERENAME (6 when its counts are missing or do not
    // match its string buffer).
    PResult load(PParser& parser);
    // The same; the rename table is recomputed from the current binding
    // and written only when it has a pair.
    PResult save(PParser& parser);

    // Hands load and save of both instance types to the database reader and
    // writer. False when the table is full.
    static bool registerSerialization();
    // Announces the instance elements to a writer's schema.
    static void addSchemaElements(PParser& parser);

    // "ANIMATIONNETWORKINSTANCE" (no factory): "target".
    static PElement s_element;
    // "ANIMCLONERENAME": "stringBufferSize", "renameCount".
    static PElement s_renameElement;
    static int32_t s_targetIndex;
    static int32_t s_stringBufferSizeIndex;
    static int32_t s_renameCountIndex;

protected:
    // Frees the plan, state, buffer array, sources and time controllers.
    void freePlan();
    // Loads from "target" on; the simple hierarchy reads its root first.
    PResult loadInstance(PParser& parser);
    PResult saveInstance(PParser& parser);
    void releaseTargetLink();

    PAnimationSet* m_boundAnimationSet; // null forces a new target lookup
    PAnimationTarget* m_targets;        // PMalloc'd
    uint32_t m_targetCount;

private:
    PResult collectNetwork(PAnimationDataSource* root);
    PResult scheduleSources();
    PResult allocateState();
    PResult bindTargets(PAnimationSet* set);
    PResult buildPlan(PAnimationSet* set);
    // The rename table of the current binding, or null (no pair, no memory).
    PAnimationRenameTable* makeRenames() const;
    // Applies the node-centric positions [begin, end) of one target.
    void applyGroup(PObject* object, int32_t subIndex, const PAnimationSlot* slots, const PAnimationSlotValue* values,
                    uint32_t begin, uint32_t end);

    PTimeController** m_timeControllers; // PMalloc'd
    uint32_t m_timeControllerCount;
    PAnimationNetworkSource* m_sources; // PMalloc'd
    uint32_t m_sourceCount;
    PAnimationTargetBlenderController* m_target;
    PAnimationRenameTable* m_renames;
    void* m_stateBlock; // 128-byte aligned, PMalloc'd
    size_t m_stateSize;
    uint32_t m_bufferCount;
    PAnimationSlotValue** m_buffers; // m_inlineBuffer for a single buffer
    PAnimationSlotValue* m_inlineBuffer;
    uint8_t m_releaseAfterUse;
    uint8_t m_active;
    PAnimationNetworkPlanHeader* m_plan; // header and entries, PMalloc'd
};

// An instance whose targets are found by name below one root node.
class TV_EXPORT PAnimationNetworkInstanceSimpleHierarchy : public PAnimationNetworkInstance
{
public:
    // Answers every name lookup instead of the node search when given.
    // Owned by the animation system.
    class LookupTable
    {
    public:
        virtual ~LookupTable() = default;
        // The object name stands for, or null.
        virtual PObject* find(const char* name) const = 0;
    };

    PAnimationNetworkInstanceSimpleHierarchy(PDatabase* database, const char* name);
    // Releases the root link.
    ~PAnimationNetworkInstanceSimpleHierarchy() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    void removeAllUserData() override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    PNode* getTargetRoot() const override { return m_rootOfTarget; }
    // 21 without root, 1 for null arrays. With the lookup table each name
    // is looked up there; otherwise one walk below the root binds every
    // name (the first matching node in walk order wins); the rest goes to
    // the target finders.
    PResult findTargets(const char* const* names, PAnimationTarget* targets, uint32_t count) override;
    // The lookup table, else the node search, else the target finders.
    PResult findTarget(const char* name, uint32_t flags, PAnimationTarget* target) override;

    // Links root and (through the resolver's handler) the target, stores the
    // lookup table (not owned); with a root answers bind's result, without
    // one empties the targets and answers 0. A different root forgets the
    // bound targets.
    PResult setup(PAnimationTargetBlenderController* target, PNode* root, const LookupTable* lookupTable);
    // A different node forgets the bound targets, then the link is made.
    PResult setRootOfTarget(PNode* node);

    // "rootOfTarget" (6 when missing) then the instance.
    PResult load(PParser& parser);
    PResult save(PParser& parser);

    // "ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY" (no factory): "rootOfTarget".
    static PElement s_element;
    static int32_t s_rootOfTargetIndex;

private:
    void releaseRootLink();

    PNode* m_rootOfTarget;
    const LookupTable* m_lookupTable;
};

// ---- Name searches used by instances, models and sound -----------------

// The first node of the depth-first pre-order walk of root's subtree whose
// whole name equals name's part before its first '#'. Null for a null
// argument, a name starting with '#' or no match.
TV_EXPORT PNode* findNodeByName(PNode* root, const char* name);
// Clears nodes[0..count) and fills them in one walk below root: every name
// (names starting with '#' skipped) receives the first node in walk order
// whose name equals its key; equal names receive the same node. 1 for null
// arrays with a count, 13 out of memory.
TV_EXPORT PResult findNodesByNames(PNode* root, const char* const* names, PNode** nodes, uint32_t count);

// Rewrites node's local matrix from the animated values of one node: with
// rotation and/or scale (flags of PAnimationKeyDataTypeFlags) the three
// axis rows become the rotated axes scaled per axis (their fourth floats
// kept); with translation the first three floats of row 3 become it. With
// PANIMKEY_TARGET_PI the rotation is first replaced by whichever of it and
// its half turns about x, y and z lies nearest the node's current rotation.
TV_EXPORT void applyNodeTransform(PNode& node, uint32_t flags, const float rotation[4], const float scale[4],
                                  const float translation[4]);

} // namespace PSSG
