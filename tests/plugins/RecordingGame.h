// RecordingGame.h
// What the recording gameplay library (a stand-in built for the game
// manager's tests) writes down. ginInit publishes the record through the
// engine's game-data slot, so a test reads it with getGameData().
#pragma once

#include <cstdint>

struct RecordingGameLog
{
    // Per game interface operation: how often it ran.
    int32_t m_frameCalls[11] = {};
    // The last frame record's game time and the level handed over (or the
    // current game context's level for the operations without one).
    double m_lastGameTime = 0.0;
    const void* m_lastLevel = nullptr;
    int32_t m_events = 0;
    int32_t m_lastEventCategory = -1;
    int32_t m_lastEventId = -1;
    int32_t m_lastEventFirst = -1;
    int32_t m_sessionStarts = 0;
    // Per-level object tables handed out and taken back; counter fills.
    int32_t m_tablesCreated = 0;
    int32_t m_tablesDestroyed = 0;
    int32_t m_counterFills = 0;
    int32_t m_destroys = 0;
    int32_t m_closes = 0;
    // The slots of the game-object and game-component operations (29, 50
    // to 69, 80 to 92, 97, 105, 108) in the order the engine called them;
    // calls past the 64th are counted, not kept.
    int32_t m_objectCalls[64] = {};
    int32_t m_objectCallCount = 0;
    // The class name of the last game object made (slot 50).
    char m_className[64] = {};

    // The game's objects and components: records handed out in order (a
    // clone gets a record of its own), never given back until ginInit.
    struct Object
    {
        char m_className[64];
        void* m_engineObject; // the tviEntity or tviComponent it was made for
        // Slot 57 found the object bound to its entity (tviEntity 1 ran).
        bool m_boundWhenLoaded;
        bool m_destroyed;
        // What the object wrote into (or read from) its data: one value.
        int32_t m_data;
    };
    Object m_objects[16] = {};
    int32_t m_objectCount = 0;
    // The value every object writes as its data.
    int32_t m_dataToWrite = 0;
    // Answer of slots 63 and 92.
    bool m_resourcesReady = true;
    // The box of slot 105 (x, y, z of the minimum, then of the maximum).
    float m_box[6] = {};
    // The animation events (slot 25): how many, and the last one's game
    // object and fields in record order.
    struct AnimationEvent
    {
        void* m_gameObject;
        int32_t m_type;
        int32_t m_kind;
        uint64_t m_reserved;
        int32_t m_dataNumber;
        void* m_data;
        float m_time;
        float m_from;
        float m_to;
        const char* m_text;
    };
    int32_t m_animationEvents = 0;
    AnimationEvent m_lastAnimationEvent = {};
    // Answer of hasAnnouncedGameSession.
    bool m_announcesSession = false;
    const void* m_engine = nullptr;
};
