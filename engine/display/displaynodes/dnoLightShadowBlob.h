// dnoLightShadowBlob.h
// A soft blob shadow under a character or object: a light of its own kind
// (type 5, which no light file holds) with a falloff. Gameplay creates blobs
// at run time through the engine service interface, which marks them
// transient, so that a blob is never written to a level. Everything else,
// the shadow-cache members included, is the light's. Main thread.
#pragma once

#include "engine/display/displaynodes/dnoLight.h"
#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
class TV_EXPORT dnoLightShadowBlob final : public dnoLight
{
public:
    // The light type of a blob, past every type a light file can name.
    static constexpr int32_t c_blobLightType = 5;
    static constexpr float c_defaultAttenuation = 200.0f;
    static constexpr float c_defaultFalloff = 0.8f;

    dnoLightShadowBlob(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // "falloff", then the light's attributes.
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    // The light's data (not its cache) and the falloff.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    float getFalloff() const { return m_falloff; }
    void setFalloff(float falloff) { m_falloff = falloff; }

    // A transient blob named from "blob" (unique in database), attached to
    // no parent, with attenuation and falloff; null when it cannot be made.
    static dnoLightShadowBlob* s_create(PSSG::PDatabase* database, float attenuation, float falloff);

    // Editor hooks: the box placed by the global matrix in white outlines,
    // and the selected blob's light shape in white with no opacity, as
    // outlines (which draw at full opacity).
    static bool s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options);

    // Element "LightShadowBlob" (parent "Light") with its description
    // "LightShadowBlob" ("Falloff").
    static PSSG::PElement s_element;
    static void s_registerElementType();

private:
    // Draws the box in colour with outline mode 3.
    void drawBox(const float colour[4]) const;

    float m_falloff = c_defaultFalloff;
};

} // namespace Tarvel
