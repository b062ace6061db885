// tvSVoiceAudioWord.h
// The words of lip-synchronised voice lines: each word carries its phonemes
// (codes of at most three characters) and its start and end times in seconds
// from the start of the line. A line is a vector of words in spoken order;
// the time queries read only its first and last words.
#pragma once

#include "common/commoncore/tvStaticString.h"
#include "common/commoncore/tvVector.h"

namespace CommonCore
{
struct tvSVoiceAudioWord
{
    tvVector<tvStaticString<3>> m_phonemes;
    float m_startTime = 0.0f;
    float m_endTime = 0.0f;
};

using tvVoiceAudioLine = tvVector<tvSVoiceAudioWord>;
using tvVoiceAudioLines = tvVector<tvVoiceAudioLine>;

// Queries and builders of voice lines.
class tvVoiceAudioHelper
{
public:
    // The first word's start time; -1 for a line without words.
    static float getStartTime(const tvVoiceAudioLine& line);
    // The last word's end time; -1 for a line without words.
    static float getEndTime(const tvVoiceAudioLine& line);
    // The last word's end minus the first word's start; -1 without words.
    static float getDuration(const tvVoiceAudioLine& line);

    // Appends an empty word (no phonemes, times 0) and returns it.
    static tvSVoiceAudioWord& addWord(tvVoiceAudioLine& line);
    // Appends an empty line and returns it.
    static tvVoiceAudioLine& addLine(tvVoiceAudioLines& lines);
    // Moves line in as the last line; line is left empty.
    static tvVoiceAudioLine& addLine(tvVoiceAudioLines& lines, tvVoiceAudioLine&& line);
};

} // namespace CommonCore
