// PSSGShaderDefinitions.cpp
#include "scenegraph/shading/PSSGShaderDefinitions.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGSampler.h"

#include <utility>

namespace PSSG
{
using CommonCore::tvTag;

namespace
{
// The smallest a child element can be in either file form (a start and an
// end tag): what bounds a count of them read from a file.
constexpr uint64_t c_minChildElementBytes = 8;

// Each row ties an attribute's file name to the static index that load and save hand to the parser
// for it, so a new attribute needs a row here as well as its read and its write. The six usage
// rows point into one array by stage constant, which lets load and save run over the stages in a
// loop.
PAttributeDefinition s_cbAttributes[] = {
    {"name", &PShaderConstantBufferDefinition::s_nameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"bindId", &PShaderConstantBufferDefinition::s_bindIdIndex, PE_ATTRIBUTE_KIND_INT},
    {"cbSize", &PShaderConstantBufferDefinition::s_cbSizeIndex, PE_ATTRIBUTE_KIND_INT},
    {"ParamCount", &PShaderConstantBufferDefinition::s_paramCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"isStructured", &PShaderConstantBufferDefinition::s_isStructuredIndex, PE_ATTRIBUTE_KIND_INT},
    {"isUsedByVertex", &PShaderConstantBufferDefinition::s_usedByIndex[PShaderConstantBufferDefinition::c_vertex],
     PE_ATTRIBUTE_KIND_INT},
    {"isUsedByPixel", &PShaderConstantBufferDefinition::s_usedByIndex[PShaderConstantBufferDefinition::c_pixel],
     PE_ATTRIBUTE_KIND_INT},
    {"isUsedByDomain", &PShaderConstantBufferDefinition::s_usedByIndex[PShaderConstantBufferDefinition::c_domain],
     PE_ATTRIBUTE_KIND_INT},
    {"isUsedByHull", &PShaderConstantBufferDefinition::s_usedByIndex[PShaderConstantBufferDefinition::c_hull],
     PE_ATTRIBUTE_KIND_INT},
    {"isUsedByCompute", &PShaderConstantBufferDefinition::s_usedByIndex[PShaderConstantBufferDefinition::c_compute],
     PE_ATTRIBUTE_KIND_INT},
    {"isUsedByGeometry", &PShaderConstantBufferDefinition::s_usedByIndex[PShaderConstantBufferDefinition::c_geometry],
     PE_ATTRIBUTE_KIND_INT},
};
// The render type is kept in the file as a string and in memory as a pointer: load looks the name
// up with PRenderDataType::find, and save writes getName back.
PAttributeDefinition s_streamAttributes[] = {
    {"name", &PShaderStreamDefinition::s_nameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"dataType", &PShaderStreamDefinition::s_dataTypeIndex, PE_ATTRIBUTE_KIND_INT},
    {"renderType", &PShaderStreamDefinition::s_renderTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"index", &PShaderStreamDefinition::s_indexIndex, PE_ATTRIBUTE_KIND_INT},
    {"used", &PShaderStreamDefinition::s_usedIndex, PE_ATTRIBUTE_KIND_INT},
};
// The resource's value has no row here, because it is stored as a child element after these
// attributes.
PAttributeDefinition s_resourceAttributes[] = {
    {"name", &PShaderResourceDefinition::s_nameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"type", &PShaderResourceDefinition::s_typeIndex, PE_ATTRIBUTE_KIND_INT},
    {"texType", &PShaderResourceDefinition::s_texTypeIndex, PE_ATTRIBUTE_KIND_INT},
    {"id", &PShaderResourceDefinition::s_idIndex, PE_ATTRIBUTE_KIND_INT},
};

// N is deduced from the array's type, so a row added to a table is counted by itself, and passing
// a plain pointer does not compile.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return int32_t(N);
}

// The record's name; an absent name is the empty text (with its checksum).
void loadName(PParser& parser, int32_t index, tvTag& name)
{
    const char* text = nullptr;
    parser.exchangeString(index, text);
    name = text != nullptr ? text : "";
}

// The value starts at 0, so 0 is what the caller gets when exchangeInt stores nothing. It comes
// back as a full 32-bit integer so that callers can check its range before narrowing it.
int32_t readInt(PParser& parser, int32_t index)
{
    int32_t value = 0;
    parser.exchangeInt(index, value);
    return value;
}

// A name for messages: never null.
const char* printable(const tvTag& name) { return name.c_str() != nullptr ? name.c_str() : ""; }

// Shared refusal for the load methods: it records both element names and returns the code to pass
// on. A parser with no current element, or an element without a name, is reported as "none", so a
// null never reaches the format string.
PResult wrongElement(const PParser& parser, const PElement& expected)
{
    const PElement* found = parser.getCurrentElement();
    PError::setLastError("Expected a %s element, found %s", expected.getName(),
                         found != nullptr && found->getName() != nullptr ? found->getName() : "none");
    return PE_RESULT_CORRUPT_DATA_SOURCE;
}

// Opens a record's element and writes its name when it has one.
PResult beginRecord(PParser& parser, const PElement& element, int32_t nameIndex, const tvTag& name)
{
    const PResult result = parser.beginElement(&element);
    // A record without a name also leaves here, with the success of beginElement. The attribute is
    // then left out, and loadName turns its absence back into the empty text.
    if (result != PE_RESULT_NO_ERROR || name.empty())
        return result;
    return parser.writeAttribute(nameIndex, PE_ATTRIBUTE_KIND_STRING, name.c_str());
}

// Taking value as an int32_t widens the 8-bit and 16-bit fields before their address is passed on.
// The address of such a field itself would point at fewer bytes than an integer attribute has.
void writeInt(PParser& parser, int32_t index, int32_t value)
{
    parser.writeAttribute(index, PE_ATTRIBUTE_KIND_INT, &value);
}

// Lets the callers below accept a null handler: PShaderParameterValue::clone is then given the
// shared resolver instead.
PLinkHandler* orResolver(PLinkHandler* handler)
{
    return handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton;
}
} // namespace

