// wgaWind.cpp
#include "engine/world/worldgame/wgaWind.h"

#include "common/commoncore/tvCrt.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaAttributeExchange.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"

#include <cmath>
#include <iterator>

namespace Tarvel
{
using PSSG::PResult;

namespace
{
using PSSG::PE_ATTRIBUTE_KIND_FLOAT;
using PSSG::PE_ATTRIBUTE_KIND_INT;

// ---- "wgaWind" attributes, in the order written ------------------------------------------------
int32_t s_enableIndex = 0;
// Starts at 0 like the other indices here. The table below holds the address of each one, and
// exchangeAttributes passes their values to name the attribute it exchanges.
int32_t s_changeFrequencyIndex = 0;
int32_t s_speedMinIndex = 0;
int32_t s_speedMaxIndex = 0;
int32_t s_frequencyIndex = 0;
int32_t s_dirMinIndex = 0;
int32_t s_dirMaxIndex = 0;
int32_t s_windLayerIdIndex = 0;

// The row count goes to the element through std::size, so a new row is counted by itself. It is
// read and written only once exchangeAttributes has a matching line too.
PSSG::PAttributeDefinition s_windAttributes[] = {
    {"Enable", &s_enableIndex, PE_ATTRIBUTE_KIND_INT},
    {"ChangeFrequency_1", &s_changeFrequencyIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"SpeedMin_1", &s_speedMinIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"SpeedMax_1", &s_speedMaxIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"Frequency", &s_frequencyIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"DirMin", &s_dirMinIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"DirMax", &s_dirMaxIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"layerID", &s_windLayerIdIndex, PE_ATTRIBUTE_KIND_INT},
};

// ---- "UberPostProcessZoneComponent" attributes ---------------------------------------------------
int32_t s_uberPostProcessIndex = 0;
int32_t s_priorityIndex = 0;
int32_t s_disabledIndex = 0;

// load and save exchange the priority and disabled rows. The settings travel as a child element
// instead.
PSSG::PAttributeDefinition s_zoneAttributes[] = {
    // Declared for the files: the settings are saved as the component's child.
    {"uberPostProcess", &s_uberPostProcessIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"priority", &s_priorityIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"disabled", &s_disabledIndex, PE_ATTRIBUTE_KIND_INT},
};

// The layer the wind belongs to unless its file says otherwise.
constexpr uint32_t c_defaultLayerId = 1;
// The random draws keep their low byte: 256 steps across each range.
constexpr int32_t c_drawMask = 255;
// Dividing by 255 rather than 256 lets a low byte of 255 give exactly 1, so both ends of a range
// can be drawn.
constexpr float c_drawSteps = 255.0f;
// The spring: w = c_springStiffness / change frequency, and the rational
// approximation of exp(-x) that damps it.
constexpr float c_springStiffness = 8.0f;
// With x = 1 the divisor is 1 + 1 + 0.48 + 0.235 = 2.715, close to e = 2.718. The divisor is at
// least 1 for x >= 0, so a long frame damps harder instead of overshooting into growth.
constexpr float c_springSquare = 0.48f;
constexpr float c_springCube = 0.235f;
// Longest chain of owners walked when linking post-process settings; owner
// chains are a few objects deep.
constexpr int32_t c_maxOwnerDepth = 1024;
} // namespace

// ---- wgaWind ------------------------------------------------------------------------------------------

PSSG::PElement wgaWind::s_element("wgaWind", &PSSG::PObject::s_create<wgaWind>, &PSSG::PObject::s_element,
                                  s_windAttributes, int32_t(std::size(s_windAttributes)), 0);

wgaWind::wgaWind(PSSG::PDatabase* database, const char* name) : wgaLayerIdObject(database, name)
{
    // Set at construction, so a layerID read later by exchangeAttributes can replace it.
    setLayerId(c_defaultLayerId);
}

const PSSG::PElement* wgaWind::getElement() const { return &s_element; }

bool wgaWind::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PResult wgaWind::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    // Calls the object base directly and stops on its error before any setting is written. The
    // running state (timer, target, velocity, current vector) is not copied below.
    const PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The cast below is unchecked, so the type has to be tested first.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    wgaWind* copy = static_cast<wgaWind*>(clone);
    copy->m_enable = m_enable;
    copy->m_changeFrequency = m_changeFrequency;
    copy->m_speedMin = m_speedMin;
    copy->m_speedMax = m_speedMax;
    copy->m_dirMin = m_dirMin;
    copy->m_dirMax = m_dirMax;
    return PSSG::PE_RESULT_NO_ERROR;
}

