// tvCircuitElement.h
// Modules (a graph's nodes) and connections (its links) of a circuit
// document, the exchange model between the gameplay library's graph editors
// and the external editor that draws them. An element owns its components
// and copies them deeply (one clone each); modules and connections live in
// tvVectors, so their addresses change whenever the list grows.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvCircuitColor.h"
#include "common/commoncore/tvCircuitComponent.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>
#include <new>

namespace CommonCore
{
// The kind of a module. Behaviour-tree, dialog and quest editors use
// CIRCUIT_MODULE_STANDARD; the animator editor numbers its element kinds from
// its own table. The values are agreed with the external editor.
enum tvECircuitModuleCategory : int32_t
{
    CIRCUIT_MODULE_NONE = 0,
    CIRCUIT_MODULE_STANDARD = 1,
};

class TV_EXPORT tvCircuitElement
{
public:
    tvCircuitElement() = default;
    // Each component of other is cloned.
    tvCircuitElement(const tvCircuitElement& other);
    tvCircuitElement(tvCircuitElement&& other) noexcept;
    tvCircuitElement& operator=(const tvCircuitElement& other);
    tvCircuitElement& operator=(tvCircuitElement&& other) noexcept;
    virtual ~tvCircuitElement();

    // Owned: destroyed with the element.
    const tvVector<tvCircuitComponent*>& getComponents() const { return m_components; }

    // Default-constructs a T on the tagged heap, appends it and returns it for
    // the caller to fill in; the element owns it.
    template <typename T>
    T* addComponent()
    {
        void* block = memoryAlloc(sizeof(T), __FILE__, __LINE__, nullptr);
        if (block == nullptr)
            return nullptr;
        T* component = new (block) T();
        m_components.push_back(component);
        return component;
    }

private:
    void destroyComponents();
    void cloneComponents(const tvCircuitElement& other);

    tvVector<tvCircuitComponent*> m_components;
};

class TV_EXPORT tvCircuitModule : public tvCircuitElement
{
public:
    tvCircuitModule() = default;
    tvCircuitModule(tvECircuitModuleCategory category, const tvString& type, const tvString& name,
                    Tarvel::apiObjectHandle handle, const tvString& mainTitleOverride, const tvString& upTitleOverride,
                    const tvString& downTitleOverride)
        : m_category(category), m_type(type), m_name(name), m_handle(handle), m_mainTitleOverride(mainTitleOverride),
          m_upTitleOverride(upTitleOverride), m_downTitleOverride(downTitleOverride)
    {
    }

    tvECircuitModuleCategory getCategory() const { return m_category; }
    const tvString& getType() const { return m_type; }
    // The module's identifier in its document; connections refer to it.
    const tvString& getName() const { return m_name; }
    const tvVector<tvCircuitModule>& getModules() const { return m_modules; }
    tvVector<tvCircuitModule>& getModules() { return m_modules; }
    Tarvel::apiObjectHandle getHandle() const { return m_handle; }
    const tvString& getMainTitleOverride() const { return m_mainTitleOverride; }
    const tvString& getUpTitleOverride() const { return m_upTitleOverride; }
    const tvString& getDownTitleOverride() const { return m_downTitleOverride; }
    // Rounded half away from zero, alpha included.
    Interop::Color getBodyColorOverride() const { return m_bodyColorOverride.toRounded(); }
    Interop::Color getTitleColorOverride() const { return m_titleColorOverride.toRounded(); }

    // A null text empties the title.
    void setMainTitleOverride(const char* text) { m_mainTitleOverride = text; }
    void setUpTitleOverride(const char* text) { m_upTitleOverride = text; }
    void setDownTitleOverride(const char* text) { m_downTitleOverride = text; }
    void setBodyColorOverride(float red, float green, float blue, float alpha)
    {
        m_bodyColorOverride = tvCircuitColor(red, green, blue, alpha);
    }
    void setTitleColorOverride(float red, float green, float blue, float alpha)
    {
        m_titleColorOverride = tvCircuitColor(red, green, blue, alpha);
    }

private:
    tvECircuitModuleCategory m_category = CIRCUIT_MODULE_NONE;
    tvString m_type;
    tvString m_name;
    tvVector<tvCircuitModule> m_modules;
    Tarvel::apiObjectHandle m_handle;
    tvString m_mainTitleOverride;
    tvString m_upTitleOverride;
    tvString m_downTitleOverride;
    tvCircuitColor m_bodyColorOverride;
    tvCircuitColor m_titleColorOverride;
};

class TV_EXPORT tvCircuitConnection : public tvCircuitElement
{
public:
    tvCircuitConnection() = default;
    tvCircuitConnection(const tvString& inputModuleId, int32_t inputPinIndex, const tvString& outputModuleId,
                        int32_t outputPinIndex, Tarvel::apiObjectHandle handle)
        : m_inputModuleId(inputModuleId), m_inputPinIndex(inputPinIndex), m_outputModuleId(outputModuleId),
          m_outputPinIndex(outputPinIndex), m_handle(handle)
    {
    }
    tvCircuitConnection(const tvString& name, const tvString& inputModuleId, int32_t inputPinIndex,
                        const tvString& outputModuleId, int32_t outputPinIndex, Tarvel::apiObjectHandle handle)
        : m_inputModuleId(inputModuleId), m_inputPinIndex(inputPinIndex), m_outputModuleId(outputModuleId),
          m_outputPinIndex(outputPinIndex), m_name(name), m_handle(handle)
    {
    }

    // Name of the module at the input end.
    const tvString& getInputModuleId() const { return m_inputModuleId; }
    int32_t getInputPinIndex() const { return m_inputPinIndex; }
    // Name of the module at the output end.
    const tvString& getOutputModuleId() const { return m_outputModuleId; }
    int32_t getOutputPinIndex() const { return m_outputPinIndex; }
    const tvString& getName() const { return m_name; }
    // Rounded half away from zero, alpha included.
    Interop::Color getColorOverride() const { return m_colorOverride.toRounded(); }
    float getThicknessOverride() const { return m_thicknessOverride; }
    Tarvel::apiObjectHandle getHandle() const { return m_handle; }

    void setColorOverride(float red, float green, float blue, float alpha)
    {
        m_colorOverride = tvCircuitColor(red, green, blue, alpha);
    }
    void setThicknessOverride(float thickness) { m_thicknessOverride = thickness; }

private:
    tvString m_inputModuleId;
    int32_t m_inputPinIndex = 0;
    tvString m_outputModuleId;
    int32_t m_outputPinIndex = 0;
    tvString m_name;
    tvCircuitColor m_colorOverride;
    float m_thicknessOverride = 0.0f;
    Tarvel::apiObjectHandle m_handle;
};

} // namespace CommonCore
