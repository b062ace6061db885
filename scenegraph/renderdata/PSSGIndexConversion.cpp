// PSSGIndexConversion.cpp
// The index-list rewrites of PRenderIndexSource and PRenderDataSource:
// primitive conversion (a table of walks over the source indices, each
// feeding a visitor twice: once to count, once to collect into an array of
// exactly that size), stripification through the NvTriStrip stand-in, and
// the vertex-cache tools.
#include "platform/nvtristrip/pntNvTriStrip.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGVertexCacheOptimiser.h"

#include <cstring>

namespace PSSG
{
namespace
{
// The restart value the stripifier separates strips with.
constexpr uint32_t s_restartIndex = 0xFFFFFFFFu;
// Whether strips are made with primitive restart. Nothing turns it on: strips
// are always stitched with degenerate triangles.
constexpr bool s_stripRestartEnabled = false;
// The vertex cache the stripifier tunes for, and the one the optimiser
// simulates.
constexpr unsigned int c_stripCacheSize = 24;
constexpr uint32_t c_optimiserCacheSize = 32;
// Every change to the indices: create and upload again.
constexpr uint32_t c_changed = PRenderDeviceBound::c_dirtyCreateAndUpload;

// A null format becomes PDATATYPE_NONE, so the switches below take their default branch: reads
// give 0, writes do nothing and the mask is the full 32 bits.
uint32_t formatCode(const PDataTypeInfo* format)
{
    return format != nullptr ? uint32_t(format->m_code) : uint32_t(PDATATYPE_NONE);
}

// The all-ones value of the format's width: a 32-bit value narrowed to it.
uint32_t widthMask(const PDataTypeInfo* format)
{
    switch (formatCode(format))
    {
    case PDATATYPE_USHORT:
        return 0xFFFFu;
    case PDATATYPE_UCHAR:
        return 0xFFu;
    default:
        return 0xFFFFFFFFu;
    }
}

// position counts indices, not bytes, and is not checked here; callers keep it below the count.
// Narrow values are zero-extended, so a 16-bit 0xFFFF reads as 0x0000FFFF and has to be compared
// with a value masked by widthMask.
uint32_t readAt(const void* data, uint32_t code, uint32_t position)
{
    switch (code)
    {
    case PDATATYPE_UINT:
        return static_cast<const uint32_t*>(data)[position];
    case PDATATYPE_USHORT:
        return static_cast<const uint16_t*>(data)[position];
    case PDATATYPE_UCHAR:
        return static_cast<const uint8_t*>(data)[position];
    default:
        return 0;
    }
}

// Keeps the low bits of value without a check, so 70000 would land in a 16-bit list as 4464. The
// conversions below therefore compare their indices with widthMask before they store them.
void writeAt(void* data, uint32_t code, uint32_t position, uint32_t value)
{
    switch (code)
    {
    case PDATATYPE_UINT:
        static_cast<uint32_t*>(data)[position] = value;
        break;
    case PDATATYPE_USHORT:
        static_cast<uint16_t*>(data)[position] = uint16_t(value);
        break;
    case PDATATYPE_UCHAR:
        static_cast<uint8_t*>(data)[position] = uint8_t(value);
        break;
    default:
        break;
    }
}

// Receives the indices a walk pushes. Carries the restart flag and value of
// the source it reads (the value narrowed to the source's width), which the
// emitters test.
class PIndexVisitor
{
public:
    PIndexVisitor(bool restart, uint32_t restartValue) : m_restart(restart), m_restartValue(restartValue) {}
    virtual ~PIndexVisitor() = default;
    virtual void push(uint32_t index) = 0;

    // With restart off this is false for every index, so 0xFFFF in a 16-bit list is then an
    // ordinary vertex.
    bool isRestart(uint32_t index) const { return m_restart && index == m_restartValue; }
    bool restartOn() const { return m_restart; }

