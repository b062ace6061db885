// dreLightBehavior.cpp
#include "engine/display/displayrender/lighting/dreLightBehavior.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displayrender/frame/dreRenderLibraries.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
// Gives a light its base intensity from an entity component and, when an effect is named, makes it
// flicker around that base. A behaviour binds to the entity's root node if that is a dnoLight, and
// the light points back at it; the update walks the visible lights and finds behaviours through
// that pointer alone. The effect is looked up by name in a library, so a library reload has to
// clear and resolve it again. Intensity and effect name are what files, property accessors and
// reflection exchange; the flicker's timer and step are run-time state.
int32_t s_intensityIndex = 0;
int32_t s_intensityEffectIndex = 0;
// Ties each attribute name to the index variable that load and save hand to the parser.
PSSG::PAttributeDefinition s_attributes[] = {
    {"intensity", &s_intensityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"intensityEffect", &s_intensityEffectIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

const CommonCore::tvReflectedTypeInfoOf<dreLightBehavior> s_typeInfo(dreLightBehavior::c_reflectedTypeId);
const wcoSceneGraphFactoryOf<dreLightBehavior> s_factory;

// ---- Editor description ------------------------------------------------------------
dreLightBehavior& behaviorOf(PSSG::PBase* object) { return *static_cast<dreLightBehavior*>(object); }
const dreLightBehavior& behaviorOf(const PSSG::PBase* object) { return *static_cast<const dreLightBehavior*>(object); }

// The value pointer is untyped in these accessors, so the type each one casts to must match the
// kind given for it in s_properties.
int32_t getIntensity(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<float*>(value) = behaviorOf(object).getIntensity();
    return 0;
}
int32_t setIntensity(PSSG::PBase* object, const void* value, uint32_t)
{
    behaviorOf(object).storeIntensity(*static_cast<const float*>(value));
    return 0;
}
// The caller passes the address of a character pointer; only that pointer is written, no text is
// copied.
int32_t getEffectName(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = behaviorOf(object).getIntensityEffectName();
    return 0;
}
int32_t setEffectName(PSSG::PBase* object, const void* value, uint32_t)
{
    // Goes through the setter so that the effect is resolved again along with the new name.
    behaviorOf(object).setIntensityEffectName(static_cast<const char*>(value));
    return 0;
}

PSSG::PPropertyAccessor s_properties[] = {
    {"intensity", PSSG::PE_PROPERTY_FLOAT, &dreLightBehavior::s_element, &getIntensity, &setIntensity},
    {"intensityEffect", PSSG::PE_PROPERTY_TEXT, &dreLightBehavior::s_element, &getEffectName, &setEffectName},
};
// The definition takes its entries and their count from this array, so a new property needs a line
// here as well as in s_properties.
PSSG::PPropertyRecord* s_records[] = {&s_properties[0], &s_properties[1]};
PSSG::PPropertyDefinition s_definition(&dreLightBehavior::s_element, "LightBehavior", uint32_t(std::size(s_records)),
                                       s_records);

// Visits every light behaviour of the current level under its lock.
template <typename Visit>
void forEachBehaviorOfCurrentLevel(Visit visit)
{
    const uint32_t id = wgaLevelManager::s_getCurrentLevelId();
    // Id 0 counts as no current level and is turned away before a lock is taken.
    if (id == 0)
        return;
    wgaLevelLock lock(id);
    wgaLevel* level = lock.getLevel();
    // Having an id does not ensure a level, so both the level and its database are tested once the
    // lock is held.
    if (level == nullptr || level->getDatabase() == nullptr)
        return;
    PSSG::forEachListed<dreLightBehavior>(level->getDatabase(), &dreLightBehavior::s_element, visit);
}
} // namespace

PSSG::PElement dreLightBehavior::s_element("LightBehavior", &PSSG::PObject::s_create<dreLightBehavior>,
                                           &wacComponent::s_element, s_attributes, int32_t(std::size(s_attributes)), 0);

void dreLightBehavior::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    PSSG::PPropertyDefinition::s_link(&s_definition);
}