// ---- Constant buffers -------------------------------------------------------

int32_t PShaderConstantBufferDefinition::s_nameIndex = 0;
int32_t PShaderConstantBufferDefinition::s_bindIdIndex = 0;
int32_t PShaderConstantBufferDefinition::s_cbSizeIndex = 0;
int32_t PShaderConstantBufferDefinition::s_paramCountIndex = 0;
int32_t PShaderConstantBufferDefinition::s_isStructuredIndex = 0;
// One index for each stage, in the order of the stage constants that also index m_usedBy; the two
// arrays must stay in step.
int32_t PShaderConstantBufferDefinition::s_usedByIndex[c_stageCount] = {};
// load recognises a record by comparing the parser's current element with this object's address,
// not by its name.
PElement PShaderConstantBufferDefinition::s_element("SHADERCBDEFINITION", nullptr, nullptr, s_cbAttributes,
                                                    countOf(s_cbAttributes), 0);

PResult PShaderConstantBufferDefinition::copy(const PShaderConstantBufferDefinition& source, PObject* owner,
                                              PLinkHandler* handler)
{
    // Without this test a self-copy would clear the parameter list it is about to read from.
    if (&source == this)
        return PE_RESULT_NO_ERROR;
    m_name = source.m_name;
    m_bindId = source.m_bindId;
    m_cbSize = source.m_cbSize;
    m_isStructured = source.m_isStructured;
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
        m_usedBy[stage] = source.m_usedBy[stage];
    // Clearing before the resize makes every entry a default-constructed one, so nothing of an old
    // parameter survives into the copy.
    m_parameters.clear();
    m_parameters.resize(source.m_parameters.size());
    PResult result = PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < source.m_parameters.size(); ++i)
    {
        // A parameter that fails does not stop the loop: the rest are still copied and the list
        // keeps the source's length. The first failure is what the caller gets.
        const PResult copied = m_parameters[i].copy(source.m_parameters[i], owner, handler);
        if (result == PE_RESULT_NO_ERROR)
            result = copied;
    }
    return result;
}

// The slot offset is the key. Adding a parameter again at its offset succeeds without a second
// entry, while a different parameter at that offset is refused. For example, with a 16-byte
// parameter at offset 32, the same definition again returns no error, but one of another name or
// of 12 bytes at offset 32 returns PE_RESULT_UNKNOWN_ERROR. In both cases the list stays as it
// was.
PResult PShaderConstantBufferDefinition::addParameterDefinition(const PShaderParameterDefinition& definition,
                                                                PObject* owner)
{
    for (uint32_t i = 0; i < m_parameters.size(); ++i)
    {
        const PShaderParameterDefinition& present = m_parameters[i];
        if (present.getSlotOffset() != definition.getSlotOffset())
            continue;
        const bool same = present.getKind() == definition.getKind() && present.getFormat() == definition.getFormat() &&
                          present.getSlotSize() == definition.getSlotSize() &&
                          present.getName() == definition.getName();
        return same ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
    }
    // The copy is made in a local first, so a failed copy leaves the list unchanged; only a
    // complete definition is moved in.
    PShaderParameterDefinition added;
    const PResult result = added.copy(definition, owner, nullptr);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    m_parameters.push_back(std::move(added));
    return PE_RESULT_NO_ERROR;
}