    // Each emitter answers true, pushing nothing, when one of its indices is
    // the restart value while restart is on.
    bool line(uint32_t a, uint32_t b)
    {
        if (isRestart(a) || isRestart(b))
            return true;
        if (a != b)
        {
            push(a);
            push(b);
        }
        return false;
    }
    bool triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        if (isRestart(a) || isRestart(b) || isRestart(c))
            return true;
        // Equal corners enclose no area, so the joining triangles of stitched strips are dropped
        // here. The answer is still false: triangle(4, 4, 5) pushes nothing but is no restart, and
        // the strip walk depends on that to keep its winding.
        if (a != b && b != c && c != a)
        {
            push(a);
            push(b);
            push(c);
        }
        return false;
    }
    // Repeated corners are not tested, unlike in triangle: quad(1, 1, 2, 3) is pushed whole, as a
    // quad with two equal corners can still cover a triangle.
    bool quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        if (isRestart(a) || isRestart(b) || isRestart(c) || isRestart(d))
            return true;
        push(a);
        push(b);
        push(c);
        push(d);
        return false;
    }
    bool triangleOutline(uint32_t a, uint32_t b, uint32_t c)
    {
        if (isRestart(a) || isRestart(b) || isRestart(c))
            return true;
        if (a != b && b != c && c != a)
        {
            // The corners are known to differ and to be no markers by now, so each call pushes its
            // two indices, six in all, and the answers can be dropped.
            line(a, b);
            line(b, c);
            line(c, a);
        }
        return false;
    }
    bool quadOutline(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        if (isRestart(a) || isRestart(b) || isRestart(c) || isRestart(d))
            return true;
        // A repeated corner costs one edge, not the whole outline: (1, 1, 2, 3) gives 1-2, 2-3 and
        // 3-1.
        line(a, b);
        line(b, c);
        line(c, d);
        line(d, a);
        return false;
    }

private:
    bool m_restart;
    uint32_t m_restartValue;
};

// Counts in 64 bits because a conversion can produce nearly four times as many indices as it
// reads; convertPrimitive tests the total before it allocates.
class PIndexCountVisitor final : public PIndexVisitor
{
public:
    using PIndexVisitor::PIndexVisitor;
    void push(uint32_t) override { ++m_count; }
    uint64_t m_count = 0;
};

// Appends to an array sized by a counting walk over the same conversion.
class PIndexCollectVisitor final : public PIndexVisitor
{
public:
    // indices must have room for the total of a counting walk with the same restart settings,
    // because push does no bounds check.
    PIndexCollectVisitor(bool restart, uint32_t restartValue, uint32_t* indices)
        : PIndexVisitor(restart, restartValue), m_indices(indices)
    {
    }
    void push(uint32_t index) override { m_indices[m_count++] = index; }
    uint32_t* m_indices;
    uint32_t m_count = 0;
};

// Reads index i of the source.
class PIndexReader
{
public:
    // Keeps the pointer and not the data, so a reader must not be used once the source's buffer
    // has been replaced.
    PIndexReader(const void* data, const PDataTypeInfo* format) : m_data(data), m_code(formatCode(format)) {}
    uint32_t operator[](uint32_t i) const { return readAt(m_data, m_code, i); }

private:
    const void* m_data;
    uint32_t m_code;
};

