// usnLipSyncSentence.h
// The timing of one spoken line, as the sound banks' databases store it: one
// or more recognition passes, each a run of words with their times and
// phonemes, and how well the pass matched the recording. The lip-sync
// controllers drive the face from getBestPass; a sentence is a scene-graph
// object made only by its element type, and loads, saves and clones through
// the scene-graph readers once registerElementTypes has run.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PParser;
} // namespace PSSG

namespace Tarvel
{
enum usnELipSyncLanguage : int32_t
{
    usnLipSyncLanguageNone = 0,
    usnLipSyncLanguageEN = 1,
    usnLipSyncLanguageFR = 2,
    usnLipSyncLanguageDE = 3,
    usnLipSyncLanguageSP = 4,
    usnLipSyncLanguagePR = 5,
    usnLipSyncLanguageIT = 6,
    usnLipSyncLanguageRU = 7,
};

enum usnELipSyncGrammar : int32_t
{
    usnLipSyncGrammarUnknown = -1, // a name the table does not list
    usnLipSyncGrammarFullText = 0,
    usnLipSyncGrammarPartialText = 1,
    usnLipSyncGrammarTextless = 2,
    usnLipSyncGrammarGenerated = 3,
    usnLipSyncGrammarParts = 4,
    usnLipSyncGrammarTranscription = 5,
    usnLipSyncGrammarNotGiven = 6, // the default until a file names one
};

enum usnELipSyncMethod : int32_t
{
    usnLipSyncMethodUnknown = -1,
    usnLipSyncMethodStrict = 0,
    usnLipSyncMethodHypothesis = 1,
    usnLipSyncMethodNotGiven = 2,
};

// Name tables; each ends with the value an unlisted name loads as.
extern const CommonCore::tvEnumDesc<int32_t> g_usnLipSyncLanguageNames[];
extern const CommonCore::tvEnumDesc<int32_t> g_usnLipSyncGrammarNames[];
extern const CommonCore::tvEnumDesc<int32_t> g_usnLipSyncMethodNames[];

// One phoneme: at most three characters and a terminating zero.
struct usnLipSyncPhoneme
{
    static constexpr uint32_t c_maxLength = 3;

    // Copies id, cut to c_maxLength characters (longer ids from a file would
    // not fit); null stores the empty text.
    void set(const char* id);
    const char* c_str() const { return m_id; }

    char m_id[c_maxLength + 1] = {};
};

struct usnLipSyncWord
{
    CommonCore::tvVector<usnLipSyncPhoneme> m_phonemes;
    float m_startTime = -1.0f;
    float m_endTime = -1.0f;
    float m_recognition = -1.0f;

    // Parser on a "LIPSYNC_WORD" start tag: reads the times and the phoneme
    // children and leaves the parser on the word's end. 6 when the current
    // element is not a word or the element ends too early.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser) const;
};

struct usnLipSyncPass
{
    CommonCore::tvVector<usnLipSyncWord> m_words;
    float m_startTime = -1.0f;
    float m_endTime = -1.0f;
    float m_recognitionRatio = 0.0f;
    float m_soundRangeRatio = 0.0f;
    // Computed when the pass is loaded (computeScore); 0 for a pass built
    // otherwise.
    float m_score = 0.0f;
    int32_t m_grammar = usnLipSyncGrammarNotGiven;
    int32_t m_method = usnLipSyncMethodNotGiven;
    CommonCore::tvString m_info;

    // recognition x sound range, 0.2 less for a generated grammar.
    void computeScore();
    // Appends "[p p p]" per word, nothing between words.
    void appendText(CommonCore::tvString& text) const;
    // The same text over lines of at most maximum phonemes: a word that does
    // not fit the room left starts a new line (the first word always does);
    // a word is never split, so a long word may overfill its line.
    void appendTextLines(CommonCore::tvVector<CommonCore::tvString>& lines, int32_t maximum) const;

    // Parser on a "LIPSYNC_PASS" start tag: reads the pass and its words and
    // leaves the parser on the pass's end. 6 when the current element is not
    // a pass, a child is not a word, or the element ends too early.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser) const;
};

class usnLipSyncSentence : public PSSG::PObject
{
public:
    usnLipSyncSentence(PSSG::PDatabase* database, const char* name);
    ~usnLipSyncSentence() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The stored best pass when it is a valid index; else 0 with fewer than
    // two passes; else the pass with the best score, a generated pass losing
    // to a pass that matched the recording well.
    int32_t getBestPassIndex() const;
    // Null when there are no passes.
    const usnLipSyncPass* getBestPass() const;
    // The pass at index when valid, else getBestPass.
    const usnLipSyncPass* getPass(int32_t index) const;

    // Reads the sentence (either passes, or the older layout of words
    // without a pass) with the parser on its start tag; leaves the parser on
    // the sentence's end. 6 for a child of the wrong type or a file that
    // ends early, else the first failing step's result.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser) const;
    // Copies the object base (transient flag, user-data links) and every
    // member into target. 0; 1 for target == this.
    PSSG::PResult cloneData(usnLipSyncSentence& target) const;
    // The object's virtual clone stays reachable beside this typed copy.
    using PSSG::PObject::cloneData;

    // Registers the four element types, in the order their attribute indices
    // are handed out (sentence, pass, word, phoneme), and the load and save
    // functions. A record already registered is kept. False when the
    // serialization table is full. The caller rebuilds the registry's primes
    // and tables afterwards, as for every type registered after start-up.
    static bool registerElementTypes();

    int32_t getLanguage() const { return m_language; }
    void setLanguage(int32_t language) { m_language = language; }
    const CommonCore::tvString& getBaseText() const { return m_baseText; }
    void setBaseText(const char* text) { m_baseText = text; }
    const CommonCore::tvString& getDatabaseName() const { return m_databaseName; }
    int32_t getStoredBestPass() const { return m_bestPass; }
    void setStoredBestPass(int32_t best) { m_bestPass = best; }
    CommonCore::tvVector<usnLipSyncPass>& getPasses() { return m_passes; }
    const CommonCore::tvVector<usnLipSyncPass>& getPasses() const { return m_passes; }

    // "LIPSYNC_SENTENCE" (parent "XXX"), with its three child elements.
    static PSSG::PElement s_element;
    static PSSG::PElement s_passElement;
    static PSSG::PElement s_wordElement;
    static PSSG::PElement s_phonemeElement;

private:
    int32_t m_language = usnLipSyncLanguageNone;
    CommonCore::tvString m_baseText;
    CommonCore::tvString m_databaseName; // of the database the sentence was loaded into
    CommonCore::tvVector<usnLipSyncPass> m_passes;
    int32_t m_bestPass = -1; // -1: chosen by score
};

} // namespace Tarvel