void wgaWind::update(const wcoClock& clock) { update(float(clock.getRealDelta())); }

void wgaWind::drawTarget()
{
    // Direction first, then speed: the order of the draws is part of what a
    // seeded run reproduces.
    const int32_t r1 = CommonCore::tvRand();
    const int32_t r2 = CommonCore::tvRand();
    // Linear between the two ends: a low byte of 51 gives 51 / 255 = 0.2, so a range of 0 to 1.5
    // radians yields 0.3. Equal ends give a fixed direction, though the random number is still
    // consumed.
    const float direction = m_dirMin + float(r1 & c_drawMask) / c_drawSteps * (m_dirMax - m_dirMin);
    const float speed = m_speedMin + float(r2 & c_drawMask) / c_drawSteps * (m_speedMax - m_speedMin);
    // Polar to Cartesian: the first two components carry the wind, and their length is the drawn
    // speed.
    m_target[0] = speed * std::cos(direction);
    m_target[1] = speed * std::sin(direction);
    m_target[2] = 0.0f;
    m_target[3] = 0.0f;
}

void wgaWind::update(float elapsedSeconds)
{
    // Taken before the enable test, so the update that finds the wind disabled still reports the
    // last moving vector as previous. The next one reports zero for both.
    for (int32_t i = 0; i < 4; ++i)
        m_previous[i] = m_current[i];
    if (!m_enable)
    {
        // Only the current vector is cleared. Timer, target and velocity stay frozen, so enabling
        // the wind again continues the old interval and spring from a zero vector.
        for (float& value : m_current)
            value = 0.0f;
        return;
    }
    m_timer -= elapsedSeconds;
    // The timer starts at 0, so a first step of 0 draws nothing and the first positive step draws
    // at once.
    if (m_timer < 0.0f)
    {
        // Restarts the full interval and drops the overshoot: with 0.01 s left, a step of 0.03 s
        // gives -0.02, then 5, not 4.98. One update therefore draws at most one target, however
        // long the step.
        m_timer = m_changeFrequency;
        drawTarget();
    }
    // Guards the division below. An interval of 0 takes the other branch, where each positive step
    // has also drawn a new target.
    if (m_changeFrequency > 0.0f)
    {
        // A shorter interval gives a stiffer spring, so the vector settles in step with the draws.
        // The default of 5 s gives w = 1.6.
        const float w = c_springStiffness / m_changeFrequency;
        const float x = w * elapsedSeconds;
        const float k = 1.0f / (1.0f + x + c_springSquare * x * x + c_springCube * x * x * x);
        for (int32_t i = 0; i < 4; ++i)
        {
            // The offset from the target and the step term t are both taken from the old state
            // before velocity and current are overwritten. Example with w = 1.6, a step of 0.5 s,
            // current 0, velocity 0 and target 10: e = -10, t = -8, k = 0.449, so velocity becomes
            // 5.75 and current 1.92.
            const float e = m_current[i] - m_target[i];
            const float t = (m_velocity[i] + w * e) * elapsedSeconds;
            m_velocity[i] = (m_velocity[i] - w * t) * k;
            m_current[i] = m_target[i] + (e + t) * k;
        }
    }
    else
    {
        // Without a smoothing time the vector jumps straight to the target, and the spring
        // velocity is left as it was.
        for (int32_t i = 0; i < 4; ++i)
            m_current[i] = m_target[i];
    }
}

PResult wgaWind::exchangeAttributes(PSSG::PParser& parser)
{
    // The exchange is handed every field in table order, and its result is read once at the end.
    // The layer goes through the object itself because the id is kept by the base class.
    wgaAttributeExchange exchange(parser);
    exchange.boolean(s_enableIndex, m_enable);
    exchange.number(s_changeFrequencyIndex, m_changeFrequency);
    exchange.number(s_speedMinIndex, m_speedMin);
    exchange.number(s_speedMaxIndex, m_speedMax);
    exchange.number(s_frequencyIndex, m_frequency);
    exchange.number(s_dirMinIndex, m_dirMin);
    exchange.number(s_dirMaxIndex, m_dirMax);
    exchange.layer(s_windLayerIdIndex, *this);
    return exchange.getResult();
}