bool dreLightBehavior::s_registerSerialization()
{
    return PSSG::PObjectSerialization::registerMembers<dreLightBehavior>(&s_element);
}

const PSSG::PElement* dreLightBehavior::getElement() const { return &s_element; }

bool dreLightBehavior::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

const CommonCore::tvReflectedTypeInfo* dreLightBehavior::reflectedTypeInfo() const { return &s_typeInfo; }

// Without this the light would keep pointing at a destroyed behaviour, and the next update of the
// visible lights would call into it.
dreLightBehavior::~dreLightBehavior() { detach(); }

PSSG::PResult dreLightBehavior::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = wacComponent::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR || !clone->isTypeOf(&s_element))
        return result;
    auto* copy = static_cast<dreLightBehavior*>(clone);
    // The light is left out on purpose of the one-to-one link: a clone gets its own through
    // attach. The flicker timer and step are not copied either.
    copy->m_intensity = m_intensity;
    copy->m_intensityEffectName = m_intensityEffectName;
    copy->m_effect = m_effect;
    return result;
}

// ---- Component hooks -----------------------------------------------------------------

bool dreLightBehavior::initializeResources()
{
    resolveIntensityEffect();
    return true;
}

void dreLightBehavior::onEntityChanged(wacEntity*)
{
    const wacEntity* entity = getEntity();
    // The behaviour's intensity is pushed onto the new light. A missing entity passes null, which
    // only detaches.
    attach(entity != nullptr ? entity->getRootNode() : nullptr);
}

void dreLightBehavior::onRootNodeChanged(PSSG::PNode*)
{
    const wacEntity* entity = getEntity();
    // Here a newly found light keeps the intensity it has, while the light left behind still gets
    // the stored value from detach.
    attachWithoutIntensity(entity != nullptr ? entity->getRootNode() : nullptr);
}

// ---- Values ------------------------------------------------------------------------

void dreLightBehavior::setIntensityEffectName(const char* name)
{
    // Null is stored as an empty name.
    m_intensityEffectName = name != nullptr ? name : "";
    resolveIntensityEffect();
}

void dreLightBehavior::resolveIntensityEffect()
{
    const dreLightBehaviorLibrary* library = dreLightBehaviorLibrary::s_get();
    // Without a library, the effect becomes null and updateLight leaves the light alone.
    m_effect = library != nullptr ? library->findEffect(getIntensityEffectName()) : nullptr;
}

// ---- The light -----------------------------------------------------------------------

dnoLight* dreLightBehavior::entityLight() const
{
    const wacEntity* entity = getEntity();
    PSSG::PNode* root = entity != nullptr ? entity->getRootNode() : nullptr;
    // Only the root node itself counts; a light deeper in the entity is not found.
    return root != nullptr && root->isTypeOf(&dnoLight::s_element) ? static_cast<dnoLight*>(root) : nullptr;
}

void dreLightBehavior::recoverValuesFromLightNode()
{
    // The light's present value becomes the base from which the flicker range is scaled.
    if (const dnoLight* light = entityLight())
        m_intensity = light->m_intensity;
}

void dreLightBehavior::reset()
{
    dnoLight* light = entityLight();
    if (light == nullptr)
        return;
    // With a step of 0 the light does not drift until a time of 1 has run out and updateLight
    // draws the first target.
    m_timeLeft = 1.0f;
    m_intensityStep = 0.0f;
    // The light's own value only: its setIntensity would write back here.
    light->m_intensity = m_intensity;
}

void dreLightBehavior::s_resetAllLightBehaviours()
{
    forEachBehaviorOfCurrentLevel([](dreLightBehavior* behavior) { behavior->reset(); });
}

void dreLightBehavior::attach(PSSG::PNode* root) { attachTo(root, true); }

void dreLightBehavior::attachWithoutIntensity(PSSG::PNode* root) { attachTo(root, false); }

