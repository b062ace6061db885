// PSSGRenderInstance.cpp
#include "scenegraph/PSSGRenderInstance.h"

#include "scenegraph/PSSGElement.h"
#include "scenegraph/PSSGRenderNode.h"

namespace PSSG
{
namespace
{
PAttributeDefinition s_renderInstanceAttributes[] = {
    {"streamCount", &PRenderInstance::s_streamCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"shader", &PRenderInstance::s_shaderIndex, PE_ATTRIBUTE_KIND_STRING},
};
} // namespace

int32_t PRenderInstance::s_streamCountIndex = 0;
int32_t PRenderInstance::s_shaderIndex = 0;
PElement PRenderInstance::s_element("RENDERINSTANCE", nullptr, &PObject::s_element, s_renderInstanceAttributes,
                                    int32_t(sizeof(s_renderInstanceAttributes) / sizeof(s_renderInstanceAttributes[0])),
                                    0);

PRenderInstance::PRenderInstance(PDatabase* database, const char* name)
    : PObject(database, name), m_renderNode(nullptr), m_nextInNode(nullptr), m_platformData(nullptr),
      m_changeCounter(0), m_dirtyFlags(c_dirtyCreateAndUpload), m_changed(false)
{
}

PRenderInstance::~PRenderInstance()
{
    // A node must not keep a link to an instance that is gone.
    if (m_renderNode != nullptr)
        m_renderNode->removeRenderInstance(this);
    delete m_platformData;
    m_platformData = nullptr;
}

const PElement* PRenderInstance::getElement() const { return &s_element; }

bool PRenderInstance::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

void PRenderInstance::setPlatformData(PRenderPlatformData* data)
{
    if (data == m_platformData)
        return;
    delete m_platformData;
    m_platformData = data;
}

void PRenderInstance::releasePlatformData()
{
    delete m_platformData;
    m_platformData = nullptr;
    ++m_changeCounter;
    m_dirtyFlags = c_dirtyCreateAndUpload;
}

} // namespace PSSG
