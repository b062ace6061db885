/*
 * Answers a voice line's timing from its first and last words alone and appends words or lines in
 * place; fill in a returned reference before the next append to the same vector, whose growth may
 * move the entries.
 */
#include "common/commoncore/tvSVoiceAudioWord.h"

#include <utility>

namespace CommonCore
{
float tvVoiceAudioHelper::getStartTime(const tvVoiceAudioLine& line)
{
    return line.empty() ? -1.0f : line.front().m_startTime;
}

float tvVoiceAudioHelper::getEndTime(const tvVoiceAudioLine& line)
{
    return line.empty() ? -1.0f : line.back().m_endTime;
}

float tvVoiceAudioHelper::getDuration(const tvVoiceAudioLine& line)
{
    // Words at 0.5 to 0.9 and 1.0 to 1.6 give 1.6 - 0.5 = 1.1, pauses included.
    return line.empty() ? -1.0f : line.back().m_endTime - line.front().m_startTime;
}

tvSVoiceAudioWord& tvVoiceAudioHelper::addWord(tvVoiceAudioLine& line) { return line.push_back(tvSVoiceAudioWord()); }

tvVoiceAudioLine& tvVoiceAudioHelper::addLine(tvVoiceAudioLines& lines) { return lines.push_back(tvVoiceAudioLine()); }

tvVoiceAudioLine& tvVoiceAudioHelper::addLine(tvVoiceAudioLines& lines, tvVoiceAudioLine&& line)
{
    return lines.push_back(std::move(line));
}

} // namespace CommonCore
