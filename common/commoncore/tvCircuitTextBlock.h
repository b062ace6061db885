// tvCircuitTextBlock.h
// The dialog texts that travel with a dialog graph: blocks ("Proposition"
// blocks of "Text" lines, "Choice" blocks of "Choice" lines) whose lines
// carry their texts in every language, for both genders. Lines live in a
// tvVector, so their addresses change when the list grows.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvStaticArray.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
// The texts of one line, one entry per language in the same order in all
// three lists.
class TV_EXPORT tvCircuitLangTexts
{
public:
    const tvVector<tvUniString>& getTexts() const { return m_texts; }
    const tvVector<int32_t>& getVersions() const { return m_versions; }
    const tvVector<bool>& getPendingNewVersions() const { return m_pendingNewVersions; }
    tvVector<tvUniString>& getRefTexts() { return m_texts; }
    tvVector<int32_t>& getRefVersions() { return m_versions; }
    tvVector<bool>& getRefPendingNewVersions() { return m_pendingNewVersions; }

private:
    tvVector<tvUniString> m_texts;
    tvVector<int32_t> m_versions;
    tvVector<bool> m_pendingNewVersions;
};

class TV_EXPORT tvCircuitTextLine
{
public:
    tvCircuitTextLine() = default;
    tvCircuitTextLine(const tvString& type, const tvUniString& speaker, const tvString& locKey,
                      const tvStaticArray<tvCircuitLangTexts, 2>& genderTexts, const tvString& annotationTranslator,
                      const tvString& annotationDesigner, const tvString& toDo, const tvString& hyperLinks,
                      int32_t errorFlags, Tarvel::apiLibObjectHandle handle, Tarvel::apiObjectHandle observerHandle)
        : m_type(type), m_speaker(speaker), m_locKey(locKey), m_genderTexts(genderTexts),
          m_annotationTranslator(annotationTranslator), m_annotationDesigner(annotationDesigner), m_toDo(toDo),
          m_hyperLinks(hyperLinks), m_errorFlags(errorFlags), m_handle(handle), m_observerHandle(observerHandle)
    {
    }

    const tvString& getType() const { return m_type; }
    const tvUniString& getSpeaker() const { return m_speaker; }
    const tvString& getLocKey() const { return m_locKey; }
    // Index 0 and 1: the two gender forms of the line.
    const tvStaticArray<tvCircuitLangTexts, 2>& getGenderTexts() const { return m_genderTexts; }
    const tvString& getAnnotationTranslator() const { return m_annotationTranslator; }
    const tvString& getAnnotationDesigner() const { return m_annotationDesigner; }
    const tvString& getToDo() const { return m_toDo; }
    const tvString& getHyperLinks() const { return m_hyperLinks; }
    int32_t getErrorFlags() const { return m_errorFlags; }
    Tarvel::apiLibObjectHandle getHandle() const { return m_handle; }
    Tarvel::apiObjectHandle getObserverHandle() const { return m_observerHandle; }

private:
    tvString m_type;
    tvUniString m_speaker;
    tvString m_locKey;
    tvStaticArray<tvCircuitLangTexts, 2> m_genderTexts;
    tvString m_annotationTranslator;
    tvString m_annotationDesigner;
    tvString m_toDo;
    tvString m_hyperLinks;
    int32_t m_errorFlags = 0;
    Tarvel::apiLibObjectHandle m_handle;
    Tarvel::apiObjectHandle m_observerHandle;
};

class TV_EXPORT tvCircuitTextBlock
{
public:
    tvCircuitTextBlock(const tvString& name, const tvString& typeName, Tarvel::apiObjectHandle handle,
                       const tvVector<tvCircuitTextLine>& lines)
        : m_name(name), m_typeName(typeName), m_handle(handle), m_lines(lines)
    {
    }

    const tvString& getName() const { return m_name; }
    // "Proposition" or "Choice" for the dialog editor's blocks.
    const tvString& getTypeName() const { return m_typeName; }
    Tarvel::apiObjectHandle getHandle() const { return m_handle; }
    const tvVector<tvCircuitTextLine>& getLines() const { return m_lines; }

private:
    tvString m_name;
    tvString m_typeName;
    Tarvel::apiObjectHandle m_handle;
    tvVector<tvCircuitTextLine> m_lines;
};

} // namespace CommonCore