// The conversion table: pushes what (source, target) makes of the n indices
// of V. False for a pair the table does not list.
bool walk(uint8_t source, uint8_t target, const PIndexReader& V, uint32_t n, PIndexVisitor& out)
{
    // Equal primitives mean a plain copy, used when just the format changes; restart markers are
    // pushed like other indices.
    if (source == target)
    {
        for (uint32_t i = 0; i < n; ++i)
            out.push(V[i]);
        return true;
    }
    switch (source)
    {
    case PE_PRIMITIVE_LINELOOP:
        if (target == PE_PRIMITIVE_LINES)
        {
            // n vertices give n edges: 0 1 2 becomes 0-1, 1-2 and, from the closing call, 2-0.
            // With a single vertex the closing call has two equal ends and pushes nothing.
            for (uint32_t i = 1; i < n; ++i)
                out.line(V[i - 1], V[i]);
            // The test keeps n - 1 from wrapping on an empty loop.
            if (n > 0)
                out.line(V[n - 1], V[0]);
            return true;
        }
        if (target == PE_PRIMITIVE_LINESTRIP)
        {
            // A strip has no implied closing edge, so the first vertex is repeated at the end: 0 1
            // 2 becomes 0 1 2 0.
            for (uint32_t i = 0; i < n; ++i)
                out.push(V[i]);
            if (n > 0)
                out.push(V[0]);
            return true;
        }
        return false;
    case PE_PRIMITIVE_LINESTRIP:
        if (target != PE_PRIMITIVE_LINES)
            return false;
        // A pair that touches a marker is dropped by line, which is enough to split the strip: 0 1
        // R 2 3, with R the marker, gives 0-1 and 2-3.
        for (uint32_t i = 1; i < n; ++i)
            out.line(V[i - 1], V[i]);
        return true;
    case PE_PRIMITIVE_TRIANGLES:
        if (target != PE_PRIMITIVE_LINES)
            return false;
        // i is the third corner, so one or two leftover indices at the end are ignored: seven
        // indices give two outlines. An edge shared by two triangles comes out twice.
        for (uint32_t i = 2; i < n; i += 3)
            out.triangleOutline(V[i - 2], V[i - 1], V[i]);
        return true;
    case PE_PRIMITIVE_TRIANGLESTRIP:
        if (target == PE_PRIMITIVE_LINES)
        {
            if (n < 3)
                return true;
            // The opening edge is emitted once; each triangle then adds the two edges that meet at
            // its new vertex c. 0 1 2 3 gives 0-1, then 2-0 and 2-1, then 3-1 and 3-2, so the
            // shared edge 2-1 is not repeated.
            out.line(V[0], V[1]);
            for (uint32_t i = 2; i < n; ++i)
            {
                const uint32_t a = V[i - 2];
                const uint32_t b = V[i - 1];
                const uint32_t c = V[i];
                if (a == b || b == c || c == a)
                    continue;
                // With a marker in the middle, a and c belong to different strips and must not be
                // joined; a marker in a or c is caught by line itself. When a is the marker, the
                // c-b call below yields the opening edge of the next strip.
                if (!out.isRestart(b))
                    out.line(c, a);
                out.line(c, b);
            }
            return true;
        }
        if (target == PE_PRIMITIVE_TRIANGLES)
        {
            // Every second triangle of a strip winds the other way, so its first two corners are
            // swapped: 0 1 2 3 becomes 0 1 2 and 2 1 3.
            bool odd = false;
            for (uint32_t i = 2; i < n; ++i)
            {
                // A marker lies in up to three successive windows, and each of them answers true,
                // so the first whole triangle behind it is taken in even order.
                const bool restarted =
                    odd ? out.triangle(V[i - 1], V[i - 2], V[i]) : out.triangle(V[i - 2], V[i - 1], V[i]);
                // A degenerate triangle still turns the winding; a restart
                // starts the next strip in even order.
                odd = restarted ? false : !odd;
            }
            return true;
        }
        return false;
    case PE_PRIMITIVE_TRIANGLEFAN:
        if (target == PE_PRIMITIVE_LINES)
        {
            if (n < 3)
                return true;
            // centre is a position in V, not an index value. The edge from the centre to the first
            // rim vertex is emitted once per fan, and each triangle adds the other two: 0 1 2 3
            // gives 0-1, 2-0, 2-1, then 3-0 and 3-2.
            uint32_t centre = 0;
            bool firstEdgeDone = false;
            for (uint32_t i = 2; i < n; ++i)
            {
                const uint32_t c = V[centre];
                const uint32_t a = V[i - 1];
                const uint32_t b = V[i];
                if (out.restartOn() && (out.isRestart(c) || out.isRestart(a) || out.isRestart(b)))
                {
                    // The centre follows the window until it is one past the marker. In 0 1 2 R 4
                    // 5 6 it moves to positions 2, 3 and 4 in turn, and the fan 4 5 6 then starts
                    // with an opening edge of its own.
                    centre = i - 1;
                    firstEdgeDone = false;
                    continue;
                }
                if (c == a || a == b || b == c)
                    continue;
                if (!firstEdgeDone)
                {
                    out.line(c, a);
                    firstEdgeDone = true;
                }
                out.line(b, c);
                out.line(b, a);
            }
            return true;
        }
        if (target == PE_PRIMITIVE_TRIANGLES)
        {
            uint32_t centre = 0;
            for (uint32_t i = 2; i < n; ++i)
            {
                // Moves the centre past a marker in the same way as the line case. A degenerate
                // triangle answers false and so leaves the centre where it is.
                if (out.triangle(V[centre], V[i - 1], V[i]))
                    centre = i - 1;
            }
            return true;
        }
        return false;
    case PE_PRIMITIVE_QUADS:
        if (target == PE_PRIMITIVE_LINES)
        {
            // The bound leaves out an incomplete last quad: with seven indices just the first four
            // are used.
            for (uint32_t k = 0; k + 3 < n; k += 4)
                out.quadOutline(V[k], V[k + 1], V[k + 2], V[k + 3]);
            return true;
        }
        if (target == PE_PRIMITIVE_TRIANGLES)
        {
            for (uint32_t k = 0; k + 3 < n; k += 4)
            {
                // Both halves share the diagonal from the first to the third corner and keep the
                // quad's winding: 0 1 2 3 becomes 0 1 2 and 0 2 3.
                out.triangle(V[k], V[k + 1], V[k + 2]);
                out.triangle(V[k], V[k + 2], V[k + 3]);
            }
            return true;
        }
        return false;
    case PE_PRIMITIVE_QUADSTRIP:
        // Steps by two because neighbouring quads share a pair of vertices: six indices make two
        // quads, starting at 0 and 2. A target that no branch handles pushes nothing and is
        // refused by the return after the loop.
        for (uint32_t k = 0; k + 3 < n; k += 2)
        {
            if (target == PE_PRIMITIVE_LINES)
                out.quadOutline(V[k], V[k + 1], V[k + 2], V[k + 3]);
            else if (target == PE_PRIMITIVE_TRIANGLES)
            {
                out.triangle(V[k], V[k + 1], V[k + 2]);
                out.triangle(V[k + 1], V[k + 2], V[k + 3]);
            }
            else if (target == PE_PRIMITIVE_QUADS)
                out.quad(V[k], V[k + 1], V[k + 2], V[k + 3]);
        }
        return target == PE_PRIMITIVE_LINES || target == PE_PRIMITIVE_TRIANGLES || target == PE_PRIMITIVE_QUADS;
    default:
        return false;
    }
}

