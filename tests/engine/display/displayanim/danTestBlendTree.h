// danTestBlendTree.h
// Test helper: a blend tree with the answers of a tree without body parts
// or players, for tests that need a concrete tree and override only what
// they watch (its debug drawing, its reloads...).
#pragma once

#include "engine/display/displayanim/danBlendTree.h"

namespace Tarvel
{
class danTestBlendTree : public danBlendTree
{
public:
    using danBlendTree::danBlendTree;
    void collectStatistics(danBlendTreeStatistics&) override {}
    tviAnimPlayer* getPlayer(int32_t, uint64_t) override { return nullptr; }
    int32_t setBodyPartsRequest(void*, uint32_t) override { return 0; }
    uint32_t getRequestedBodyParts() const override { return 0; }
    uint32_t getTaskFlags() const override { return 0; }
    void setTaskFlags(uint32_t) override {}
    bool hasBoundInstance() const override { return false; }
    bool hasBodyParts() const override { return false; }
};
} // namespace Tarvel
