/*
 * Checks that a line's times come from its first and last words, and that the helper's add
 * functions return references through which the new word or line can be filled in place.
 */
#include "common/commoncore/tvSVoiceAudioWord.h"

#include <gtest/gtest.h>

using namespace CommonCore;

TEST(tvSVoiceAudioWord, LineTimes)
{
    tvVoiceAudioLine line;
    // A line without words answers -1, which cannot be confused with a start at 0.
    EXPECT_EQ(tvVoiceAudioHelper::getStartTime(line), -1.0f);
    EXPECT_EQ(tvVoiceAudioHelper::getEndTime(line), -1.0f);
    EXPECT_EQ(tvVoiceAudioHelper::getDuration(line), -1.0f);

    tvSVoiceAudioWord& word = tvVoiceAudioHelper::addWord(line);
    EXPECT_TRUE(word.m_phonemes.empty());
    EXPECT_EQ(word.m_startTime, 0.0f);
    word.m_startTime = 0.5f;
    word.m_endTime = 1.25f;
    EXPECT_EQ(tvVoiceAudioHelper::getDuration(line), 0.75f);

    tvSVoiceAudioWord& last = tvVoiceAudioHelper::addWord(line);
    last.m_startTime = 1.5f;
    last.m_endTime = 2.0f;
    last.m_phonemes.push_back(tvStaticString<3>("AAH"));
    EXPECT_EQ(tvVoiceAudioHelper::getStartTime(line), 0.5f);
    EXPECT_EQ(tvVoiceAudioHelper::getEndTime(line), 2.0f);
    // 2.0 - 0.5 = 1.5 includes the pause from 1.25 to 1.5; adding up the two words would give only
    // 1.25.
    EXPECT_EQ(tvVoiceAudioHelper::getDuration(line), 1.5f);
}

TEST(tvSVoiceAudioWord, LinesAreAddedEmptyOrMovedIn)
{
    tvVoiceAudioLines lines;
    EXPECT_TRUE(tvVoiceAudioHelper::addLine(lines).empty());

    tvVoiceAudioLine spoken;
    tvVoiceAudioHelper::addWord(spoken).m_phonemes.push_back(tvStaticString<3>("OOHX")); // cut to 3
    tvVoiceAudioLine& added = tvVoiceAudioHelper::addLine(lines, static_cast<tvVoiceAudioLine&&>(spoken));
    EXPECT_TRUE(spoken.empty());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_STREQ(added[0].m_phonemes[0].c_str(), "OOH");
    EXPECT_EQ(lines.size(), 2u);
}
