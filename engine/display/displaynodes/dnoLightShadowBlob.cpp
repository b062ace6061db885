// dnoLightShadowBlob.cpp
#include "engine/display/displaynodes/dnoLightShadowBlob.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGParser.h"

#include <iterator>

namespace Tarvel
{
namespace
{
// Makes a light whose extra state is one float, the falloff, and exposes it both as a stored
// attribute and as a float property. Attributes run through load and save, property access through
// the two small accessor functions, and all of them end at the same member. Blobs made at run time
// come from s_create, which builds them through the database by their element and then overwrites
// the constructor's defaults. s_registerElementType hands the element and its property definition
// to the scene graph.
int32_t s_falloffIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {
    {"falloff", &s_falloffIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};

dnoLightShadowBlob& blobOf(PSSG::PBase* object) { return *static_cast<dnoLightShadowBlob*>(object); }
// The caller's value must point at a float, matching the kind in the property table; the last
// argument is ignored.
int32_t getFalloff(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<float*>(value) = static_cast<const dnoLightShadowBlob*>(object)->getFalloff();
    return 0;
}
int32_t setFalloff(PSSG::PBase* object, const void* value, uint32_t)
{
    blobOf(object).setFalloff(*static_cast<const float*>(value));
    return 0;
}
PSSG::PPropertyAccessor s_blobProperties[] = {
    {"Falloff", PSSG::PE_PROPERTY_FLOAT, &dnoLightShadowBlob::s_element, &getFalloff, &setFalloff},
};
PSSG::PPropertyRecord* s_blobRecords[] = {&s_blobProperties[0]};
PSSG::PPropertyDefinition s_blobDefinition(&dnoLightShadowBlob::s_element, "LightShadowBlob",
                                           uint32_t(std::size(s_blobRecords)), s_blobRecords);
} // namespace

PSSG::PElement dnoLightShadowBlob::s_element("LightShadowBlob", &PSSG::PObject::s_create<dnoLightShadowBlob>,
                                             &dnoLight::s_element, s_attributes, int32_t(std::size(s_attributes)), 0);

// The base constructor runs first, so the type and attenuation set here replace whatever it chose.
// The falloff starts from its member initialiser, 0.8.
dnoLightShadowBlob::dnoLightShadowBlob(PSSG::PDatabase* database, const char* name) : dnoLight(database, name)
{
    m_type = c_blobLightType;
    m_attenuation = c_defaultAttenuation;
}

PSSG::PResult dnoLightShadowBlob::load(PSSG::PParser& parser)
{
    // Starts from the current value, so an absent attribute leaves the falloff as it was and is
    // not an error; the result returned is the light's alone.
    float falloff = m_falloff;
    if (parser.getAttribute(s_falloffIndex, &falloff))
        m_falloff = falloff;
    return dnoLight::load(parser);
}

PSSG::PResult dnoLightShadowBlob::save(PSSG::PParser& parser)
{
    // The falloff is written ahead of the light's attributes, and a failure here returns before
    // any of those are written.
    const PSSG::PResult result = parser.writeAttribute(s_falloffIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &m_falloff);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : dnoLight::save(parser);
}

PSSG::PResult dnoLightShadowBlob::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    // The light's part is copied first. A null clone, or one that is not a blob, still returns the
    // light's result, just without a falloff.
    const PSSG::PResult result = dnoLight::cloneData(clone, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR && clone != nullptr && clone->isTypeOf(&s_element))
        static_cast<dnoLightShadowBlob*>(clone)->m_falloff = m_falloff;
    return result;
}

dnoLightShadowBlob* dnoLightShadowBlob::s_create(PSSG::PDatabase* database, float attenuation, float falloff)
{
    if (database == nullptr)
        return nullptr;
    const PSSG::PDatabaseUniqueNameHelper name(database, "blob");
    if (name.getText() == nullptr)
        return nullptr;
    PSSG::PObject* object = database->createAndAddObject(&s_element, name.getText(), nullptr);
    if (object == nullptr)
        return nullptr;
    auto* blob = static_cast<dnoLightShadowBlob*>(object);
    // Gameplay's blobs live with the running game only.
    blob->setIsTransient(true);
    // Both values go in before the box update below, so it runs on the caller's numbers and not on
    // the defaults of 200 and 0.8.
    blob->m_attenuation = attenuation;
    blob->m_falloff = falloff;
    (void)blob->updateBoundingBox();
    return blob;
}

void dnoLightShadowBlob::drawBox(const float colour[4]) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw != nullptr)
        draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), colour, 3);
}

bool dnoLightShadowBlob::s_drawEditor(PSSG::PObject* object, const amaDrawOptions*)
{
    // False means the object was not a blob. A blob gives true even when there is no draw manager
    // and drawBox draws nothing.
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    const float white[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    static_cast<dnoLightShadowBlob*>(object)->drawBox(white);
    return true;
}

bool dnoLightShadowBlob::s_drawSelected(PSSG::PObject* object, const amaDrawOptions*)
{
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    const float white[4] = {255.0f, 255.0f, 255.0f, 0.0f};
    static_cast<dnoLightShadowBlob*>(object)->drawShape(white, 3);
    return true;
}

void dnoLightShadowBlob::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    PSSG::PPropertyDefinition::s_link(&s_blobDefinition);
}

} // namespace Tarvel