void dreLightBehavior::attachTo(PSSG::PNode* root, bool withIntensity)
{
    // Comes before the type test, so a root that is no light still releases the old one, and
    // before m_light is overwritten, as detach needs it.
    detach();
    if (root == nullptr || !root->isTypeOf(&dnoLight::s_element))
        return;
    m_light = static_cast<dnoLight*>(root);
    // A light follows one behaviour: one that drove it before lets it go,
    // or it would keep a pointer the light no longer answers for.
    if (dreLightBehavior* previous = m_light->getLightBehavior(); previous != nullptr && previous != this)
        previous->forgetLight(m_light);
    // Otherwise the light keeps its own value until a flicker moves it.
    if (withIntensity)
        m_light->m_intensity = m_intensity;
    m_light->setLightBehavior(this);
}

void dreLightBehavior::detach()
{
    if (m_light == nullptr)
        return;
    // The flicker may have left the light at a passing value, so the base is put back before it is
    // let go.
    m_light->m_intensity = m_intensity;
    // Another behaviour may have taken the light over; clearing its pointer then would cut that
    // one off from updates.
    if (m_light->getLightBehavior() == this)
        m_light->setLightBehavior(nullptr);
    m_light = nullptr;
}

// ---- Flicker -----------------------------------------------------------------------

void dreLightBehavior::updateLight(PSSG::PLightNode& light, float dt)
{
    const dreLightIntensityEffect* effect = m_effect;
    if (effect == nullptr)
        return;
    // The effect's limits are factors on the base: an intensity of 10 with factors 0.5 and 1.5
    // ranges from 5 to 15.
    const float low = m_intensity * effect->m_intensityMin;
    const float high = m_intensity * effect->m_intensityMax;
    // The light holds the running value and m_intensity stays the base, so the range does not
    // wander with the flicker.
    const float current = light.m_intensity;
    m_timeLeft -= dt;
    if (m_timeLeft < 0.0f)
    {
        // The frequency is used as the time until the next target, so a larger one flickers more
        // slowly. Whatever is not above the minimum, NaN included, is replaced by it, since this
        // value divides the step below.
        m_timeLeft = effect->m_frequency > c_minimumTimeLeft ? effect->m_frequency : c_minimumTimeLeft;
        // The calling thread's own generator: the collection runs on a
        // worker, beside others that draw random numbers.
        const float random = float(CommonCore::tvRand() & 0xFF);
        // The low byte gives 256 possible draws: 0 lands on low, and each larger one moves the
        // target by a further c_randomScale of the range.
        const float target = random * c_randomScale * (high - low) + low;
        // A rate that reaches the target just as the time runs out: from 6 to 12 in 0.5 gives 12,
        // so a dt of 0.1 adds 1.2.
        m_intensityStep = (target - current) / m_timeLeft;
    }
    float next = current + dt * m_intensityStep;
    // A long frame can carry the light past its target, so the result is held within the range.
    // The negated test also catches NaN, which becomes high.
    if (!(next < high))
        next = high;
    if (next < low)
        next = low;
    light.m_intensity = next;
}

void dreLightBehavior::s_updateVisibleLights(const CommonCore::tvVector<PSSG::PLightNode*>& lights)
{
    const wcoClock* clock = dreLightBehaviorListener::s_getFrameClock();
    // One delta serves the whole list, so the lights advance together. Without a clock it is 0 and
    // the timers stand still.
    const float dt = clock != nullptr ? float(clock->getGameDelta()) : 0.0f;
    for (PSSG::PLightNode* node : lights)
    {
        // The list holds general light nodes, so the type must be tested before the cast that
        // reaches the behaviour pointer.
        if (node == nullptr || !node->isTypeOf(&dnoLight::s_element))
            continue;
        if (dreLightBehavior* behavior = static_cast<dnoLight*>(node)->getLightBehavior())
            behavior->updateLight(*node, dt);
    }
}

// ---- Files and types -------------------------------------------------------------------

