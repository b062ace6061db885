// tvCircuitTLVElement.h
// Tree-shaped lists with columns that editors hand to the external editor
// (statistics and search views): the column set-up and the rows, each with
// its cells and sub-rows. Identifiers are fixed-size: a row keeps at most 128
// characters of its id and 64 of its module and circuit names, cutting longer
// ones; a null text gives an empty one.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvCircuitColor.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvStaticString.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
class TV_EXPORT tvCircuitTLVConfigColumn
{
public:
    tvCircuitTLVConfigColumn() = default;
    tvCircuitTLVConfigColumn(const tvString& text, uint32_t defaultWidth) : m_text(text), m_defaultWidth(defaultWidth)
    {
    }

    const tvString& getText() const { return m_text; }
    uint32_t getDefaultWidth() const { return m_defaultWidth; }

private:
    tvString m_text;
    uint32_t m_defaultWidth = 0;
};

class TV_EXPORT tvCircuitTLVConfig
{
public:
    const tvVector<tvCircuitTLVConfigColumn>& getColumns() const { return m_columns; }
    tvVector<tvCircuitTLVConfigColumn>& getColumns() { return m_columns; }

private:
    tvVector<tvCircuitTLVConfigColumn> m_columns;
};

// One cell of a row.
class TV_EXPORT tvCircuitTLVElemColumn
{
public:
    // Display colour white with alpha 0, text colour all 0.
    tvCircuitTLVElemColumn() = default;
    tvCircuitTLVElemColumn(const tvString& text, const tvCircuitColor& displayColor)
        : m_text(text), m_displayColor(displayColor)
    {
    }
    tvCircuitTLVElemColumn(const tvString& text, const tvCircuitColor& displayColor, const tvCircuitColor& textColor)
        : m_text(text), m_displayColor(displayColor), m_textColor(textColor)
    {
    }

    const tvString& getText() const { return m_text; }
    void setText(const tvString& text) { m_text = text; }
    // Truncated towards zero, alpha always 255.
    Interop::Color getDisplayColor() const { return m_displayColor.toOpaque(); }
    Interop::Color getTextColor() const { return m_textColor.toOpaque(); }

private:
    tvString m_text;
    tvCircuitColor m_displayColor{255.0f, 255.0f, 255.0f, 0.0f};
    tvCircuitColor m_textColor;
};

// One row of the tree.
class TV_EXPORT tvCircuitTLVElement
{
public:
    static constexpr uint32_t c_idLength = 128;
    static constexpr uint32_t c_nameLength = 64;

    tvCircuitTLVElement() = default;
    tvCircuitTLVElement(const char* id, const tvString& label, const tvVector<tvCircuitTLVElemColumn>& columns,
                        const tvVector<tvCircuitTLVElement>& subElements, const char* moduleName = nullptr,
                        Tarvel::apiObjectHandle moduleHandle = Tarvel::apiObjectHandle(),
                        const char* circuitName = nullptr,
                        Tarvel::apiObjectHandle circuitHandle = Tarvel::apiObjectHandle(),
                        bool expandedByDefault = true, int32_t userData = 0, void* userDataPtr = nullptr)
        : m_id(id), m_label(label), m_columns(columns), m_subElements(subElements), m_moduleName(moduleName),
          m_moduleHandle(moduleHandle), m_circuitName(circuitName), m_circuitHandle(circuitHandle),
          m_expandedByDefault(expandedByDefault), m_userData(userData), m_userDataPtr(userDataPtr)
    {
    }

    const tvStaticString<c_idLength>& getId() const { return m_id; }
    const tvString& getLabel() const { return m_label; }
    const tvVector<tvCircuitTLVElemColumn>& getColumns() const { return m_columns; }
    tvVector<tvCircuitTLVElemColumn>& getColumns() { return m_columns; }
    const tvVector<tvCircuitTLVElement>& getSubElements() const { return m_subElements; }
    tvVector<tvCircuitTLVElement>& getSubElements() { return m_subElements; }
    const tvStaticString<c_nameLength>& getModuleName() const { return m_moduleName; }
    Tarvel::apiObjectHandle getModuleHandle() const { return m_moduleHandle; }
    const tvStaticString<c_nameLength>& getCircuitName() const { return m_circuitName; }
    Tarvel::apiObjectHandle getCircuitHandle() const { return m_circuitHandle; }
    bool isExpandedByDefault() const { return m_expandedByDefault; }
    int32_t getUserData() const { return m_userData; }
    // Not owned: whatever the editor that built the row put there.
    void* getUserDataPtr() const { return m_userDataPtr; }

private:
    tvStaticString<c_idLength> m_id;
    tvString m_label;
    tvVector<tvCircuitTLVElemColumn> m_columns;
    tvVector<tvCircuitTLVElement> m_subElements;
    tvStaticString<c_nameLength> m_moduleName;
    Tarvel::apiObjectHandle m_moduleHandle;
    tvStaticString<c_nameLength> m_circuitName;
    Tarvel::apiObjectHandle m_circuitHandle;
    bool m_expandedByDefault = true;
    int32_t m_userData = 0;
    void* m_userDataPtr = nullptr;
};

} // namespace CommonCore
