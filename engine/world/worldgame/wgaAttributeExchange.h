// wgaAttributeExchange.h
// One routine exchanges a world object's attributes for loading and for
// saving: loading leaves a field unchanged when its attribute is absent,
// saving writes every attribute and stops at the first error (the later
// exchanges are skipped and the first failure is the result).
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstdint>

namespace Tarvel
{
class wgaAttributeExchange
{
public:
    explicit wgaAttributeExchange(PSSG::PParser& parser) : m_parser(parser) {}

    bool isLoading() const { return m_parser.isLoading(); }
    PSSG::PResult getResult() const { return m_result; }

    void integer(int32_t index, int32_t& value) { step(m_parser.exchangeInt(index, value)); }
    // An integer in the file; any value but 0 loads as true.
    void boolean(int32_t index, bool& value)
    {
        int32_t stored = value ? 1 : 0;
        integer(index, stored);
        value = stored != 0;
    }
    void number(int32_t index, float& value) { step(m_parser.exchangeFloat(index, value)); }
    // Three floats of a four-float field; the fourth is left alone.
    void float3(int32_t index, float* value) { step(m_parser.exchangeFloat3(index, value)); }
    void float4(int32_t index, float* value) { step(m_parser.exchangeFloat4(index, value)); }
    void layer(int32_t index, wgaLayerIdObject& object)
    {
        int32_t layerId = int32_t(object.getLayerId());
        integer(index, layerId);
        object.setLayerId(uint32_t(layerId));
    }
    // Loading copies a present text; saving writes it ("" when empty).
    template <typename Text>
    void text(int32_t index, Text& value)
    {
        if (m_result != PSSG::PE_RESULT_NO_ERROR)
            return;
        if (isLoading())
        {
            if (const char* read = PSSG::getTextAttribute(m_parser, index))
                value = Text(read);
            return;
        }
        const char* written = value.c_str();
        step(m_parser.writeAttribute(index, PSSG::PE_ATTRIBUTE_KIND_STRING, written != nullptr ? written : ""));
    }

    // The attributes of object (exchangeAttributes), then the base object;
    // loading then passes what is left of the element.
    template <typename T>
    static PSSG::PResult s_load(T& object, PSSG::PParser& parser)
    {
        PSSG::PResult result = object.exchangeAttributes(parser);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = PSSG::PObjectSerialization::loadBase(object, parser);
        return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
    }
    template <typename T>
    static PSSG::PResult s_save(T& object, PSSG::PParser& parser)
    {
        const PSSG::PResult result = object.exchangeAttributes(parser);
        return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PObjectSerialization::saveBase(object, parser);
    }

private:
    void step(PSSG::PResult result)
    {
        if (m_result == PSSG::PE_RESULT_NO_ERROR)
            m_result = result;
    }

    PSSG::PParser& m_parser;
    PSSG::PResult m_result = PSSG::PE_RESULT_NO_ERROR;
};

} // namespace Tarvel
