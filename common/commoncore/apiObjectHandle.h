// apiObjectHandle.h
// The handles by which the editor-facing documents (circuits, track-editor
// descriptors) name engine and gameplay objects. A handle is an opaque,
// pointer-sized value that the receiver hands back unchanged; it owns
// nothing and is null when unset.
#pragma once

namespace Tarvel
{
// One engine or gameplay object.
struct apiObjectHandle
{
    void* m_object = nullptr;

    apiObjectHandle() = default;
    explicit apiObjectHandle(void* object) : m_object(object) {}

    bool isNull() const { return m_object == nullptr; }
    bool operator==(const apiObjectHandle& other) const = default;
};

// An object inside a data library: the library and the entry, both opaque.
struct apiLibObjectHandle
{
    void* m_library = nullptr;
    void* m_object = nullptr;

    apiLibObjectHandle() = default;
    apiLibObjectHandle(void* library, void* object) : m_library(library), m_object(object) {}

    bool isNull() const { return m_library == nullptr && m_object == nullptr; }
    bool operator==(const apiLibObjectHandle& other) const = default;
};

} // namespace Tarvel
