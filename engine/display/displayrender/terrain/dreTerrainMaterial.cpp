// dreTerrainMaterial.cpp
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"

#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/render/PSSGTexture.h"

namespace Tarvel
{
PSSG::PElement dreTerrainMaterial::s_element("TERRAINMATERIAL", &PSSG::PObject::s_create<dreTerrainMaterial>,
                                             &PSSG::PMaterial::s_element, nullptr, 0, 0);
PSSG::PElement dreTerrainMaterialsLegacy::s_element("TERRAINMATERIALSLEGACY",
                                                    &PSSG::PObject::s_create<dreTerrainMaterialsLegacy>,
                                                    &PSSG::PMaterial::s_element, nullptr, 0, 0);

void dreTerrainMaterial::registerResources(CommonCore::tvResourceHandler&) const {}

PSSG::PTexture* dreTerrainMaterial::getTexture(const char* parameter) const
{
    PSSG::PObject* object = getObject(parameter);
    return object != nullptr && object->isTypeOf(&PSSG::PTexture::s_element) ? static_cast<PSSG::PTexture*>(object)
                                                                             : nullptr;
}

void dreTerrainMaterialsLegacy::registerResources(CommonCore::tvResourceHandler&) const {}

void dreTerrainMaterialsLegacy::visitTextures(PSSG::PDX11CommandList& list, uint32_t mask) const
{
    for (uint32_t i = 0; i < getParameterCount(); ++i)
    {
        PSSG::PObject* object = getParameter(i)->getObject();
        if (object != nullptr && object->isTypeOf(&PSSG::PTexture::s_element))
            list.getPlatformData(static_cast<PSSG::PTexture*>(object), PSSG::PPlatformDataRequest{int32_t(mask), -1});
    }
}

} // namespace Tarvel
