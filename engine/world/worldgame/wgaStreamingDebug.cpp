// wgaStreamingDebug.cpp
// What makes streaming visible: the streaming debug menu and the streaming
// manager's text, the zone sets' lines, and the direction arrows of the
// two-way classes. The text manager and the debug-draw queue are reached
// only from the main thread; elsewhere nothing is drawn.
#include "engine/world/worldgame/wgaStreamingMenu.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displayinterface/dinTextManager.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaSettingsLibraries.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "scenegraph/core/PSSGDatabase.h"

#include <cmath>

namespace Tarvel
{
namespace
{
// Text colours (fractions): streaming on or an enabled target; streaming
// off or a disabled target; the shadow.
constexpr float c_onColour[4] = {1.0f, 0.9647059f, 0.3372549f, 1.0f};
constexpr float c_offColour[4] = {0.5019608f, 0.5019608f, 0.5019608f, 1.0f};
constexpr float c_shadowColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// The same identity matrix goes with every text, so positions passed to drawText are not
// transformed further by it.
constexpr float c_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr int32_t c_textStyle = 1;
constexpr int32_t c_textFlag = 0;

// The layout of the streaming text: lines, indent of a zone set, target
// columns, and where the custom contexts start.
constexpr float c_lineStep = 18.0f;
constexpr float c_indent = 30.0f;
constexpr float c_columnStep = 250.0f;
// Offsets from the top of the text. The used set starts at 48, so 120 leaves it four lines of 18:
// 48, 66, 84 and 102.
constexpr float c_customContextsTop = 120.0f;
constexpr float c_customContextsFirst = 156.0f;

// The arrowheads: their spacing and size.
constexpr float c_arrowStep = 30.0f;
constexpr float c_arrowLine = 0.0f;

void drawText(float x, float y, const char* text, const float colour[4])
{
    dinTextManager::addText(x, y, text, colour, c_textStyle, c_shadowColour, c_textFlag, c_identity);
}

// The format has to contain exactly one %s, because a single string is passed for it. A null
// argument is replaced by an empty string, since formatting a null pointer with %s is undefined.
void drawFormatted(float x, float y, const float colour[4], const char* format, const char* argument)
{
    char text[512];
    (void)CommonCore::tvSnprintf(text, sizeof(text), format, argument != nullptr ? argument : "");
    drawText(x, y, text, colour);
}

// Returns a + b * scale with w set to 0. A scale of -1 gives the difference a - b, and a zero a
// with a scale of 1/length normalises b; the arrow code uses both forms.
PSSG::PVector4 add(const PSSG::PVector4& a, const PSSG::PVector4& b, float scale)
{
    return PSSG::PVector4{a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale, 0.0f};
}

float dot3(const PSSG::PVector4& a, const PSSG::PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
} // namespace

// ---- The zone set's lines ----------------------------------------------------------------------------------

void wgaStreamingZoneSet::drawDebug(float x, float y, const float colour[4]) const
{
    if (!amaIsMainThread())
        return;
    // Item i is drawn at y + 18 * i, so the third zone is 36 below the first.
    for (uint32_t i = 0; i < m_items.size(); ++i)
    {
        const wgaSZoneItem& item = m_items[i];
        // An item without a zone, or whose zone has no name, still gets its line with just the
        // mark, so lines and item indices stay in step.
        const char* name = item.m_zone != nullptr ? item.m_zone->getName() : nullptr;
        // A leading dot marks a blocking zone; the others get a space in its place.
        char text[512];
        (void)CommonCore::tvSnprintf(text, sizeof(text), "%c %s", item.m_blocking != 0 ? '.' : ' ',
                                     name != nullptr ? name : "");
        drawText(x, y + c_lineStep * float(i), text, colour);
    }
}

// ---- The streaming manager's text -------------------------------------------------------------------------

void wgaStreamingManager::drawDebugText(int32_t left, int32_t top) const
{
    if (!amaIsMainThread())
        return;
    const float x = float(left);
    const float y = float(top);
    const bool on = isEnabled();
    // Shared by the used set and the custom contexts, which turn grey together when streaming is
    // off. The status line below keeps the bright colour in both cases.
    const float* state = on ? c_onColour : c_offColour;
    drawFormatted(x, y, c_onColour, "Streaming %s", on ? "enabled" : "disabled");
    drawText(x, y + 30.0f, "Used set:", state);
    m_usedSet.drawDebug(x + c_indent, y + 48.0f, state);

    // Target columns start one column step right of the used set and advance by 250 per target, so
    // the third target is drawn at x + 750. The lambda captures this variable by reference to move
    // it on.
    float column = x + c_columnStep;
    PSSG::forEachListed<wgaStreamingTriggerTarget>(
        getDatabase(), &wgaStreamingTriggerTarget::s_element,
        [&](wgaStreamingTriggerTarget* target)
        {
            const bool disabled = target->isDisabled() != 0;
            // Grey when the target itself is disabled or when streaming as a whole is off. The
            // text two lines further down reports only the target's own state, so with streaming
            // off an enabled target reads "(enabled)" in grey.
            const float* colour = disabled || !on ? c_offColour : c_onColour;
            drawText(column, y + 30.0f, "Streaming target:", colour);
            drawFormatted(column, y + 48.0f, colour, "(%s)", target->getName());
            drawFormatted(column, y + 66.0f, colour, "(%s)", disabled ? "disabled" : "enabled");
            target->getZoneSet().drawDebug(column + c_indent, y + 84.0f, colour);
            column += c_columnStep;
        });

    drawFormatted(x, y + c_customContextsTop, state, "%s", "Active custom contexts");
    for (uint32_t i = 0; i < m_activeCustomContexts.size(); ++i)
        drawText(x, y + c_customContextsFirst + c_lineStep * float(i), m_activeCustomContexts[i]->getName(), state);
}

// ---- The menu --------------------------------------------------------------------------------------------

PSSG::PElement wgaStreamingMenu::s_element("STREAMINGMENU", &PSSG::PObject::s_create<wgaStreamingMenu>,
                                           &PSSG::PObject::s_element, nullptr, 0, 0);

wgaStreamingMenu::wgaStreamingMenu(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

const PSSG::PElement* wgaStreamingMenu::getElement() const { return &s_element; }

bool wgaStreamingMenu::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wgaStreamingMenu::draw(int32_t x, int32_t y) const
{
    if (!m_show)
        return;
    // The lock object lives until the function returns, so the level stays held while the manager
    // walks its zones, targets and contexts. With no level to lock, getLevel() gives null and
    // nothing is drawn.
    wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
    const wgaLevel* level = lock.getLevel();
    if (level != nullptr && level->getStreamingManager() != nullptr)
        level->getStreamingManager()->drawDebugText(x, y);
}

namespace
{
// The selected configuration of a level, or null.
const wgaStreamingConfiguration* selectedConfiguration(const wgaLevel* level, int32_t index)
{
    // Three lookups in a row: the library, its entry for the level's file name, then the
    // configuration at index. A miss at any of them, or a null level, ends in null, which callers
    // treat as no selection.
    const wgaStreamingLibrary* library = wgaStreamingLibrary::s_get();
    const wgaStreamingLevel* entry =
        library != nullptr && level != nullptr ? library->findLevel(level->getFileName()) : nullptr;
    return entry != nullptr ? entry->getConfiguration(index) : nullptr;
}
} // namespace

// Does not return null: a missing configuration or a null name yields the placeholder text. The
// pointer is borrowed from the library, so the caller must not free it.
const char* wgaStreamingMenu::getConfigurationName() const
{
    wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
    const wgaStreamingConfiguration* configuration = selectedConfiguration(lock.getLevel(), m_selectedConfiguration);
    // The library keeps the text while it stays loaded; a reload replaces
    // the library on the main thread, which is where the menu is read.
    return configuration != nullptr && configuration->m_name.c_str() != nullptr ? configuration->m_name.c_str()
                                                                                : "<no selection>";
}

// Replaces the zone set of every trigger target in the level, disabled ones included, with the
// zones matching the selected configuration's tags. The manager's used set is not touched here;
// the scheduler works from the targets at its next update.
void wgaStreamingMenu::applyConfiguration() const
{
    wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
    const wgaLevel* level = lock.getLevel();
    const wgaStreamingConfiguration* configuration = selectedConfiguration(level, m_selectedConfiguration);
    // This check also covers a null level, because selectedConfiguration returns null for one.
    // Testing the configuration first is what makes the level dereference after it valid.
    if (configuration == nullptr || level->getStreamingManager() == nullptr)
        return;
    CommonCore::tvVector<CommonCore::tvString> tags;
    for (uint32_t i = 0; i < configuration->getTagCount(); ++i)
        tags.push_back(CommonCore::tvString(configuration->getTag(i).m_name.c_str()));
    PSSG::PDatabase* database = level->getDatabase();
    PSSG::forEachListed<wgaStreamingTriggerTarget>(database, &wgaStreamingTriggerTarget::s_element,
                                                   [&](wgaStreamingTriggerTarget* target)
                                                   {
                                                       // Clearing first makes this a replacement; without
                                                       // it the new zones would join those the target
                                                       // already had.
                                                       target->getZoneSet().clear();
                                                       target->getZoneSet().addTags(tags, database);
                                                   });
}

bool wgaStreamingMenu::s_registerElementType()
{
    // Loading, saving and cloning are the object base's.
    PSSG::PElement::s_register(s_element);
    return true;
}

// ---- Direction arrows ----------------------------------------------------------------------------------------

void wgaDrawDirectionArrow(const PSSG::PNode* node, const PSSG::PVector4& direction, const float colour[4])
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr || node == nullptr)
        return;
    // The extent comes from two opposite corners of the node's local box, taken to world space;
    // the other six corners are not considered.
    const PSSG::PMatrix4& world = node->getGlobalMatrix();
    const PSSG::PVector4& lo = node->getBoundsMin();
    const PSSG::PVector4& hi = node->getBoundsMax();
    const PSSG::PVector4 a = world.transformPoint(lo.x, lo.y, lo.z);
    const PSSG::PVector4 b = world.transformPoint(hi.x, hi.y, hi.z);
    const PSSG::PVector4 centre{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
    // Both corners projected onto the line through the centre.
    const float lengthSquared = dot3(direction, direction);
    // A zero direction gives a zero unit vector instead of a division by zero. Both projections
    // are then 0 and the heads collapse to points at the centre.
    const PSSG::PVector4 unit =
        lengthSquared > 0.0f ? add(PSSG::PVector4{}, direction, 1.0f / std::sqrt(lengthSquared)) : PSSG::PVector4{};
    // Signed distances from the centre along the direction. A direction pointing from b towards a
    // makes t0 the larger, hence the swap, which keeps the length from being negative.
    float t0 = dot3(add(a, centre, -1.0f), unit);
    float t1 = dot3(add(b, centre, -1.0f), unit);
    if (t1 < t0)
        std::swap(t0, t1);
    const float length = t1 - t0;
    // Whole segments only, with the step stretched to fill the length: 100 gives 3 segments of
    // about 33.3 and 4 heads, one at each end. Below 30 there are no segments, and two heads mark
    // the ends.
    const int32_t segments = int32_t(length / c_arrowStep);
    const float step = segments > 0 ? length / float(segments) : length;
    const int32_t heads = segments > 0 ? segments + 1 : 2;
    // The direction turned 90 degrees in the XY plane. It uses direction as passed, not unit, so a
    // unit-length direction gives wings of 30 back and 30 sideways, and a longer one enlarges
    // them. A direction along z has no sideways part, so both wing lines coincide.
    const PSSG::PVector4 side{-direction.y * c_arrowStep, direction.x * c_arrowStep, 0.0f, 0.0f};
    PSSG::PVector4 head = add(centre, unit, t0);
    for (int32_t i = 0; i < heads; ++i)
    {
        const PSSG::PVector4 back = add(head, direction, -c_arrowStep);
        (void)draw->drawLine(head, add(back, side, -1.0f), colour, c_arrowLine);
        (void)draw->drawLine(head, add(back, side, 1.0f), colour, c_arrowLine);
        // Moves along unit, not direction, so spacing does not depend on the direction's length
        // and the last head lands at t1.
        head = add(head, unit, step);
    }
}

} // namespace Tarvel
