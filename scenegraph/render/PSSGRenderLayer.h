// PSSGRenderLayer.h
// Render layers: named bits that render instances and shader groups carry
// in a 64-bit layer mask, by which the renderer chooses what to draw. Files
// store a mask as a list of LAYER child elements naming the layers; a name
// met for the first time makes a new layer with the next free bit. Bits are
// handed out once per process and never reused, so at most 64 layers can
// exist: the 65th is refused, never given a zero or shared bit.
// (The layers of a database, PDatabaseLayer, are another thing: see
// PSSGLayer.h.)
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGNamedSemantic.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PLayer;
class PParser;

// The registered layer named exactly name; otherwise, with create, a new
// layer with the next bit, registered. Null for a null name, for an unknown
// name without create, and when no layer can be made: all 64 bits are taken
// (reported through PError) or memory ran out.
TV_EXPORT PLayer* findOrCreateLayer(const char* name, bool create);

// Gives layer a string-heap copy of name and lists it: 0; 1 for a null
// layer or name; 5 when a layer of that name is registered (nothing
// changes); 13 when the name cannot be copied.
TV_EXPORT PResult registerLayer(PLayer* layer, const char* name);

// Reads the LAYER elements the parser stands on into mask (OR of their
// bits), leaving the parser on the first other element: 0; 6 for a LAYER
// without a text `name` or whose layer cannot be made; 5 when a layer is
// named twice; the parser's read error when the file ends inside the list.
// On failure mask keeps the bits added so far.
TV_EXPORT PResult loadLayerMask(uint64_t& mask, PParser& parser);

// Writes one empty LAYER element with its `name` for each registered layer
// whose bit is in mask, in registry order (newest first): 0 or the first
// failing write's code. A zero mask writes nothing.
TV_EXPORT PResult saveLayerMask(uint64_t mask, PParser& parser);

// Unlists every layer made at run time and frees its name and record; the
// layers that stay are relisted in reverse order. Their bits are not given
// out again. For termination, when no other thread uses layers.
TV_EXPORT void removeRunTimeLayers();

// One registered layer. The registry (PNamedSemantic<PLayer>, newest first)
// and the bit counter are process-wide and guarded by one lock inside the
// layer functions, so databases may load layers on several threads.
class PLayer : public PNamedSemantic<PLayer>
{
public:
    // The most layers one process can make: one per bit of a mask.
    static constexpr int32_t c_maxLayerCount = 64;

    // A layer of the program's own with a fixed mask, named and listed by
    // registerLayer.
    explicit PLayer(uint64_t mask = 0, bool madeAtRunTime = false) : m_mask(mask), m_madeAtRunTime(madeAtRunTime) {}

    // Exactly one bit for layers made by findOrCreateLayer.
    uint64_t getMask() const { return m_mask; }
    // True for layers that findOrCreateLayer made (their record and name
    // are freed by removeRunTimeLayers).
    bool isMadeAtRunTime() const { return m_madeAtRunTime; }

private:
    friend PResult registerLayer(PLayer* layer, const char* name);
    friend PLayer* findOrCreateLayer(const char* name, bool create);
    friend void removeRunTimeLayers();

    // The two functions above with the layer lock held.
    static PResult registerLocked(PLayer* layer, const char* name);
    static PLayer* createLocked(const char* name);

    uint64_t m_mask;
    bool m_madeAtRunTime;
};

} // namespace PSSG
