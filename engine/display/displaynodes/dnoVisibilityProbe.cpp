// dnoVisibilityProbe.cpp
#include "engine/display/displaynodes/dnoVisibilityProbe.h"

#include "engine/display/displaytool/dtoDebugDrawManager.h"

namespace Tarvel
{
namespace
{
// Draws the probe's marker in the editor and registers its element. The static hooks check the
// object's type and pass on to drawEditor or drawEditorSelected, which both go through drawPin.
// The constants here size both the pin and the node's bounds, so the two stay in step when one is
// changed.
constexpr float c_halfWidth = 20.0f;
constexpr float c_top = 20.0f;
constexpr float c_bottom = 180.0f;
// The drawing's outline bit; 1 marks the selected look.
constexpr int32_t c_outlineFlag = 2;
// Outline (2) and selected look (1) together, the same value drawPin computes for a selected
// probe.
constexpr int32_t c_boxFlags = 3;
const float c_colour[3] = {255.0f, 255.0f, 200.0f};
const float c_selectedColour[3] = {200.0f, 255.0f, 255.0f};

// Sets w to 0 whatever p.w holds.
PSSG::PVector4 offset(const PSSG::PVector4& p, float x, float y, float z)
{
    return PSSG::PVector4{p.x + x, p.y + y, p.z + z, 0.0f};
}
} // namespace

PSSG::PElement dnoVisibilityProbe::s_element("VISIBILITYPROBE", &PSSG::PObject::s_create<dnoVisibilityProbe>,
                                             &PSSG::PNode::s_element, nullptr, 0, 0);

void dnoVisibilityProbe::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    s_element.setPoolParameters(int32_t(sizeof(dnoVisibilityProbe)), c_poolGrowth);
}

dnoVisibilityProbe::dnoVisibilityProbe(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name)
{
    setBounds(PSSG::PVector4{-c_halfWidth, -c_halfWidth, -c_bottom, 0.0f},
              PSSG::PVector4{c_halfWidth, c_halfWidth, c_top, 0.0f});
}

void dnoVisibilityProbe::drawPin(const float colour[3], bool selected)
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    const float rgba[4] = {colour[0], colour[1], colour[2], 255.0f};
    // 2 for a plain probe, 1 | 2 = 3 for a selected one.
    const int32_t flags = (selected ? 1 : 0) | c_outlineFlag;
    // Row 3 holds the translation. Nothing else of the matrix is used, so the pin stays upright
    // and keeps its size when the node is turned or scaled, unlike the box of a selected probe,
    // which takes the whole matrix.
    const PSSG::PVector4& r = getGlobalMatrix().m_rows[3];
    const PSSG::PVector4 p{r.x, r.y, r.z, 0.0f};
    const PSSG::PVector4 n = offset(p, 0, c_halfWidth, 0), s = offset(p, 0, -c_halfWidth, 0),
                         e = offset(p, c_halfWidth, 0, 0), w = offset(p, -c_halfWidth, 0, 0),
                         t = offset(p, 0, 0, c_top), b = offset(p, 0, 0, -c_bottom);
    // The square's corners lie on the x and y axes: for a probe at the origin n is (0, 20, 0) and
    // e is (20, 0, 0), so a side is about 28.3 long and the corners touch the middles of the box's
    // sides.
    const PSSG::PVector4 lines[12][2] = {{n, e}, {e, s}, {s, w}, {w, n}, {n, t}, {e, t},
                                         {s, t}, {w, t}, {n, b}, {e, b}, {s, b}, {w, b}};
    for (const auto& line : lines)
        (void)draw->drawLine(line[0], line[1], rgba, 0.0f, flags);
}

void dnoVisibilityProbe::drawEditor() { drawPin(c_colour, false); }

void dnoVisibilityProbe::drawEditorSelected()
{
    drawPin(c_selectedColour, true);
    const float rgba[4] = {c_selectedColour[0], c_selectedColour[1], c_selectedColour[2], 255.0f};
    if (dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance())
        (void)draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), rgba, c_boxFlags);
}

bool dnoVisibilityProbe::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

bool dnoVisibilityProbe::s_drawEditor(PSSG::PObject* object, const amaDrawOptions*)
{
    // The hook gets a plain object, so its type must be proved before the static cast; false tells
    // that nothing was drawn.
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoVisibilityProbe*>(object)->drawEditor();
    return true;
}

bool dnoVisibilityProbe::s_drawEditorSelected(PSSG::PObject* object, const amaDrawOptions*)
{
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoVisibilityProbe*>(object)->drawEditorSelected();
    return true;
}

} // namespace Tarvel
