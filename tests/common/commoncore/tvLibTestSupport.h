// Fakes shared by the tests of the library value types: an element tree
// with a reader over it, a text pool in one block registered as loaded
// library memory, a pointer-slot recorder and a writer that leaves a compact
// trace "<name a="text" ...> children /name>".
#pragma once

#include "common/commoncore/tvLibValueType.h"
#include "engine/world/worldgame/wgaLibraryMemory.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace tvLibTest
{
using namespace CommonCore;

// offsetof is not meant for polymorphic classes.
template <typename T, typename M>
uint32_t offsetOf(M T::*member)
{
    T object;
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&(object.*member)) -
                                 reinterpret_cast<const char*>(&object));
}

struct Element
{
    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_attributes;
    std::vector<Element> m_children;
};

// Walks an element tree; nothing checks for unread data.
class TreeReader : public tvLibValueReader
{
public:
    explicit TreeReader(Element& root) { m_stack.push_back({&root, nullptr, 0}); }

    const char* findAttribute(const char* name) override
    {
        for (auto& attribute : current().m_attributes)
            if (strcasecmp(attribute.first.c_str(), name) == 0)
                return attribute.second.c_str();
        return nullptr;
    }
    bool enterChild(const char* name) override
    {
        Element& parent = current();
        for (size_t i = 0; i < parent.m_children.size(); ++i)
            if (strcasecmp(parent.m_children[i].m_name.c_str(), name) == 0)
            {
                m_stack.push_back({&parent.m_children[i], &parent, i});
                return true;
            }
        return false;
    }
    bool enterFirstChild() override
    {
        Element& parent = current();
        if (parent.m_children.empty())
            return false;
        m_stack.push_back({&parent.m_children[0], &parent, 0});
        return true;
    }
    bool enterNextSibling() override
    {
        Frame frame = m_stack.back();
        if (frame.m_parent == nullptr || frame.m_index + 1 >= frame.m_parent->m_children.size())
            return false;
        m_stack.back() = {&frame.m_parent->m_children[frame.m_index + 1], frame.m_parent, frame.m_index + 1};
        return true;
    }
    bool leave() override
    {
        if (m_stack.size() < 2)
            return false;
        m_stack.pop_back();
        return true;
    }
    uint32_t countChildElements() const override { return static_cast<uint32_t>(current().m_children.size()); }
    const char* getName() const override { return current().m_name.c_str(); }
    size_t depth() const { return m_stack.size(); }

private:
    struct Frame
    {
        Element* m_element;
        Element* m_parent;
        size_t m_index;
    };
    Element& current() const { return *m_stack.back().m_element; }
    std::vector<Frame> m_stack;
};

// Texts and records in one block registered as a loaded library.
class ArenaPool : public tvLibTextPool
{
public:
    // Filled with a pattern, as a reused pool block would hold old bytes:
    // a record left uninitialised by a failed read shows up.
    ArenaPool()
    {
        std::memset(m_block, 0xCD, sizeof(m_block));
        Tarvel::wgaLibraryMemory::s_addLoadedBlock(m_block, sizeof(m_block));
    }
    ~ArenaPool() { Tarvel::wgaLibraryMemory::s_removeLoadedBlock(m_block); }
    char* addString(const char* text, uint32_t length) override
    {
        char* copy = static_cast<char*>(allocate(length + 1));
        if (copy != nullptr)
        {
            std::memcpy(copy, text, length);
            copy[length] = 0;
        }
        return copy;
    }
    void* allocate(uint64_t size) override
    {
        const uint64_t rounded = (size + 15) & ~uint64_t(15);
        if (m_used + rounded > sizeof(m_block))
            return nullptr;
        void* block = m_block + m_used;
        m_used += rounded;
        return block;
    }

private:
    alignas(16) unsigned char m_block[4096];
    uint64_t m_used = 0;
};

class Slots : public tvLibPointerSlots
{
public:
    void addPointerSlot(void* slot) override { m_slots.push_back(slot); }
    bool has(const void* slot) const
    {
        for (void* recorded : m_slots)
            if (recorded == slot)
                return true;
        return false;
    }
    std::vector<void*> m_slots;
};

// Writes a compact trace: <name a="text" ...> children </name>.
class TraceWriter : public tvLibValueWriter
{
public:
    bool writeAttribute(const char* name, const char* text) override
    {
        m_trace += std::string(" ") + name + "=\"" + text + "\"";
        return true;
    }
    bool openElement(const char* name) override
    {
        m_trace += std::string("<") + name;
        m_open.push_back(name);
        return true;
    }
    bool closeElement() override
    {
        m_trace += "/" + m_open.back() + ">";
        m_open.pop_back();
        return true;
    }
    std::string m_trace;
    std::vector<std::string> m_open;
};

} // namespace tvLibTest