PResult wgaWind::load(PSSG::PParser& parser) { return wgaAttributeExchange::s_load(*this, parser); }

PResult wgaWind::save(PSSG::PParser& parser) { return wgaAttributeExchange::s_save(*this, parser); }

// ---- wgaUberPostProcessZoneComponent -------------------------------------------------------------------

PSSG::PElement wgaUberPostProcessZoneComponent::s_element("UberPostProcessZoneComponent",
                                                          &PSSG::PObject::s_create<wgaUberPostProcessZoneComponent>,
                                                          &wacComponent::s_element, s_zoneAttributes,
                                                          int32_t(std::size(s_zoneAttributes)), 0);

wgaUberPostProcessZoneComponent::wgaUberPostProcessZoneComponent(PSSG::PDatabase* database, const char* name)
    : wacComponent(database, name)
{
}

// setPostProcess decides which case applies: it takes ownership unless the settings are in another
// database or are the zone itself or one of its owners.
wgaUberPostProcessZoneComponent::~wgaUberPostProcessZoneComponent()
{
    // Settings the zone owns go with it; settings it only links stay.
    if (m_postProcess != nullptr && m_postProcess->getOwnerObject() == this)
        delete m_postProcess;
    m_postProcess = nullptr;
}

const PSSG::PElement* wgaUberPostProcessZoneComponent::getElement() const { return &s_element; }

bool wgaUberPostProcessZoneComponent::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wgaUberPostProcessZoneComponent::setPostProcess(dreUberPostProcess* settings)
{
    // The link is stored before the ownership tests, so getPostProcess returns the settings even
    // when the zone does not become their owner.
    m_postProcess = settings;
    if (settings == nullptr || settings->getDatabase() != getDatabase())
        return;
    // Owning one of our own owners would make a cycle that nothing destroys.
    int32_t depth = 0;
    // The walk begins at the zone itself, so settings equal to the zone are refused as well. The
    // depth limit ends the loop if the chain already runs in a circle.
    for (const PSSG::PObject* owner = this; owner != nullptr && depth < c_maxOwnerDepth;
         owner = owner->getOwnerObject(), ++depth)
        if (owner == settings)
            return;
    // From here on the destructor deletes these settings and save writes them, since both test for
    // this owner.
    settings->setOwnerObject(this);
}

PResult wgaUberPostProcessZoneComponent::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    wgaUberPostProcessZoneComponent* copy = static_cast<wgaUberPostProcessZoneComponent*>(clone);
    // Copied before the settings, so a failed settings clone leaves these two values already set
    // on the copy.
    copy->m_priority = m_priority;
    copy->m_disabled = m_disabled;
    if (m_postProcess == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    // Cloned into the copy's database, not the source's, so that the database test in
    // setPostProcess can pass and each zone owns separate settings.
    PSSG::PObject* settings = m_postProcess->clone(copy->getDatabase(), &result);
    // The clone's own error is passed on if there is one. A missing or wrongly typed object
    // without an error is reported as an invalid argument.
    if (settings == nullptr || !settings->isTypeOf(&dreUberPostProcess::s_element))
        return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_INVALID_ARGUMENT;
    copy->setPostProcess(static_cast<dreUberPostProcess*>(settings));
    return PSSG::PE_RESULT_NO_ERROR;
}

// The previous entity is ignored. Both steps below fill only what is absent, so repeated calls
// keep an existing root node and existing settings.
void wgaUberPostProcessZoneComponent::onEntityChanged(wacEntity*)
{
    wacEntity* entity = getEntity();
    PSSG::PDatabase* database = getDatabase();
    if (entity == nullptr || database == nullptr)
        return;
    // A root node of another type is kept too. zoneShape then finds no shape and the zone is not
    // drawn.
    if (entity->getRootNode() == nullptr)
    {
        PSSG::PDatabaseUniqueNameHelper name(database, "uberShape");
        PSSG::PObject* object =
            name.getText() != nullptr ? database->createAndAddObject(&dnoBoxShape::s_element, name.getText()) : nullptr;
        if (object != nullptr)
        {
            dnoBoxShape* shape = static_cast<dnoBoxShape*>(object);
            // Corners at -1000 and 1000 make a box 2000 units along each side, centred on the
            // origin of the shape.
            const float h = c_defaultHalfSize;
            shape->setBounds(PSSG::PVector4{-h, -h, -h, 0.0f}, PSSG::PVector4{h, h, h, 0.0f});
            (void)entity->setRootNode(shape);
        }
    }
    if (m_postProcess == nullptr)
    {
        PSSG::PDatabaseUniqueNameHelper name(database, "uberPostProc");
        PSSG::PObject* object = name.getText() != nullptr
                                    ? database->createAndAddObject(&dreUberPostProcess::s_element, name.getText())
                                    : nullptr;
        if (object != nullptr)
            setPostProcess(static_cast<dreUberPostProcess*>(object));
    }
}

