// dnoProbeSupport.h
// Helpers of the two probe kinds (cubemaps, light-probe volumes): reading
// an attribute while telling whether the file had it, and the marking and
// making of capture textures in a resource database, and the accessors of
// their editor descriptions. Internal to the probe sources.
#pragma once

#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/render/PSSGTexture.h"

#include <cstdint>

namespace Tarvel
{
namespace dnoProbeSupport
{
// True (value set) when the element carries the attribute with its kind.
inline bool readInt(PSSG::PParser& parser, int32_t index, int32_t& value)
{
    return parser.getAttributeKind(index) == PSSG::PE_ATTRIBUTE_KIND_INT && parser.getAttribute(index, &value);
}
inline bool readFloat(PSSG::PParser& parser, int32_t index, float& value)
{
    return parser.getAttributeKind(index) == PSSG::PE_ATTRIBUTE_KIND_FLOAT && parser.getAttribute(index, &value);
}
// Three floats into x, y and z; w is left alone.
inline bool readFloat3(PSSG::PParser& parser, int32_t index, PSSG::PVector4& value)
{
    float read[3];
    if (parser.getAttributeKind(index) != PSSG::PE_ATTRIBUTE_KIND_FLOAT3 || !parser.getAttribute(index, read))
        return false;
    value.x = read[0];
    value.y = read[1];
    value.z = read[2];
    return true;
}
// An integer flag: true when present and not 0.
inline bool readFlag(PSSG::PParser& parser, int32_t index)
{
    int32_t value = 0;
    (void)readInt(parser, index, value);
    return value != 0;
}

// The editor keeps the captures it bakes: editor-only data in the editor's
// memory block while the application is the editor, plain data otherwise.
inline void markForEditor(PSSG::PTexture& texture, const char* block)
{
    const bool editor = wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor;
    texture.setEditorOnlyData(editor);
    texture.setMemoryBlock(block, editor);
}
// A capture's pixels are let go once on the device, except in the editor,
// which reads them back (bind flags 4 and 8).
inline void markCapture(PSSG::PTexture& texture)
{
    texture.setBindFlags(uint8_t(texture.getBindFlags() | PSSG::PRenderDeviceBound::c_bindDiscardLocalAfterBind |
                                 PSSG::PRenderDeviceBound::c_bindKeepLocalAfterBindEditor));
}
// A new object of type named name in database (locked for writing by the
// caller), or the object of that name when it is of type; null otherwise.
inline PSSG::PObject* createOrFind(PSSG::PDatabase& database, const PSSG::PElement* type, const char* name)
{
    PSSG::PObject* made = database.createAndAddObject(type, name);
    if (made == nullptr)
        made = database.link(name);
    return made != nullptr && made->isTypeOf(type) ? made : nullptr;
}

// The editor descriptions' accessors: a value out, three floats out, three
// floats in (the fourth left 0).
template <typename T>
int32_t putValue(void* value, const T& v)
{
    *static_cast<T*>(value) = v;
    return 0;
}
inline int32_t putVector(void* value, const PSSG::PVector4& v)
{
    auto* out = static_cast<float*>(value);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    return 0;
}
inline PSSG::PVector4 takeVector(const void* value)
{
    const auto* in = static_cast<const float*>(value);
    return PSSG::PVector4{in[0], in[1], in[2], 0.0f};
}
} // namespace dnoProbeSupport
} // namespace Tarvel