// Owns the primitive groups the stripifier hands back.
struct PPrimitiveGroups
{
    // Freed with delete[] and not PFree, as the array comes from the stripifier. It is null until
    // GenerateStrips fills it, so a run without a result can be recognised.
    PrimitiveGroup* m_groups = nullptr;
    unsigned short m_count = 0;
    ~PPrimitiveGroups() { delete[] m_groups; }
};
} // namespace

uint32_t PRenderIndexSource::readIndex(uint32_t position) const
{
    // 0 is also a valid index, so a caller that must tell a bad position apart has to compare it
    // with the count first.
    return m_data != nullptr && position < m_count ? readAt(m_data, formatCode(m_format), position) : 0;
}

namespace
{
// The copy behind both widths: each index of source read in its own format
// and stored as Index (narrowing keeps the low bits).
template <typename Index>
PResult copyIndicesAs(const void* data, const PDataTypeInfo* format, uint32_t count, Index* destination)
{
    // Tested first, so a null destination is reported even for a source without data. The
    // destination must have room for count values, which cannot be checked here.
    if (destination == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (!PRenderIndexSource::isIndexFormat(format) || data == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const uint32_t code = formatCode(format);
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = Index(readAt(data, code, i));
    return PE_RESULT_NO_ERROR;
}
} // namespace

// An index above 0xFFFF loses its high bits without an error (65537 becomes 1), so the
// stripification checks the maximum index before it calls this.
PResult PRenderIndexSource::copyIndicesTo16Bit(uint16_t* destination) const
{
    return copyIndicesAs(m_data, m_format, m_count, destination);
}

// Widening zero-extends: a 16-bit marker 0xFFFF arrives as 0x0000FFFF, not as 0xFFFFFFFF.
PResult PRenderIndexSource::copyIndicesTo32Bit(uint32_t* destination) const
{
    return copyIndicesAs(m_data, m_format, m_count, destination);
}

// Works through the cases in order: points in place, no change, an empty list, triangles to a
// strip through the stripifier, and the rest through the conversion table. A null targetFormat
// keeps the current format. In the last two cases the new indices are complete and checked before
// clear() is called, so a refusal up to that point has not rewritten the list.
PResult PRenderIndexSource::convertPrimitive(uint8_t primitive, const PDataTypeInfo* targetFormat)
{
    const PDataTypeInfo* target = targetFormat != nullptr ? targetFormat : m_format;
    const uint32_t n = m_count;

    // "points" in the same format: the restart markers go, nothing else.
    if (primitive == PE_PRIMITIVE_POINTS && target == m_format)
    {
        if (!isIndexFormat(m_format))
            return PE_RESULT_INVALID_ARGUMENT;
        if (m_primitiveRestart && m_data != nullptr)
        {
            const uint32_t code = formatCode(m_format);
            const uint32_t marker = s_restartIndex & widthMask(m_format);
            uint32_t kept = 0;
            for (uint32_t i = 0; i < n; ++i)
            {
                // kept never passes i, so compacting in place cannot overwrite an index that is
                // still to be read: 5 R 6 becomes 5 6 with kept at 2.
                const uint32_t value = readAt(m_data, code, i);
                if (value != marker)
                    writeAt(m_data, code, kept++, value);
            }
            if (kept != n)
            {
                // The stored range goes back to 0 and 0 along with the shorter list; a list in
                // which no marker was found keeps its range and is not marked dirty.
                markDirty(c_changed);
                m_minimumIndex = 0;
                m_maximumIndex = 0;
                m_count = kept;
            }
        }
        m_primitiveRestart = false;
        m_restartIndex = 0xFFFFFFFFu;
        m_primitive = PE_PRIMITIVE_POINTS;
        return PE_RESULT_NO_ERROR;
    }
    // Must stand after the points case, since points to points with restart on still has markers
    // to remove.
    if (primitive == m_primitive && target == m_format)
        return PE_RESULT_NO_ERROR;
    if (n == 0)
    {
        // With no indices to rewrite, just the primitive changes; the format stays as it is.
        m_primitive = primitive;
        return PE_RESULT_NO_ERROR;
    }
    // A source that keeps no indices of its own cannot take converted ones.
    if (!hasLocalData() || !keepsOwnData())
        return PE_RESULT_INVALID_ARGUMENT;

    if (m_primitive == PE_PRIMITIVE_TRIANGLES && primitive == PE_PRIMITIVE_TRIANGLESTRIP)
    {
        // The range is needed twice: the maximum decides whether the indices fit, and both values
        // are put back after clear() and setFormat, because the strip is built from the list's own
        // vertices.
        PResult result = computeIndexRange();
        if (result != PE_RESULT_NO_ERROR)
            return result;
        const uint32_t minimum = m_minimumIndex;
        const uint32_t maximum = m_maximumIndex;
        // The stripifier takes 16-bit indices, so a larger vertex number cannot pass through it,
        // whatever the target format is.
        if (maximum > 0xFFFFu)
            return PE_RESULT_FEATURE_NOT_AVAILABLE;
        // A maximum of 300, for example, is refused for 8-bit indices, whose limit is 255.
        if (!isIndexFormat(target) || maximum > widthMask(target))
            return PE_RESULT_INVALID_ARGUMENT;
        // The copy is made even from a 16-bit source, so one input type serves all three index
        // widths.
        uint16_t* copy = static_cast<uint16_t*>(PMalloc(size_t(n) * sizeof(uint16_t)));
        if (copy == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        result = copyIndicesTo16Bit(copy);
        if (result != PE_RESULT_NO_ERROR)
        {
            PFree(copy);
            return PE_RESULT_OUT_OF_MEMORY;
        }
        const uint32_t code = formatCode(target);
        const uint32_t restart = s_restartIndex & widthMask(target);
        const uint16_t marker = uint16_t(s_restartIndex);

        // These settings are not arguments of GenerateStrips, so they are set before each run and
        // not assumed from an earlier one. Stitching joins the strips into one, which is why group
        // 0 is all that is read below.
        SetStitchStrips(true);
        SetCacheSize(c_stripCacheSize);
        if (s_stripRestartEnabled)
            EnableRestart(s_restartIndex);
        else
            DisableRestart();
        PPrimitiveGroups groups;
        GenerateStrips(copy, n, &groups.m_groups, &groups.m_count, false);
        PFree(copy);
        // Tested before clear(), so a run without a result leaves the triangle list in place.
        if (groups.m_groups == nullptr || groups.m_count == 0)
            return PE_RESULT_UNKNOWN_ERROR;

        const PrimitiveGroup& strip = groups.m_groups[0];
        uint32_t m = strip.numIndices;
        if (s_stripRestartEnabled && m > 0 && strip.indices[m - 1] == marker)
            --m;
        // The strip is held by groups, so nothing is read from the old buffer after this. A
        // failing setFormat returns without restoring the triangles.
        clear();
        result = setFormat(target, m, PE_PRIMITIVE_TRIANGLESTRIP);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        for (uint32_t i = 0; i < m; ++i)
        {
            const uint32_t value = strip.indices[i];
            writeAt(m_data, code, i, s_stripRestartEnabled && value == marker ? restart : value);
        }
        m_minimumIndex = minimum;
        m_maximumIndex = maximum;
        if (s_stripRestartEnabled)
            setPrimitiveRestart(true, restart);
        markDirty(c_changed);
        return PE_RESULT_NO_ERROR;
    }

    if (m_data == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const PIndexReader reader(m_data, m_format);
    // Narrowed to match what the reader returns: 0xFFFFFFFF becomes 0xFFFF for a 16-bit source,
    // where otherwise no index would ever equal it.
    const uint32_t restartValue = m_restartIndex & widthMask(m_format);
    // Indices of a format that is not an index format are not read: the
    // walk only tells whether the pair converts.
    const uint32_t walked = isIndexFormat(m_format) ? n : 0;
    // The first walk both measures the result and rules out pairs the table does not list, before
    // memory is taken.
    PIndexCountVisitor counter(m_primitiveRestart, restartValue);
    if (!walk(m_primitive, primitive, reader, walked, counter))
        return PE_RESULT_INVALID_ARGUMENT;
    // A triangle strip of n vertices, for instance, can give 4n - 6 line indices, which passes 32
    // bits from n = 1073741826 on.
    if (counter.m_count > 0xFFFFFFFFu)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // A count of zero, as from a list of degenerate triangles, still asks for four bytes, so that
    // a null result means failure.
    uint32_t* collected = static_cast<uint32_t*>(PMalloc(size_t(counter.m_count == 0 ? 1 : counter.m_count) * 4));
    if (collected == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // The restart settings, reader and length must equal those of the counting walk; any
    // difference could write past the end of collected.
    PIndexCollectVisitor collector(m_primitiveRestart, restartValue, collected);
    walk(m_primitive, primitive, reader, walked, collector);
    const uint32_t count = collector.m_count;
    if (!isIndexFormat(target))
    {
        PFree(collected);
        return PE_RESULT_INVALID_ARGUMENT;
    }
    // Checked in full before clear(), because writeAt would cut a large index silently. With a
    // 16-bit target a single index of 70000 refuses the whole conversion.
    const uint32_t limit = widthMask(target);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (collected[i] > limit)
        {
            PFree(collected);
            return PE_RESULT_INVALID_ARGUMENT;
        }
    }
    // The reader still holds the old buffer pointer and is not used from here on; the values come
    // from collected.
    clear();
    const PResult result = setFormat(target, count, primitive);
    if (result != PE_RESULT_NO_ERROR)
    {
        PFree(collected);
        return result;
    }
    const uint32_t code = formatCode(target);
    for (uint32_t i = 0; i < count; ++i)
        writeAt(m_data, code, i, collected[i]);
    // The range is taken from the stored result, since dropped degenerate primitives can take the
    // lowest or highest vertex with them.
    computeIndexRange();
    PFree(collected);
    markDirty(c_changed);
    return PE_RESULT_NO_ERROR;
}

// The optimiser works on primitives of one fixed size, so strips, loops and fans are first turned
// into the matching list. The source stays a list afterwards, even when the optimiser then fails.
PResult PRenderIndexSource::optimiseVertexCache()
{
    if (m_count == 0)
        return PE_RESULT_NO_ERROR;
    if (!isIndexFormat(m_format) || m_data == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    uint32_t primitiveSize = 0;
    uint8_t listKind = m_primitive;
    switch (m_primitive)
    {
    case PE_PRIMITIVE_LINES:
    case PE_PRIMITIVE_LINELOOP:
    case PE_PRIMITIVE_LINESTRIP:
        primitiveSize = 2;
        listKind = PE_PRIMITIVE_LINES;
        break;
    case PE_PRIMITIVE_TRIANGLES:
    case PE_PRIMITIVE_TRIANGLESTRIP:
    case PE_PRIMITIVE_TRIANGLEFAN:
        primitiveSize = 3;
        listKind = PE_PRIMITIVE_TRIANGLES;
        break;
    case PE_PRIMITIVE_QUADS:
    case PE_PRIMITIVE_QUADSTRIP:
        primitiveSize = 4;
        listKind = PE_PRIMITIVE_QUADS;
        break;
    // Other kinds, points included, have no list form here and are refused.
    default:
        return PE_RESULT_FEATURE_NOT_AVAILABLE;
    }
    if (listKind != m_primitive)
    {
        // A null format keeps the index width. The count can change: a strip of five distinct
        // vertices becomes three triangles with nine indices, so m_count is read again below.
        const PResult result = convertPrimitive(listKind, nullptr);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        if (m_count == 0)
            return PE_RESULT_NO_ERROR;
    }

    PVertexCacheOptimiser optimiser(c_optimiserCacheSize, m_count, primitiveSize);
    const uint32_t code = formatCode(m_format);
    for (uint32_t i = 0; i < m_count; ++i)
        optimiser.setIndex(i, readAt(m_data, code, i));
    // The indices were handed over by value, so when this fails m_data still holds the order it
    // had before.
    const PResult result = optimiser.optimise();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    for (uint32_t i = 0; i < m_count; ++i)
        writeAt(m_data, code, i, optimiser.getIndex(i));
    markDirty(c_changed);
    return PE_RESULT_NO_ERROR;
}

// Renumbers the vertices and moves the stream data to match. An index means nothing without the
// vertex order it was made for, so the steps are: work out the new numbering, check the streams,
// move them, and write the indices last.
PResult PRenderDataSource::optimiseVertexOrder()
{
    PRenderIndexSource* indices = getIndexSource();
    if (indices == nullptr)
        return PE_RESULT_FEATURE_NOT_AVAILABLE;
    const uint32_t count = indices->getCount();
    if (count == 0)
        return PE_RESULT_NO_ERROR;

    const PDataTypeInfo* format = indices->getFormat();
    if (!PRenderIndexSource::isIndexFormat(format) || indices->getData() == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    PVertexCompactor compactor(count);
    // The marker is no vertex and must not be renumbered. It is narrowed because readIndex
    // supplies zero-extended values, such as 0xFFFF from a 16-bit list.
    if (indices->isPrimitiveRestart())
        compactor.setRestartIndex(indices->getRestartIndex() & widthMask(format));
    for (uint32_t i = 0; i < count; ++i)
        compactor.setIndex(i, indices->readIndex(i));
    PResult result = compactor.compact();
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // Every stream is checked before any is moved, so that a refused one
    // leaves all of them as they were.
    PRenderStream* const* streams = getStreams();
    for (uint32_t k = 0; k < getStreamCount(); ++k)
    {
        if (streams[k] != nullptr && (result = compactor.checkStream(streams[k])) != PE_RESULT_NO_ERROR)
            return result;
    }
    for (uint32_t k = 0; k < getStreamCount(); ++k)
    {
        if (streams[k] != nullptr && (result = compactor.reorderStream(streams[k])) != PE_RESULT_NO_ERROR)
            return result;
    }
    void* data = indices->getData();
    const uint32_t code = formatCode(format);
    for (uint32_t i = 0; i < count; ++i)
        writeAt(data, code, i, compactor.getIndex(i));
    indices->markDirty(c_changed);
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
