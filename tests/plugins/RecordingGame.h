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
    // The slots of the game-object operations (29, 50 to 58) in the order
    // the engine called them; calls past the 64th are counted, not kept.
    int32_t m_objectCalls[64] = {};
    int32_t m_objectCallCount = 0;
    // The class name of the last game object made (slot 50), which is also
    // every game object's type name (slot 29).
    char m_className[64] = {};
    // Answer of hasAnnouncedGameSession.
    bool m_announcesSession = false;
    const void* m_engine = nullptr;
};
