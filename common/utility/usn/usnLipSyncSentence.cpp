// usnLipSyncSentence.cpp
#include "common/utility/usn/usnLipSyncSentence.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

using namespace PSSG;
using CommonCore::tvEnumDesc;
using CommonCore::tvString;

namespace Tarvel
{
// Reads, writes and ranks lip-sync timing stored as a tree of sentence, pass, word and phoneme
// elements. Each level's load expects the parser on its own start tag, takes the attributes first,
// then walks the children and stops on its own end marker, so the level above can step past it.
// Save mirrors this, with attributes before children. A loaded pass gets a score from its two
// ratios, and getBestPassIndex uses the scores when no valid choice is stored. The attribute
// indices shared by load and save are filled in by registerElementTypes, which therefore has to
// run before either.
const tvEnumDesc<int32_t> g_usnLipSyncLanguageNames[] = {
    {"NONE", 0}, {"EN", 1}, {"FR", 2}, {"DE", 3}, {"SP", 4}, {"PR", 5}, {"IT", 6}, {"RU", 7}, {nullptr, 0},
};
// Used in both directions: load turns a name into its number, save turns the number back into the
// name. The numbers must match usnELipSyncGrammar, and renaming an entry makes existing files load
// that grammar as -1. GENERATED is the one value the scoring treats differently.
const tvEnumDesc<int32_t> g_usnLipSyncGrammarNames[] = {
    {"FULLTEXT", 0}, {"PARTIALTEXT", 1},   {"TEXTLESS", 2}, {"GENERATED", 3},
    {"PARTS", 4},    {"TRANSCRIPTION", 5}, {nullptr, -1},
};
const tvEnumDesc<int32_t> g_usnLipSyncMethodNames[] = {
    {"STRICT", 0},
    {"HYPOTHESIS", 1},
    {nullptr, -1},
};

namespace
{
// Global attribute indices, handed out when the element types register.
int32_t s_langIdIndex = 0;
// Holds 0 until registration, like its neighbours, so reading or writing attributes before that
// would address index 0 for all of them.
int32_t s_baseTextIndex = 0;
int32_t s_bestPassIndex = 0;
int32_t s_passStartIndex = 0;
int32_t s_passEndIndex = 0;
int32_t s_soundRangeIndex = 0;
int32_t s_recognitionRatioIndex = 0;
int32_t s_grammarIndex = 0;
int32_t s_methodIndex = 0;
int32_t s_infoIndex = 0;
// Words and passes both have attributes called "startTime" and "endTime", but each element type
// has its own index variables. Reading a word with the pass's index would ask for a different
// attribute.
int32_t s_wordStartIndex = 0;
int32_t s_wordEndIndex = 0;
int32_t s_recognitionIndex = 0;
int32_t s_phonemeIdIndex = 0;

// Ties each attribute name in the file to the variable that receives its index and to the kind it
// is stored as. The kind here must agree with the one used by the read and write calls: readText
// gives null for an attribute that is not a string.
PAttributeDefinition s_sentenceAttributes[] = {
    {"langId", &s_langIdIndex, PE_ATTRIBUTE_KIND_STRING},
    {"baseText", &s_baseTextIndex, PE_ATTRIBUTE_KIND_STRING},
    {"bestPass", &s_bestPassIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_passAttributes[] = {
    {"startTime", &s_passStartIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"endTime", &s_passEndIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"soundRangeRatio", &s_soundRangeIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"recognitionRatio", &s_recognitionRatioIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"recoGrammar", &s_grammarIndex, PE_ATTRIBUTE_KIND_STRING},
    {"recoMethod", &s_methodIndex, PE_ATTRIBUTE_KIND_STRING},
    {"info", &s_infoIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_wordAttributes[] = {
    {"startTime", &s_wordStartIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"endTime", &s_wordEndIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"recognition", &s_recognitionIndex, PE_ATTRIBUTE_KIND_FLOAT},
};
PAttributeDefinition s_phonemeAttributes[] = {
    {"id", &s_phonemeIdIndex, PE_ATTRIBUTE_KIND_STRING},
};

// Taking the array by reference keeps its length in the type, so the count passed to an element
// follows its table when a row is added, and a plain pointer does not compile.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return static_cast<int32_t>(N);
}

// The score a generated grammar loses: generated timings are guesses, so a
// recognised pass of nearly the same quality should win.
constexpr float c_generatedPenalty = 0.2f;
// A pass that recognised more than half of the text over nearly all of the
// recording is trusted over any generated pass.
constexpr float c_trustedRecognition = 0.5f;
constexpr float c_trustedSoundRange = 0.95f;

// The text of a text attribute of the current element, or null when absent.
const char* readText(PParser& parser, int32_t index)
{
    const char* text = nullptr;
    // The kind is checked first because getAttribute fills an untyped destination, here a char
    // pointer. Callers use the text at once, while the parser is still on the element that owns
    // the attribute.
    if (parser.getAttributeKind(index) != PE_ATTRIBUTE_KIND_STRING || !parser.getAttribute(index, &text))
        return nullptr;
    return text;
}

// Moves to the next start tag or end marker.
PResult advance(PParser& parser) { return parser.nextElement(true) ? PE_RESULT_NO_ERROR : readFailure(parser); }

// The end marker is one shared object and does not tell which element has ended. The loops stay in
// step only because a child's load or skipElement stops on the child's own marker and the caller
// then advances once. A missing or extra advance would make a parent take the wrong marker for its
// own.
bool atEnd(const PParser& parser) { return parser.getCurrentElement() == &PElement::s_endOfElement; }

PResult writeFloat(PParser& parser, int32_t index, float value)
{
    return parser.writeAttribute(index, PE_ATTRIBUTE_KIND_FLOAT, &value);
}

PResult writeText(PParser& parser, int32_t index, const char* text)
{
    // Null becomes the empty text, so the attribute is still written when there is no name for it.
    return parser.writeAttribute(index, PE_ATTRIBUTE_KIND_STRING, text != nullptr ? text : "");
}

// Fills grammar and method, where the file did not give them, from an info
// text of the form "GRAMMAR|METHOD more words".
void parseInfo(const char* info, int32_t& grammar, int32_t& method)
{
    if (info == nullptr)
        return;
    // Without a bar nothing is taken from the text. For "PARTS|HYPOTHESIS more" the bar is at
    // offset 5, so "PARTS" gives grammar 4, and the ten characters up to the space give method 1.
    const char* bar = std::strchr(info, '|');
    if (bar == nullptr)
        return;
    // Names longer than any table entry match nothing anyway.
    char name[64];
    const size_t grammarLength = std::min(static_cast<size_t>(bar - info), sizeof(name) - 1);
    // A value the file gave as an attribute takes precedence, and an empty part before the bar
    // leaves the grammar not given. A name that is present but unlisted does change it, to -1.
    if (grammar == usnLipSyncGrammarNotGiven && grammarLength != 0)
    {
        std::memcpy(name, info, grammarLength);
        name[grammarLength] = '\0';
        grammar = getEnumValue(g_usnLipSyncGrammarNames, name);
    }
    const char* second = bar + 1;
    // Spaces are skipped only after the bar. The grammar part is everything before it, spaces
    // included.
    while (*second == ' ')
        ++second;
    size_t methodLength = 0;
    while (second[methodLength] != '\0' && second[methodLength] != ' ' && second[methodLength] != '|')
        ++methodLength;
    if (method == usnLipSyncMethodNotGiven && methodLength != 0)
    {
        // The cut leaves room for the terminating zero: at most 63 characters are copied into the
        // 64-byte buffer.
        methodLength = std::min(methodLength, sizeof(name) - 1);
        std::memcpy(name, second, methodLength);
        name[methodLength] = '\0';
        method = getEnumValue(g_usnLipSyncMethodNames, name);
    }
}

bool isGenerated(const usnLipSyncPass& pass) { return pass.m_grammar == usnLipSyncGrammarGenerated; }

bool isTrusted(const usnLipSyncPass& pass)
{
    return pass.m_recognitionRatio > c_trustedRecognition && pass.m_soundRangeRatio > c_trustedSoundRange;
}

// True when candidate is to replace the current choice.
bool isBetter(const usnLipSyncPass& candidate, const usnLipSyncPass& current)
{
    // Trust matters only between a generated and a recognised pass. A generated pass with both
    // ratios 1 scores 0.8. It loses to a recognised pass of 0.6 x 0.96 = 0.576, which is trusted,
    // but beats one of 0.7 x 0.9 = 0.63, whose sound range is too low.
    if (isGenerated(candidate) != isGenerated(current))
    {
        if (isGenerated(candidate))
            return !isTrusted(current) && candidate.m_score > current.m_score;
        return isTrusted(candidate) || candidate.m_score > current.m_score;
    }
    // Two passes of the same kind are compared by score alone. The comparison is strict, so on a
    // tie the current choice, the earlier pass, stays.
    return candidate.m_score > current.m_score;
}

// The object part of a clone: the transient flag and the user-data links.
PResult cloneObjectBase(const PObject& source, PObject& target)
{
    target.setIsTransient(source.isTransient());
    // The links are shared, not duplicated: the target points at the same user-data objects as the
    // source. A failure part way leaves the links already added in place.
    for (PObject* data = source.getFirstUserData(); data != nullptr; data = source.getNextUserData(data))
    {
        const PResult result = target.addUserData(data);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// The cast relies on registerElementTypes pairing this function with s_element, whose creator
// makes a usnLipSyncSentence.
PResult loadSentence(PObject& object, PParser& parser) { return static_cast<usnLipSyncSentence&>(object).load(parser); }
PResult saveSentence(PObject& object, PParser& parser)
{
    return static_cast<const usnLipSyncSentence&>(object).save(parser);
}
} // namespace

PElement usnLipSyncSentence::s_element("LIPSYNC_SENTENCE", &PObject::s_create<usnLipSyncSentence>, &PObject::s_element,
                                       s_sentenceAttributes, countOf(s_sentenceAttributes), 0);
// Passes, words and phonemes have neither a creator nor a parent type. They are not scene-graph
// objects of their own, but plain records that the sentence's load reads into its vectors. The
// loaders recognise them by the address of these elements, not by name.
PElement usnLipSyncSentence::s_passElement("LIPSYNC_PASS", nullptr, nullptr, s_passAttributes,
                                           countOf(s_passAttributes), 0);
PElement usnLipSyncSentence::s_wordElement("LIPSYNC_WORD", nullptr, nullptr, s_wordAttributes,
                                           countOf(s_wordAttributes), 0);
PElement usnLipSyncSentence::s_phonemeElement("LIPSYNC_PHONEME", nullptr, nullptr, s_phonemeAttributes,
                                              countOf(s_phonemeAttributes), 0);

// ---- Phonemes and words ------------------------------------------------------

void usnLipSyncPhoneme::set(const char* id)
{
    // Clearing the whole array first removes the rest of a longer earlier id and supplies the
    // terminator, as the loop writes at most the first three characters. "ABCD" is stored as
    // "ABC".
    std::memset(m_id, 0, sizeof(m_id));
    if (id == nullptr)
        return;
    for (uint32_t i = 0; i < c_maxLength && id[i] != '\0'; ++i)
        m_id[i] = id[i];
}

PResult usnLipSyncWord::load(PParser& parser)
{
    if (parser.getCurrentElement() != &usnLipSyncSentence::s_wordElement)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Attributes belong to the element the parser stands on, so they have to be read before the
    // first advance below.
    parser.exchangeFloat(s_wordStartIndex, m_startTime);
    parser.exchangeFloat(s_wordEndIndex, m_endTime);
    parser.exchangeFloat(s_recognitionIndex, m_recognition);

    PResult result = advance(parser);
    while (result == PE_RESULT_NO_ERROR && !atEnd(parser))
    {
        const PElement* child = parser.getCurrentElement();
        if (child == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // The id is read while the parser is still on the phoneme's start tag, before skipElement
        // leaves it. Children of another known type are skipped without an error, unlike in a
        // pass, where a child that is not a word fails the load.
        if (child == &usnLipSyncSentence::s_phonemeElement)
            m_phonemes.push_back(usnLipSyncPhoneme()).set(readText(parser, s_phonemeIdIndex));
        // Onto the child's end marker, then past it.
        result = (skipElement(parser) ? PE_RESULT_NO_ERROR : readFailure(parser));
        if (result == PE_RESULT_NO_ERROR)
            result = advance(parser);
    }
    return result;
}

// Every step runs only if the one before succeeded, so the first error is the one returned. After
// an error the element is left without its end tag and the output is incomplete.
PResult usnLipSyncWord::save(PParser& parser) const
{
    PResult result = parser.beginElement(&usnLipSyncSentence::s_wordElement);
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloat(parser, s_wordStartIndex, m_startTime);
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloat(parser, s_wordEndIndex, m_endTime);
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloat(parser, s_recognitionIndex, m_recognition);
    for (uint32_t i = 0; i < m_phonemes.size() && result == PE_RESULT_NO_ERROR; ++i)
    {
        result = parser.beginElement(&usnLipSyncSentence::s_phonemeElement);
        if (result == PE_RESULT_NO_ERROR)
            result = writeText(parser, s_phonemeIdIndex, m_phonemes[i].c_str());
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endElement(&usnLipSyncSentence::s_phonemeElement);
    }
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&usnLipSyncSentence::s_wordElement);
    return result;
}

// ---- Passes ------------------------------------------------------------------

void usnLipSyncPass::computeScore()
{
    // Recognition 0.9 over a sound range of 0.8 scores 0.72, or 0.52 when generated. The score can
    // fall below zero: a generated pass with 0.4 and 0.4 ends at -0.04. It is not updated when the
    // ratios or the grammar change later.
    m_score = m_recognitionRatio * m_soundRangeRatio;
    if (m_grammar == usnLipSyncGrammarGenerated)
        m_score -= c_generatedPenalty;
}

// A word without phonemes still yields "[]", so the number of bracket pairs equals the number of
// words.
void usnLipSyncPass::appendText(tvString& text) const
{
    for (const usnLipSyncWord& word : m_words)
    {
        text += "[";
        for (uint32_t i = 0; i < word.m_phonemes.size(); ++i)
        {
            if (i != 0)
                text += " ";
            text += word.m_phonemes[i].c_str();
        }
        text += "]";
    }
}

void usnLipSyncPass::appendTextLines(CommonCore::tvVector<tvString>& lines, int32_t maximum) const
{
    // Starting with no room makes the first word open a new line, even one without phonemes, so
    // lines the caller already had in the vector are not extended.
    int32_t room = 0;
    for (const usnLipSyncWord& word : m_words)
    {
        const int32_t count = static_cast<int32_t>(word.m_phonemes.size());
        // A word joins the current line only if at least one place stays free after it. With
        // maximum 10 and words of 4, 5 and 1 phonemes, the room goes 10, 6, 1, and the third word
        // would leave 0, so it opens a second line.
        if (room - count < 1 || lines.size() == 0)
        {
            lines.push_back(tvString());
            room = maximum;
        }
        // Taken after the push_back above, which may move the strings and would invalidate an
        // earlier reference.
        tvString& line = lines.back();
        line += "[";
        for (int32_t i = 0; i < count; ++i)
        {
            if (i != 0)
                line += " ";
            line += word.m_phonemes[static_cast<uint32_t>(i)].c_str();
        }
        line += "]";
        room -= count;
    }
}

PResult usnLipSyncPass::load(PParser& parser)
{
    if (parser.getCurrentElement() != &usnLipSyncSentence::s_passElement)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    parser.exchangeFloat(s_passStartIndex, m_startTime);
    parser.exchangeFloat(s_passEndIndex, m_endTime);
    parser.exchangeFloat(s_soundRangeIndex, m_soundRangeRatio);
    parser.exchangeFloat(s_recognitionRatioIndex, m_recognitionRatio);
    if (const char* grammar = readText(parser, s_grammarIndex))
        m_grammar = getEnumValue(g_usnLipSyncGrammarNames, grammar);
    if (const char* method = readText(parser, s_methodIndex))
        m_method = getEnumValue(g_usnLipSyncMethodNames, method);
    if (const char* info = readText(parser, s_infoIndex))
        m_info = info;

    PResult result = advance(parser);
    while (result == PE_RESULT_NO_ERROR && !atEnd(parser))
    {
        // The word is added before it is read, so a failed load leaves the partly read word in the
        // pass.
        usnLipSyncWord& word = m_words.push_back(usnLipSyncWord());
        result = word.load(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // The times given for the pass are widened to cover its words, not replaced: a pass stored
        // as 0.5 to 2.0 with a word from 0.4 to 0.7 becomes 0.4 to 2.0.
        m_startTime = std::min(m_startTime, word.m_startTime);
        m_endTime = std::max(m_endTime, word.m_endTime);
        result = advance(parser);
    }
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // The info text is only a fallback and must be consulted before computeScore, since the score
    // depends on the grammar. With "GENERATED|STRICT" and no grammar attribute, the 0.2 penalty
    // would otherwise be missed.
    if (m_grammar == usnLipSyncGrammarNotGiven || m_method == usnLipSyncMethodNotGiven)
        parseInfo(m_info.c_str(), m_grammar, m_method);
    computeScore();
    return PE_RESULT_NO_ERROR;
}

// The score is not written, because load computes it again from the two ratios and the grammar.
PResult usnLipSyncPass::save(PParser& parser) const
{
    PResult result = parser.beginElement(&usnLipSyncSentence::s_passElement);
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloat(parser, s_passStartIndex, m_startTime);
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloat(parser, s_passEndIndex, m_endTime);
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloat(parser, s_soundRangeIndex, m_soundRangeRatio);
    if (result == PE_RESULT_NO_ERROR)
        result = writeFloat(parser, s_recognitionRatioIndex, m_recognitionRatio);
    if (result == PE_RESULT_NO_ERROR)
        result = writeText(parser, s_infoIndex, m_info.c_str());
    if (result == PE_RESULT_NO_ERROR)
        result = writeText(parser, s_grammarIndex, getEnumName(g_usnLipSyncGrammarNames, m_grammar));
    if (result == PE_RESULT_NO_ERROR)
        result = writeText(parser, s_methodIndex, getEnumName(g_usnLipSyncMethodNames, m_method));
    for (uint32_t i = 0; i < m_words.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_words[i].save(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&usnLipSyncSentence::s_passElement);
    return result;
}

// ---- Sentences ---------------------------------------------------------------

usnLipSyncSentence::usnLipSyncSentence(PDatabase* database, const char* name) : PObject(database, name) {}

usnLipSyncSentence::~usnLipSyncSentence() = default;

const PElement* usnLipSyncSentence::getElement() const { return &s_element; }

bool usnLipSyncSentence::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

int32_t usnLipSyncSentence::getBestPassIndex() const
{
    const int32_t count = static_cast<int32_t>(m_passes.size());
    // A stored index is checked against the passes present, so -1 or an index left over from a
    // longer list falls through to the choice by score.
    if (m_bestPass >= 0 && m_bestPass < count)
        return m_bestPass;
    // Gives 0 for an empty sentence too, so the result is not proof that a pass exists.
    // getBestPass checks the range again for that reason.
    if (count < 2)
        return 0;
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i)
    {
        if (isBetter(m_passes[static_cast<uint32_t>(i)], m_passes[static_cast<uint32_t>(best)]))
            best = i;
    }
    return best;
}

// The pointer leads into m_passes and does not survive a change of that vector.
const usnLipSyncPass* usnLipSyncSentence::getBestPass() const
{
    const int32_t index = getBestPassIndex();
    return index >= 0 && static_cast<uint32_t>(index) < m_passes.size() ? &m_passes[static_cast<uint32_t>(index)]
                                                                        : nullptr;
}

const usnLipSyncPass* usnLipSyncSentence::getPass(int32_t index) const
{
    if (index >= 0 && static_cast<uint32_t>(index) < m_passes.size())
        return &m_passes[static_cast<uint32_t>(index)];
    // An index out of range, such as -1, means the best pass here, so the result is null only when
    // the sentence has no passes.
    return getBestPass();
}

PResult usnLipSyncSentence::load(PParser& parser)
{
    // The sentence's own attributes go once the base load moves on.
    if (const char* language = readText(parser, s_langIdIndex))
        m_language = getEnumValue(g_usnLipSyncLanguageNames, language);
    if (const char* text = readText(parser, s_baseTextIndex))
        m_baseText = text;
    parser.exchangeInt(s_bestPassIndex, m_bestPass);

    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // A repeated load replaces the passes. If reading fails below, those read so far stay,
    // including the one that failed.
    m_passes.clear();
    const PElement* first = parser.getCurrentElement();
    if (first == &s_wordElement)
    {
        // The older layout: words without a pass, taken as one pass that
        // spans them.
        usnLipSyncPass& pass = m_passes.push_back(usnLipSyncPass());
        // The extreme start values let the first word set the range: words of 0.2 to 0.5 and 0.5
        // to 0.9 give a pass from 0.2 to 0.9. computeScore is not called for this pass, so its
        // score stays 0, which does not matter to the choice as it is the only pass.
        pass.m_startTime = FLT_MAX;
        pass.m_endTime = 0.0f;
        pass.m_recognitionRatio = -1.0f;
        while (!atEnd(parser))
        {
            usnLipSyncWord& word = pass.m_words.push_back(usnLipSyncWord());
            result = word.load(parser);
            if (result == PE_RESULT_NO_ERROR)
                result = advance(parser);
            if (result != PE_RESULT_NO_ERROR)
                return result;
            pass.m_startTime = std::min(pass.m_startTime, word.m_startTime);
            pass.m_endTime = std::max(pass.m_endTime, word.m_endTime);
        }
        // This adds to m_baseText, so text already read from the baseText attribute stays in front
        // of the phonemes.
        pass.appendText(m_baseText);
    }
    else if (first == &s_passElement)
    {
        // The first child decides the layout for the whole sentence. A word found among the passes
        // fails in the pass's load as corrupt data, and so does a pass found among loose words.
        while (!atEnd(parser))
        {
            result = m_passes.push_back(usnLipSyncPass()).load(parser);
            if (result == PE_RESULT_NO_ERROR)
                result = advance(parser);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
    }
    else
    {
        // Children of no known kind carry nothing of the sentence.
        while (!atEnd(parser))
        {
            // An element without a known type has no description to go by, so it ends the load
            // rather than being skipped. A sentence with no children also comes to this branch,
            // but is already at its end marker and loads with no passes.
            if (parser.getCurrentElement() == nullptr)
                return PE_RESULT_CORRUPT_DATA_SOURCE;
            result = (skipElement(parser) ? PE_RESULT_NO_ERROR : readFailure(parser));
            if (result == PE_RESULT_NO_ERROR)
                result = advance(parser);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
    }

    m_databaseName = getDatabase() != nullptr ? getDatabase()->getName() : nullptr;
    return PE_RESULT_NO_ERROR;
}

// Writes neither the start nor the end tag of the sentence itself, unlike the save of a pass or a
// word. The order is fixed: attributes, then the object base, then the passes, as load expects
// them. The database name is not stored, since load takes it from the database it loads into.
PResult usnLipSyncSentence::save(PParser& parser) const
{
    PResult result = writeText(parser, s_langIdIndex, getEnumName(g_usnLipSyncLanguageNames, m_language));
    if (result == PE_RESULT_NO_ERROR)
        result = writeText(parser, s_baseTextIndex, m_baseText.c_str());
    if (result == PE_RESULT_NO_ERROR)
    {
        // The stored value goes out as it is, not the result of getBestPassIndex, so -1 keeps
        // meaning a choice by score after reloading.
        int32_t best = m_bestPass;
        result = parser.writeAttribute(s_bestPassIndex, PE_ATTRIBUTE_KIND_INT, &best);
    }
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(const_cast<usnLipSyncSentence&>(*this), parser);
    for (uint32_t i = 0; i < m_passes.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = m_passes[i].save(parser);
    return result;
}

PResult usnLipSyncSentence::cloneData(usnLipSyncSentence& target) const
{
    // Cloning onto itself is refused before anything is changed, because cloneObjectBase would be
    // adding links to the very list it is walking.
    if (&target == this)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PResult result = cloneObjectBase(*this, target);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Reached only once the object base has been copied. If that fails, the target keeps its
    // former passes, language and text.
    target.m_passes = m_passes;
    target.m_language = m_language;
    target.m_baseText = m_baseText;
    target.m_bestPass = m_bestPass;
    target.m_databaseName = m_databaseName;
    return PE_RESULT_NO_ERROR;
}

bool usnLipSyncSentence::registerElementTypes()
{
    for (PElement* type : {&s_element, &s_passElement, &s_wordElement, &s_phonemeElement})
        PElement::s_register(*type);
    return PObjectSerialization::registerType(&s_element, &loadSentence, &saveSentence);
}

} // namespace Tarvel
