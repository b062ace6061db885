// PSSGCameraNode.cpp
#include "scenegraph/nodes/PSSGCameraNode.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGParser.h"

namespace PSSG
{
namespace
{
// In the order the database files list them.
PAttributeDefinition s_cameraAttributes[] = {
    {"isPerspective", &PCameraNode::s_isPerspectiveIndex, PE_ATTRIBUTE_KIND_INT},
    {"isSymmetric", &PCameraNode::s_isSymmetricIndex, PE_ATTRIBUTE_KIND_INT},
    {"nearPlane", &PCameraNode::s_nearPlaneIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"farPlane", &PCameraNode::s_farPlaneIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"top", &PCameraNode::s_topIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"bottom", &PCameraNode::s_bottomIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"left", &PCameraNode::s_leftIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"right", &PCameraNode::s_rightIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"aspect", &PCameraNode::s_aspectIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"FOV", &PCameraNode::s_fovIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"FOVRight", &PCameraNode::s_fovRightIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"FOVLeft", &PCameraNode::s_fovLeftIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"FOVTop", &PCameraNode::s_fovTopIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"FOVBottop", &PCameraNode::s_fovBottomIndex, PE_ATTRIBUTE_KIND_FLOAT},
};

// Changes value only when the attribute is present as an integer, so an absent one leaves the
// current setting. Any non-zero number counts as true.
void readBool(PParser& parser, int32_t index, bool& value)
{
    // The parser writes a whole 32-bit integer, so it needs a variable of that size rather than
    // the bool itself.
    int32_t read = 0;
    if (parser.getAttributeKind(index) == PE_ATTRIBUTE_KIND_INT && parser.getAttribute(index, &read))
        value = read != 0;
}

// The kind is checked first, so an attribute of another kind is never read into the float.
void readFloat(PParser& parser, int32_t index, float& value)
{
    if (parser.getAttributeKind(index) == PE_ATTRIBUTE_KIND_FLOAT)
        parser.getAttribute(index, &value);
}

// Stored as the integer 1 or 0, the kind that readBool insists on.
PResult writeBool(PParser& parser, int32_t index, bool value)
{
    const int32_t written = value ? 1 : 0;
    return parser.writeAttribute(index, PE_ATTRIBUTE_KIND_INT, &written);
}

PResult writeFloat(PParser& parser, int32_t index, float value)
{
    return parser.writeAttribute(index, PE_ATTRIBUTE_KIND_FLOAT, &value);
}
} // namespace

// The attribute table above holds the addresses of these variables, and load and save pass their
// current values to the parser. Each must stay paired with its own table row.
int32_t PCameraNode::s_isPerspectiveIndex = 0;
int32_t PCameraNode::s_isSymmetricIndex = 0;
int32_t PCameraNode::s_nearPlaneIndex = 0;
int32_t PCameraNode::s_farPlaneIndex = 0;
int32_t PCameraNode::s_topIndex = 0;
int32_t PCameraNode::s_bottomIndex = 0;
int32_t PCameraNode::s_leftIndex = 0;
int32_t PCameraNode::s_rightIndex = 0;
int32_t PCameraNode::s_aspectIndex = 0;
int32_t PCameraNode::s_fovIndex = 0;
int32_t PCameraNode::s_fovRightIndex = 0;
int32_t PCameraNode::s_fovLeftIndex = 0;
int32_t PCameraNode::s_fovTopIndex = 0;
int32_t PCameraNode::s_fovBottomIndex = 0;
// The count comes from the table itself, so a new row needs no second edit here.
PElement PCameraNode::s_element("CAMERANODE", &PObject::s_create<PCameraNode>, &PNode::s_element, s_cameraAttributes,
                                int32_t(sizeof(s_cameraAttributes) / sizeof(s_cameraAttributes[0])), 0);

// The view-projection stays the identity, without the projection in it, until
// updateInverseGlobalMatrix runs.
PCameraNode::PCameraNode(PDatabase* database, const char* name)
    : PNode(database, name), m_inverseGlobalMatrix(PMatrix4::identity()), m_viewProjection(PMatrix4::identity())
{
    m_projection.build();
    const float e = c_defaultBoundsExtent;
    setBounds(PVector4{-e, -e, -e, 0}, PVector4{e, e, e, 0});
}

const PElement* PCameraNode::getElement() const { return &s_element; }

bool PCameraNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Also needed after a projection change: setFOV and updateProjection rebuild only the projection
// matrix and leave the view-projection with the old one.
void PCameraNode::updateInverseGlobalMatrix()
{
    m_inverseGlobalMatrix = PMatrix4::affineInverse(getGlobalMatrix());
    m_viewProjection = multiplyMatrices(m_inverseGlobalMatrix, m_projection.m_projection);
}

PResult PCameraNode::load(PParser& parser)
{
    PCameraProjection& p = m_projection;
    // The mode has to be known first, since it decides which attributes are read and what each
    // parameter slot means.
    readBool(parser, s_isPerspectiveIndex, p.m_isPerspective);
    readFloat(parser, s_nearPlaneIndex, p.m_nearPlane);
    readFloat(parser, s_farPlaneIndex, p.m_farPlane);
    if (p.m_isPerspective)
    {
        readBool(parser, s_isSymmetricIndex, p.m_isSymmetric);
        if (p.m_isSymmetric)
        {
            // The modes share the four slots. On a new node an absent attribute leaves 45 in slot
            // 0, 1 in slot 1 and 0 in the other two, whatever the mode takes them for.
            readFloat(parser, s_fovIndex, p.m_parameters[PCameraProjection::c_fov]);
            readFloat(parser, s_aspectIndex, p.m_parameters[PCameraProjection::c_aspect]);
        }
        else
        {
            readFloat(parser, s_fovRightIndex, p.m_parameters[PCameraProjection::c_fovRight]);
            readFloat(parser, s_fovLeftIndex, p.m_parameters[PCameraProjection::c_fovLeft]);
            readFloat(parser, s_fovTopIndex, p.m_parameters[PCameraProjection::c_fovTop]);
            readFloat(parser, s_fovBottomIndex, p.m_parameters[PCameraProjection::c_fovBottom]);
        }
    }
    else
    {
        readFloat(parser, s_topIndex, p.m_top);
        readFloat(parser, s_bottomIndex, p.m_parameters[PCameraProjection::c_bottom]);
        readFloat(parser, s_leftIndex, p.m_parameters[PCameraProjection::c_left]);
        readFloat(parser, s_rightIndex, p.m_parameters[PCameraProjection::c_right]);
        readFloat(parser, s_aspectIndex, p.m_parameters[PCameraProjection::c_orthoAspect]);
    }
    // An error here returns before the build, so the parameters are already replaced while the
    // matrix is still the earlier one.
    const PResult result = PNode::load(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Runs once all parameters are in. In orthographic mode it also replaces the aspect just read
    // with the one computed from the extents.
    p.build();
    return PE_RESULT_NO_ERROR;
}

// Writes the same set of attributes that load reads for the mode. Each write runs only while the
// result is free of errors, so the first error is the one returned.
PResult PCameraNode::save(PParser& parser)
{
    const PCameraProjection& p = m_projection;
    PResult result = writeBool(parser, s_isPerspectiveIndex, p.m_isPerspective);
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloat(parser, s_nearPlaneIndex, p.m_nearPlane);
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloat(parser, s_farPlaneIndex, p.m_farPlane);
    if (p.m_isPerspective)
    {
        if (result == PE_RESULT_NO_ERROR)
            result = writeBool(parser, s_isSymmetricIndex, p.m_isSymmetric);
        // Both lists follow the slot order of m_parameters, because entry i is written with
        // parameter i: FOV is slot 0 and aspect slot 1. Reordering a list would store values under
        // the wrong names.
        const int32_t symmetric[] = {s_fovIndex, s_aspectIndex};
        const int32_t asymmetric[] = {s_fovRightIndex, s_fovLeftIndex, s_fovTopIndex, s_fovBottomIndex};
        const int32_t* indices = p.m_isSymmetric ? symmetric : asymmetric;
        const int32_t count = p.m_isSymmetric ? 2 : 4;
        for (int32_t i = 0; i < count && result == PE_RESULT_NO_ERROR; ++i)
            result = writeFloat(parser, indices[i], p.m_parameters[i]);
    }
    else
    {
        if (result == PE_RESULT_NO_ERROR)
            result = writeFloat(parser, s_topIndex, p.m_top);
        // Slot order again: bottom 0, left 1, right 2, aspect 3. The top is written separately
        // because it lies outside the array.
        const int32_t indices[] = {s_bottomIndex, s_leftIndex, s_rightIndex, s_aspectIndex};
        for (int32_t i = 0; i < 4 && result == PE_RESULT_NO_ERROR; ++i)
            result = writeFloat(parser, indices[i], p.m_parameters[i]);
    }
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return PNode::save(parser);
}

PResult PCameraNode::cloneData(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PNode::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Must come before the cast below, which does no checking of its own.
    if (!clone->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    // The block includes the built matrix, so no build is needed. The inverse global matrix and
    // view-projection are not copied here; updateInverseGlobalMatrix on the clone computes them.
    static_cast<PCameraNode*>(clone)->m_projection = m_projection;
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
