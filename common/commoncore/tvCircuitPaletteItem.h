// tvCircuitPaletteItem.h
// The kinds of module an editor offers for adding, with their input and
// output pins. Text accessors return the characters, never null (an empty
// text reads as ""), and the pin accessors return independent copies.
#pragma once

#include "common/commoncore/tvCircuitColor.h"
#include "common/commoncore/tvCircuitElement.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

namespace CommonCore
{
// The characters of text, or "" for a string without a buffer.
inline const char* tvCircuitCharacters(const tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

class TV_EXPORT tvCircuitPin
{
public:
    tvCircuitPin() = default;
    tvCircuitPin(const tvString& displayName, const tvString& type) : m_displayName(displayName), m_type(type) {}

    const char* getDisplayName() const { return tvCircuitCharacters(m_displayName); }
    const char* getType() const { return tvCircuitCharacters(m_type); }

private:
    tvString m_displayName;
    tvString m_type;
};

class TV_EXPORT tvCircuitPaletteItem
{
public:
    tvCircuitPaletteItem() = default;
    tvCircuitPaletteItem(tvECircuitModuleCategory category, const tvString& type, const tvString& displayName,
                         const tvString& description, const tvVector<tvCircuitPin>& inputPins,
                         const tvVector<tvCircuitPin>& outputPins)
        : m_category(category), m_type(type), m_displayName(displayName), m_description(description),
          m_inputPins(inputPins), m_outputPins(outputPins)
    {
    }
    tvCircuitPaletteItem(tvECircuitModuleCategory category, const tvString& type, const tvString& displayName,
                         const tvString& description, const tvVector<tvCircuitPin>& inputPins,
                         const tvVector<tvCircuitPin>& outputPins, const tvCircuitColor& topColor,
                         const tvCircuitColor& bottomColor)
        : m_category(category), m_type(type), m_displayName(displayName), m_description(description),
          m_inputPins(inputPins), m_outputPins(outputPins), m_topColor(topColor), m_bottomColor(bottomColor)
    {
    }

    tvECircuitModuleCategory getCategory() const { return m_category; }
    const char* getType() const { return tvCircuitCharacters(m_type); }
    const char* getDisplayName() const { return tvCircuitCharacters(m_displayName); }
    const char* getDescription() const { return tvCircuitCharacters(m_description); }
    // Copies: changing them leaves the item unchanged.
    tvVector<tvCircuitPin> getInputPins() const { return m_inputPins; }
    tvVector<tvCircuitPin> getOutputPins() const { return m_outputPins; }
    // Truncated towards zero, alpha always 255.
    Interop::Color getTopColor() const { return m_topColor.toOpaque(); }
    Interop::Color getBottomColor() const { return m_bottomColor.toOpaque(); }

private:
    tvECircuitModuleCategory m_category = CIRCUIT_MODULE_NONE;
    tvString m_type;
    tvString m_displayName;
    tvString m_description;
    tvVector<tvCircuitPin> m_inputPins;
    tvVector<tvCircuitPin> m_outputPins;
    tvCircuitColor m_topColor;
    tvCircuitColor m_bottomColor;
};

} // namespace CommonCore
