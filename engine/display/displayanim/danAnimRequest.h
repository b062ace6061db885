// danAnimRequest.h
// The launch request that every animation tree takes: which animation, how
// it loops, its speed, the window to play and where to start in it, with the
// body-part fields that the body-part tree reads. A plain record the caller
// fills from the defaults below; the trees never keep a pointer to it.
#pragma once

#include <cstdint>

namespace Tarvel
{
// One per-body-part override of a request (a list through m_next).
struct danAnimRequestBodyPart
{
    const char* m_animName = nullptr;
    int32_t m_loopMode = 0;
    uint32_t m_mask = 0; // body-part bits
    float m_offset = 0.0f;
    float m_duration = -1.0f;
    danAnimRequestBodyPart* m_next = nullptr;
};

class danAnimRequest
{
public:
    // Loop mode that loops the time; 1 plays until stopped without looping.
    static constexpr int32_t c_loopModeLoop = 2;
    // Body parts of a request's priority table.
    static constexpr int32_t c_bodyPartCount = 7;
    // A priority at or below this leaves the slot's priority as it is.
    static constexpr int32_t c_keepPriority = -100;

    struct Priority
    {
        void* m_pointer = nullptr;
        int32_t m_priority = c_keepPriority;
    };

    uint32_t m_lipSyncDatabase = 0; // database of the voiced line; 0 none
    const char* m_animName = nullptr;
    int32_t m_loopMode = 0; // 0 once; 1 and 2 until stopped (2 loops)
    float m_blendTime = 0.0f;
    float m_transitionTime = -1.0f; // negative: the slot's own fade times
    float m_speed = 1.0f;
    float m_offset = 0.0f;    // into the animation
    float m_duration = -1.0f; // negative: to the end
    float m_startTime = 0.0f; // relative to the window
    int32_t m_animType = -1;
    int32_t m_unused = 0;
    bool m_allowShorterBlend = false;
    bool m_controllerFlag = true;
    bool m_unreadFlag = false;
    Priority m_priorities[c_bodyPartCount];
    uint32_t m_updateFlags = 0xFFFFFFFFu; // for relaunch
    danAnimRequestBodyPart* m_bodyParts = nullptr;
};

} // namespace Tarvel