namespace
{
// Shared filter of both drawing functions: it returns null for a null object, another type, a zone
// without entity, or a root node that is missing or no shape.
dnoShape* zoneShape(PSSG::PObject* object)
{
    if (object == nullptr || !object->isTypeOf(&wgaUberPostProcessZoneComponent::s_element))
        return nullptr;
    const wacEntity* entity = static_cast<wgaUberPostProcessZoneComponent*>(object)->getEntity();
    PSSG::PNode* root = entity != nullptr ? entity->getRootNode() : nullptr;
    return root != nullptr && root->isTypeOf(&dnoShape::s_element) ? static_cast<dnoShape*>(root) : nullptr;
}
} // namespace

bool wgaUberPostProcessZoneComponent::s_drawShape(PSSG::PObject* object)
{
    static constexpr float c_zoneColour[4] = {128.0f, 255.0f, 255.0f, 30.0f};
    dnoShape* shape = zoneShape(object);
    if (shape == nullptr)
        return false;
    // Stores the colour on the shape as well as drawing with it, because s_drawSelected reads it
    // back from there.
    shape->setDebugColor(c_zoneColour);
    shape->debugDraw(c_zoneColour, 0);
    return true;
}

bool wgaUberPostProcessZoneComponent::s_drawSelected(PSSG::PObject* object)
{
    dnoShape* shape = zoneShape(object);
    if (shape == nullptr)
        return false;
    shape->debugDrawSecondary(shape->getDebugColor(), 0);
    return true;
}

void wgaUberPostProcessZoneComponent::registerResources(CommonCore::tvResourceHandler& handler) const
{
    if (m_postProcess != nullptr)
        m_postProcess->registerResources(handler);
}

PResult wgaUberPostProcessZoneComponent::load(PSSG::PParser& parser)
{
    wgaAttributeExchange exchange(parser);
    exchange.number(s_priorityIndex, m_priority);
    exchange.boolean(s_disabledIndex, m_disabled);
    PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    // The settings are optional: they are read only if the parser stands on an element of their
    // type once the base is loaded.
    const PSSG::PElement* child = parser.getCurrentElement();
    if (result == PSSG::PE_RESULT_NO_ERROR && child != nullptr && child->isTypeOf(&dreUberPostProcess::s_element))
    {
        PSSG::PObject* object = nullptr;
        // Loading into the zone's own database lets setPostProcess make the zone the owner, so a
        // later save writes the settings again.
        result = PSSG::PDatabaseReadWrite::loadObject(getDatabase(), parser, &object);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
        if (object != nullptr && object->isTypeOf(&dreUberPostProcess::s_element))
            setPostProcess(static_cast<dreUberPostProcess*>(object));
        // From the settings' end tag onto what follows them.
        if (!parser.nextElement(true))
            return PSSG::readFailure(parser);
    }
    // Children other than a leading settings element are skipped, leaving the parser past this
    // component's content. An earlier error is returned without moving the parser further.
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

PResult wgaUberPostProcessZoneComponent::save(PSSG::PParser& parser)
{
    wgaAttributeExchange exchange(parser);
    exchange.number(s_priorityIndex, m_priority);
    exchange.boolean(s_disabledIndex, m_disabled);
    PResult result = exchange.getResult();
    // Attributes, base and child go out in the order load reads them, and each step runs only if
    // the one before succeeded.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    // Settings that are only linked are left out, so they do not come back through this zone when
    // it is loaded.
    if (result == PSSG::PE_RESULT_NO_ERROR && m_postProcess != nullptr && m_postProcess->getOwnerObject() == this)
        result = PSSG::PObjectSerialization::saveElement(*m_postProcess, parser);
    return result;
}

// ---- wgaWaterSimulationSwitch ----------------------------------------------------------------------------

void wgaWaterSimulationSwitch::publish(dreWaterSimulation& simulation) const { simulation.setEnabled(m_enabled); }

} // namespace Tarvel