// The parser must stand on this record's element. The attributes are read first, then exactly as
// many parameter children as the count attribute gives, and at last the rest of the element is
// passed over.
PResult PShaderConstantBufferDefinition::load(PParser& parser, PObject* owner)
{
    if (parser.getCurrentElement() != &s_element)
        return wrongElement(parser, s_element);
    loadName(parser, s_nameIndex, m_name);
    const int32_t bindId = readInt(parser, s_bindIdIndex);
    const int32_t cbSize = readInt(parser, s_cbSizeIndex);
    // The count is held against the bytes left before anything is allocated: 1000 parameters need
    // at least 8000 bytes. The product is taken in 64 bits because the largest count times 8 does
    // not fit in 32.
    const int32_t count = readInt(parser, s_paramCountIndex);
    // Slots and sizes are 16-bit in memory and the count sizes the vector:
    // values that do not fit are corrupt, not truncated.
    if (bindId < 0 || bindId > UINT16_MAX || cbSize < 0 || cbSize > UINT16_MAX || count < 0 ||
        uint64_t(count) * c_minChildElementBytes > remainingBytes(parser))
    {
        PError::setLastError("Constant buffer %s: slot %d, size %d or %d parameters out of range", printable(m_name),
                             bindId, cbSize, count);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    m_bindId = uint16_t(bindId);
    // Stored before the parameters are read, because each slot is checked against it. In a buffer
    // of 256 bytes, a 16-byte parameter at offset 240 ends at 256 and passes; at offset 244 it
    // would end at 260 and is refused.
    m_cbSize = uint16_t(cbSize);
    m_isStructured = readInt(parser, s_isStructuredIndex) != 0;
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
        m_usedBy[stage] = readInt(parser, s_usedByIndex[stage]) != 0;
    m_parameters.clear();
    m_parameters.resize(uint32_t(count));

    // Moves on from the record's own start, so its attributes must all have been read by now.
    if (!parser.nextElement(true))
        return readFailure(parser);
    for (uint32_t i = 0; i < m_parameters.size(); ++i)
    {
        PShaderParameterDefinition& parameter = m_parameters[i];
        // The loop takes no step of its own between parameters, so it relies on each load leaving
        // the parser at the next one.
        const PResult result = parameter.load(parser, owner);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // The constant-buffer contents are written at these offsets: a slot
        // outside the buffer would write past it.
        if (uint32_t(parameter.getSlotOffset()) + parameter.getSlotSize() > m_cbSize)
        {
            PError::setLastError("Constant buffer %s: parameter %s at %u (%u bytes) lies outside its %u bytes",
                                 printable(m_name), printable(parameter.getName()), parameter.getSlotOffset(),
                                 parameter.getSlotSize(), m_cbSize);
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
    }
    return leaveRestOfElement(parser);
}

PResult PShaderConstantBufferDefinition::save(PParser& parser) const
{
    PResult result = beginRecord(parser, s_element, s_nameIndex, m_name);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    writeInt(parser, s_bindIdIndex, m_bindId);
    writeInt(parser, s_cbSizeIndex, m_cbSize);
    writeInt(parser, s_isStructuredIndex, m_isStructured ? 1 : 0);
    // The count is taken from the list itself, so it matches the number of children written below,
    // which is what load goes by.
    writeInt(parser, s_paramCountIndex, int32_t(m_parameters.size()));
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
        writeInt(parser, s_usedByIndex[stage], m_usedBy[stage] ? 1 : 0);
    for (uint32_t i = 0; i < m_parameters.size(); ++i)
    {
        result = m_parameters[i].save(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Closes with a full end tag even when there are no parameters; the stream record, which has
    // no children, uses endEmptyElement.
    return parser.endElement(&s_element);
}

// ---- Streams ----------------------------------------------------------------

int32_t PShaderStreamDefinition::s_nameIndex = 0;
int32_t PShaderStreamDefinition::s_dataTypeIndex = 0;
int32_t PShaderStreamDefinition::s_renderTypeIndex = 0;
int32_t PShaderStreamDefinition::s_indexIndex = 0;
int32_t PShaderStreamDefinition::s_usedIndex = 0;
PElement PShaderStreamDefinition::s_element("SHADERSTREAMDEFINITION", nullptr, nullptr, s_streamAttributes,
                                            countOf(s_streamAttributes), 0);

void PShaderStreamDefinition::set(const tvTag& name, uint8_t dataType, const PRenderDataType* renderType,
                                  uint32_t index, bool used)
{
    m_name = name;
    m_dataType = dataType;
    m_renderType = renderType;
    m_index = index;
    m_used = used;
}

// The used flag is left out, so two streams that differ only in it are equal. Render types are
// compared by pointer, and two streams without one match.
bool PShaderStreamDefinition::isEqual(const PShaderStreamDefinition& other) const
{
    return m_name == other.m_name && m_dataType == other.m_dataType && m_index == other.m_index &&
           m_renderType == other.m_renderType;
}

PResult PShaderStreamDefinition::load(PParser& parser)
{
    if (parser.getCurrentElement() != &s_element)
        return wrongElement(parser, s_element);
    loadName(parser, s_nameIndex, m_name);
    const int32_t dataType = readInt(parser, s_dataTypeIndex);
    // Checked before narrowing to 8 bits: 260 would otherwise be stored as 4.
    if (dataType < 0 || dataType > UINT8_MAX)
    {
        PError::setLastError("Shader stream %s: data type %d out of range", printable(m_name), dataType);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    m_dataType = uint8_t(dataType);
    const char* renderType = nullptr;
    parser.exchangeString(s_renderTypeIndex, renderType);
    // Null stands for no render type, and save then leaves the attribute out.
    m_renderType = renderType != nullptr ? PRenderDataType::find(renderType) : nullptr;
    // The file holds a signed integer. The cast here and the one in save undo each other, so an
    // index of 0xFFFFFFFF is written as -1 and read back unchanged.
    m_index = uint32_t(readInt(parser, s_indexIndex));
    m_used = readInt(parser, s_usedIndex) != 0;
    if (!parser.nextElement(true))
        return readFailure(parser);
    return leaveRestOfElement(parser);
}

PResult PShaderStreamDefinition::save(PParser& parser) const
{
    PResult result = beginRecord(parser, s_element, s_nameIndex, m_name);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    writeInt(parser, s_dataTypeIndex, m_dataType);
    if (m_renderType != nullptr)
        parser.writeAttribute(s_renderTypeIndex, PE_ATTRIBUTE_KIND_STRING, m_renderType->getName());
    writeInt(parser, s_indexIndex, int32_t(m_index));
    writeInt(parser, s_usedIndex, m_used ? 1 : 0);
    return parser.endEmptyElement();
}

// ---- Resources --------------------------------------------------------------

int32_t PShaderResourceDefinition::s_nameIndex = 0;
int32_t PShaderResourceDefinition::s_typeIndex = 0;
int32_t PShaderResourceDefinition::s_texTypeIndex = 0;
int32_t PShaderResourceDefinition::s_idIndex = 0;
PElement PShaderResourceDefinition::s_element("SHADERRESOURCEDEFINITION", nullptr, nullptr, s_resourceAttributes,
                                              countOf(s_resourceAttributes), 0);

PShaderResourceDefinition::~PShaderResourceDefinition() { releaseValue(); }

// The value pointer changes hands and the source is left with null, so only one of the two
// destructors releases it.
PShaderResourceDefinition::PShaderResourceDefinition(PShaderResourceDefinition&& other) noexcept
    : m_name(std::move(other.m_name)), m_type(other.m_type), m_id(other.m_id), m_texType(other.m_texType),
      m_value(other.m_value)
{
    other.m_value = nullptr;
}

PShaderResourceDefinition& PShaderResourceDefinition::operator=(PShaderResourceDefinition&& other) noexcept
{
    // Self-assignment must be skipped, since releaseValue would give up the very value that is to
    // be kept.
    if (&other != this)
    {
        releaseValue();
        m_name = std::move(other.m_name);
        m_type = other.m_type;
        m_id = other.m_id;
        m_texType = other.m_texType;
        m_value = other.m_value;
        other.m_value = nullptr;
    }
    return *this;
}

void PShaderResourceDefinition::releaseValue()
{
    // Releasing a pooled value drops its link; a global's value is shared
    // and stays with the global.
    if (m_value != nullptr && m_value->m_pooled)
        PShaderParameterValue::release(m_value);
    m_value = nullptr;
}

// Unlike releaseValue, this keeps m_value and only resets what it holds. A value that is not
// pooled is left alone because others share it.
void PShaderResourceDefinition::dropResourceLinks()
{
    if (m_value != nullptr && m_value->m_pooled)
        PShaderParameterValue::reset(*m_value);
}

// A sampler's texType is the index of its name among the default samplers, so set and load derive
// it whenever the type is PSHADERPARAM_SAMPLER.
uint32_t PShaderResourceDefinition::samplerTexType(const char* name) { return PDefaultSamplers::indexOf(name); }

PResult PShaderResourceDefinition::copy(const PShaderResourceDefinition& source, PObject* owner, PLinkHandler* handler)
{
    if (&source == this)
        return PE_RESULT_NO_ERROR;
    // The old value goes first, so a source without a value leaves this definition without one
    // too. The self-test above keeps this from releasing the source's value.
    releaseValue();
    m_name = source.m_name;
    m_type = source.m_type;
    m_id = source.m_id;
    m_texType = source.m_texType;
    if (source.m_value == nullptr)
        return PE_RESULT_NO_ERROR;
    PResult result = PE_RESULT_NO_ERROR;
    m_value = PShaderParameterValue::clone(*source.m_value, owner, orResolver(handler), &result);
    // A null from clone marks the failure, with its code in result. The other fields are already
    // copied by then.
    return m_value != nullptr ? PE_RESULT_NO_ERROR : result;
}

PResult PShaderResourceDefinition::set(const tvTag& name, uint8_t type, uint32_t texType, uint32_t id,
                                       const PShaderParameterValue* value)
{
    releaseValue();
    m_name = name;
    m_type = type;
    m_id = id;
    // For a sampler the caller's texType is ignored in favour of the one derived from the name.
    m_texType = type == PSHADERPARAM_SAMPLER ? samplerTexType(name.c_str()) : texType;
    if (value == nullptr)
        return PE_RESULT_NO_ERROR;
    PResult result = PE_RESULT_NO_ERROR;
    m_value = PShaderParameterValue::clone(*value, nullptr, orResolver(nullptr), &result);
    return m_value != nullptr ? PE_RESULT_NO_ERROR : result;
}

PResult PShaderResourceDefinition::load(PParser& parser, PObject* owner)
{
    if (parser.getCurrentElement() != &s_element)
        return wrongElement(parser, s_element);
    // m_value is overwritten further down, so a pooled value still held must be given back first.
    // A load that fails after this point leaves the definition without a value.
    releaseValue();
    loadName(parser, s_nameIndex, m_name);
    const int32_t type = readInt(parser, s_typeIndex);
    if (type < 0 || type > UINT8_MAX)
    {
        PError::setLastError("Shader resource %s: type %d out of range", printable(m_name), type);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    m_type = uint8_t(type);
    m_id = uint32_t(readInt(parser, s_idIndex));
    // This needs m_name and m_type to be loaded already. A texType in the file is not read for a
    // sampler, although save writes one.
    m_texType =
        m_type == PSHADERPARAM_SAMPLER ? samplerTexType(m_name.c_str()) : uint32_t(readInt(parser, s_texTypeIndex));
    if (!parser.nextElement(true))
        return readFailure(parser);
    // The value is optional: with another element here, or none, the definition loads without one.
    if (parser.getCurrentElement() == &PShaderParameterValue::s_element)
    {
        PShaderParameterValue* value = PShaderParameterValue::allocate();
        if (value == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // Loaded through a local pointer, so m_value never refers to a value that was only partly
        // read.
        const PResult result = PShaderParameterValue::load(*value, parser, owner);
        if (result == PE_RESULT_NO_ERROR)
        {
            m_value = value;
        }
        else
        {
            // A refused value leaves the definition without one; the parser
            // may stand anywhere inside it, which leaveElement copes with.
            PShaderParameterValue::release(value);
            // Only a read error of the parser ends the load here. A value refused for another
            // reason is passed over, and the definition can still load successfully without it.
            if (parser.getReadError() != PE_RESULT_NO_ERROR)
                return parser.getReadError();
        }
    }
    return leaveRestOfElement(parser);
}

PResult PShaderResourceDefinition::save(PParser& parser) const
{
    PResult result = beginRecord(parser, s_element, s_nameIndex, m_name);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    writeInt(parser, s_typeIndex, m_type);
    writeInt(parser, s_texTypeIndex, int32_t(m_texType));
    writeInt(parser, s_idIndex, int32_t(m_id));
    // A value whose kind is PSHADERPARAM_UNKNOWN or above is not written. The element is then
    // closed as empty, just as for a definition without a value, and loads back without one.
    if (m_value == nullptr || m_value->m_kind >= PSHADERPARAM_UNKNOWN)
        return parser.endEmptyElement();
    result = PShaderParameterValue::save(*m_value, parser, 0);
    // The end tag is written only after the value was saved; otherwise the value's error is
    // returned with the element left open.
    return result != PE_RESULT_NO_ERROR ? result : parser.endElement(&s_element);
}

} // namespace PSSG