PSSG::PResult dreLightBehavior::load(PSSG::PParser& parser)
{
    // An attribute that is missing or of another kind leaves the member at the value it had.
    if (parser.getAttributeKind(s_intensityIndex) == PSSG::PE_ATTRIBUTE_KIND_FLOAT)
        (void)parser.getAttribute(s_intensityIndex, &m_intensity);
    const char* effect = nullptr;
    if (parser.getAttributeKind(s_intensityEffectIndex) == PSSG::PE_ATTRIBUTE_KIND_STRING &&
        parser.getAttribute(s_intensityEffectIndex, &effect))
        m_intensityEffectName = effect != nullptr ? effect : "";
    // Needs the name read just above. If the library is not there yet the effect stays null, and
    // initializeResources looks it up once more.
    resolveIntensityEffect();
    const PSSG::PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

PSSG::PResult dreLightBehavior::save(PSSG::PParser& parser)
{
    // The base intensity is written, not the light's momentary one. The first failure stops the
    // writing and is returned.
    PSSG::PResult result = parser.writeAttribute(s_intensityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &m_intensity);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result =
            parser.writeAttribute(s_intensityEffectIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, getIntensityEffectName());
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PObjectSerialization::saveBase(*this, parser);
}

// The behaviour is not standard-layout, but it has no virtual base: its
// members lie at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void dreLightBehavior::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    const CommonCore::tvReflectedTypeDescription text{wcoHashString, "tvString"};
    const CommonCore::tvReflectedTypeDescription number{wcoHashFloat, "float"};
    const struct
    {
        const char* m_name;
        uint32_t m_offset;
        // A reference, so the two descriptions above must outlive the table; they are locals of
        // the same function.
        const CommonCore::tvReflectedTypeDescription& m_type;
        bool m_persistent;
    } fields[] = {
        {"intensityEffectName", uint32_t(offsetof(dreLightBehavior, m_intensityEffectName)), text, true},
        {"intensity", uint32_t(offsetof(dreLightBehavior, m_intensity)), number, true},
        // The flicker's run-time state: a prototype or a save starts it over.
        {"timeLeft", uint32_t(offsetof(dreLightBehavior, m_timeLeft)), number, false},
        {"intensityStep", uint32_t(offsetof(dreLightBehavior, m_intensityStep)), number, false},
    };
    CommonCore::tvReflectedClassStep& step = builder.beginClass(
        c_reflectedTypeId, "dreLightBehavior", wacComponent::c_reflectedTypeId, &s_factory, &s_typeInfo);
    // The current field is the one just added, so the flag has to be set before the next is added.
    // A field that failed is left alone.
    for (const auto& field : fields)
        if (!step.addField(field.m_name, field.m_offset, field.m_type).currentFieldFailed() && !field.m_persistent)
            step.getCurrentField()->setPersistent(false);
}
#pragma GCC diagnostic pop

// ---- Listener ------------------------------------------------------------------------

bool dreLightBehaviorListener::s_isLibraryReload(const tviEvent& event)
{
    // The cast alone reads nothing; the text is compared only after the category, the id and the
    // null test have passed.
    const char* file = static_cast<const char*>(event.subject);
    return event.category == WGA_EVENT_CATEGORY_LIBRARY && (event.id == 0 || event.id == 1) && file != nullptr &&
           std::strcmp(file, dreLightBehaviorLibrary::c_fileName) == 0;
}

void dreLightBehaviorListener::onEngineEvent(const tviEvent& event)
{
    if (!s_isLibraryReload(event))
        return;
    // The filter above lets only ids 0 and 1 through, which bounds this index.
    ++m_reloads[event.id];
    // Id 1 looks each effect up again by name, id 0 clears it. Both reach only the behaviours of
    // the current level.
    if (event.id == 1)
        forEachBehaviorOfCurrentLevel([](dreLightBehavior* behavior) { behavior->resolveIntensityEffect(); });
    else
        forEachBehaviorOfCurrentLevel([](dreLightBehavior* behavior) { behavior->clearIntensityEffect(); });
}

} // namespace Tarvel
