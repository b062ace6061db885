// tvTrackEdDocument.h
// The small descriptors that the action and cutscene editors hand to the
// external track editor to say which gameplay object it edits. They hold
// handles and identifiers only and own nothing: the name is a borrowed C
// string that must outlive the descriptor.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace CommonCore
{
class TV_EXPORT tvTrackEdDocument
{
public:
    tvTrackEdDocument() = default;
    tvTrackEdDocument(const char* name, Tarvel::apiObjectHandle documentHandle, Tarvel::apiObjectHandle playerHandle)
        : m_name(name), m_playerHandle(playerHandle), m_documentHandle(documentHandle)
    {
    }
    explicit tvTrackEdDocument(Tarvel::apiObjectHandle documentHandle) : m_documentHandle(documentHandle) {}
    virtual ~tvTrackEdDocument() = default;

    // True when the document handle is set.
    virtual bool IsValid() const { return !m_documentHandle.isNull(); }
    virtual bool IsValid() { return !m_documentHandle.isNull(); }
    // The borrowed name, or null.
    virtual const char* GetName() const { return m_name; }

    Tarvel::apiObjectHandle GetPlayerHandle() const { return m_playerHandle; }
    Tarvel::apiObjectHandle GetPlayerHandle() { return m_playerHandle; }
    Tarvel::apiObjectHandle& GetPlayerHandleRef() { return m_playerHandle; }
    Tarvel::apiObjectHandle GetDocumentHandle() const { return m_documentHandle; }
    Tarvel::apiObjectHandle GetDocumentHandle() { return m_documentHandle; }
    Tarvel::apiObjectHandle& GetDocumentHandleRef() { return m_documentHandle; }
    void SetPlayerHandle(Tarvel::apiObjectHandle handle) { m_playerHandle = handle; }
    void SetDocumentHandle(Tarvel::apiObjectHandle handle) { m_documentHandle = handle; }

private:
    const char* m_name = nullptr;
    Tarvel::apiObjectHandle m_playerHandle;
    Tarvel::apiObjectHandle m_documentHandle;
};

class TV_EXPORT tvTrackEdActionEditorDocument : public tvTrackEdDocument
{
public:
    tvTrackEdActionEditorDocument() = default;
    tvTrackEdActionEditorDocument(Tarvel::apiObjectHandle documentHandle, const char* name)
        : tvTrackEdDocument(name, documentHandle, Tarvel::apiObjectHandle())
    {
    }

    using tvTrackEdDocument::IsValid;
    // True when the document handle is set.
    bool IsValid() override { return !GetDocumentHandle().isNull(); }
};

class TV_EXPORT tvTrackEdCutSceneEditorDocument : public tvTrackEdDocument
{
public:
    tvTrackEdCutSceneEditorDocument() = default;
    explicit tvTrackEdCutSceneEditorDocument(uint32_t databaseId) : m_databaseId(databaseId) {}

    uint32_t GetDatabaseId() const { return m_databaseId; }
    void SetDatabaseId(uint32_t id) { m_databaseId = id; }
    uint32_t GetResourceContextId() const { return m_resourceContextId; }
    void SetResourceContextId(uint32_t id) { m_resourceContextId = id; }
    Tarvel::apiObjectHandle GetDialogHandle() const { return m_dialogHandle; }
    void SetDialogHandle(Tarvel::apiObjectHandle handle) { m_dialogHandle = handle; }

    // The const form stays the base's: document handle set.
    using tvTrackEdDocument::IsValid;
    // A cutscene can be edited once its database is known and a player
    // exists to play it: database id not 0 and player handle set.
    bool IsValid() override { return m_databaseId != 0 && !GetPlayerHandle().isNull(); }
    // Cutscene documents are never named, whatever the base was given.
    const char* GetName() const override { return nullptr; }

private:
    uint32_t m_databaseId = 0;
    uint32_t m_resourceContextId = 0;
    Tarvel::apiObjectHandle m_dialogHandle;
};

} // namespace CommonCore
