/*
 * Checks how a lip-sync sentence chooses its best pass, writes its words as text and survives
 * loading, saving and cloning. Most tests put together a small XML document with the string
 * helpers, load it into a PDatabase through a memory stream and look the sentence up by its id.
 * The fixture registers the element types and starts the database pools once for the whole suite,
 * then takes them down in its tear-down. Each test keeps its databases local, so they are gone
 * before the pools end.
 */
#include "common/utility/usn/usnLipSyncSentence.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PSSG;
using namespace Tarvel;
using CommonCore::tvString;
using CommonCore::tvVector;

namespace
{
const char c_header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n<PSSGFILE >\n";
// The test of cut files uses the length of this string to place its first cut just before it.
const char c_footer[] = "</PSSGFILE>\n";

std::string file(const std::string& body) { return std::string(c_header) + body + c_footer; }

// Times are passed as text and copied in unchanged, so a test decides exactly what the parser
// reads.
std::string word(const char* start, const char* end, std::initializer_list<const char*> phonemes)
{
    std::string text = std::string("<LIPSYNC_WORD startTime=\"") + start + "\" endTime=\"" + end + "\" >\n";
    for (const char* phoneme : phonemes)
        text += std::string("<LIPSYNC_PHONEME id=\"") + phoneme + "\" />\n";
    return text + "</LIPSYNC_WORD>\n";
}

// The score is worked out from the other fields, so computeScore has to come after they are set.
// For a pass that is not generated the expected scores are the product of the two ratios, such as
// 0.6 * 0.9 = 0.54.
usnLipSyncPass makePass(int32_t grammar, float recognition, float soundRange)
{
    usnLipSyncPass pass;
    pass.m_grammar = grammar;
    pass.m_recognitionRatio = recognition;
    pass.m_soundRangeRatio = soundRange;
    pass.computeScore();
    return pass;
}

// Fills in only the phonemes, in the given order; times and recognition keep their defaults until
// a test sets them.
usnLipSyncWord makeWord(std::initializer_list<const char*> phonemes)
{
    usnLipSyncWord result;
    for (const char* phoneme : phonemes)
        result.m_phonemes.push_back(usnLipSyncPhoneme()).set(phoneme);
    return result;
}

// Holds the suite-wide set-up and the helpers that move a database through memory. It has no
// members of its own, so tests share only the registered types, tables and pools.
class usnLipSyncSentenceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, registerBuiltInElementTypes());
        ASSERT_TRUE(usnLipSyncSentence::registerElementTypes());
        // Comes after both registrations, so that the tables are built with the sentence types in
        // them.
        initialiseRegistry();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        // The tests load XML text, so the reader is given a parser for it.
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    }
    static void TearDownTestSuite()
    {
        // Undoes the set-up: the types go first, then the tables are rebuilt without them, and the
        // pools end in the reverse of the order in which they were started.
        PObjectSerialization::unregisterType(&usnLipSyncSentence::s_element);
        for (PElement* type : {&usnLipSyncSentence::s_element, &usnLipSyncSentence::s_passElement,
                               &usnLipSyncSentence::s_wordElement, &usnLipSyncSentence::s_phonemeElement})
            PElementRegistry::s_get().unregisterElement(*type);
        initialiseRegistry();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    // Returns void because the fatal assertions need it. A failure leaves only this function, and
    // the caller carries on.
    static void initialiseRegistry()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
    }

    // The text is copied byte by byte over its whole length, so binary data with zero bytes passes
    // through as well. The copy stays alive until the load has returned.
    static PResult load(PDatabase& database, const std::string& text)
    {
        std::vector<char> bytes(text.begin(), text.end());
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        return PDatabaseReadWrite::load(&database, &stream, nullptr, false);
    }
    // Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a fatal
    // assertion. The bytes are copied out before the stream and its buffer go away.
    static std::vector<char> save(PDatabase& database, bool binary)
    {
        PMemoryStream out(0, PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&database, &out, binary, nullptr, nullptr, -1));
        const char* data = static_cast<const char*>(out.getBuffer());
        return std::vector<char>(data, data + out.getSize());
    }
    // Gives null both when the name is missing and when the object is of another type, so the cast
    // is made only after the type check.
    static usnLipSyncSentence* sentence(PDatabase& database, const char* name)
    {
        PObject* object = database.link(name);
        return object != nullptr && object->isTypeOf(&usnLipSyncSentence::s_element)
                   ? static_cast<usnLipSyncSentence*>(object)
                   : nullptr;
    }
};

TEST_F(usnLipSyncSentenceTest, BestPassPrefersTrustedRecognitionOverGeneratedPasses)
{
    // A generated pass gives up 0.2 of its score.
    EXPECT_FLOAT_EQ(0.8f, makePass(usnLipSyncGrammarGenerated, 1.0f, 1.0f).m_score);

    struct Case
    {
        const char* what;
        std::vector<usnLipSyncPass> passes;
        // -1 stands for no stored choice and 5 lies past the end of its three passes; in both
        // cases the scores decide.
        int32_t stored;
        int32_t best;
    };
    // In the first case the plain pass scores 0.6 * 0.9 = 0.54 and loses to the generated one,
    // which stays higher even after its deduction. With a sound range of 0.96 the plain pass is
    // trusted and wins at 0.6 * 0.96 = 0.576, although the generated pass scores 0.8. The second
    // and third cases swap the order to show that position does not matter there.
    const Case cases[] = {
        {"generated pass beats a pass that is not trusted",
         {makePass(0, 0.6f, 0.9f), makePass(usnLipSyncGrammarGenerated, 1.0f, 0.9f)},
         -1,
         1},
        {"a trusted pass is never replaced by a generated one",
         {makePass(0, 0.6f, 0.96f), makePass(usnLipSyncGrammarGenerated, 1.0f, 1.0f)},
         -1,
         0},
        {"a trusted pass always replaces a generated one",
         {makePass(usnLipSyncGrammarGenerated, 1.0f, 1.0f), makePass(0, 0.6f, 0.96f)},
         -1,
         1},
        {"ties keep the earlier pass", {makePass(0, 0.5f, 0.5f), makePass(1, 0.5f, 0.5f)}, -1, 0},
        {"an out-of-range stored pass is ignored",
         {makePass(0, 0.1f, 0.1f), makePass(0, 0.9f, 0.9f), makePass(0, 0.2f, 0.2f)},
         5,
         1},
        {"a valid stored pass wins", {makePass(0, 0.1f, 0.1f), makePass(0, 0.9f, 0.9f), makePass(0, 0.2f, 0.2f)}, 2, 2},
        {"one pass", {makePass(0, 0.1f, 0.1f)}, -1, 0},
    };
    PDatabase database("db", "db.pssg");
    usnLipSyncSentence line(&database, "line");
    for (const Case& c : cases)
    {
        // One sentence serves all cases, so both its passes and its stored choice are replaced
        // each time.
        line.getPasses().clear();
        for (const usnLipSyncPass& pass : c.passes)
            line.getPasses().push_back(pass);
        line.setStoredBestPass(c.stored);
        EXPECT_EQ(c.best, line.getBestPassIndex()) << c.what;
        EXPECT_EQ(&line.getPasses()[uint32_t(c.best)], line.getBestPass()) << c.what;
        // An invalid index falls back to the best pass.
        EXPECT_EQ(line.getBestPass(), line.getPass(-1)) << c.what;
        // A valid index gives that very pass, whether or not it is the best one.
        EXPECT_EQ(&line.getPasses()[0], line.getPass(0)) << c.what;
    }

    line.getPasses().clear();
    // With no passes there is nothing to fall back on, so even index 0 gives null.
    EXPECT_EQ(nullptr, line.getBestPass());
    EXPECT_EQ(nullptr, line.getPass(0));
}

TEST_F(usnLipSyncSentenceTest, TextFormsBracketEveryWordAndNeverSplitOne)
{
    usnLipSyncPass pass;
    pass.m_words.push_back(makeWord({"f", "ao", "l"}));
    pass.m_words.push_back(makeWord({"b", "aa", "k"}));
    pass.m_words.push_back(makeWord({"a", "b", "c", "d", "e", "f", "g", "h"}));

    // Starts with some text to show that appendText adds to the string and does not replace it.
    tvString text = "x";
    pass.appendText(text);
    EXPECT_STREQ("x[f ao l][b aa k][a b c d e f g h]", text.c_str());

    tvVector<tvString> lines;
    // The limit of 4 is shorter than any of the words, the first being 8 characters with its
    // brackets. Each word still comes out whole on a line of its own, and no empty line is put
    // before it.
    pass.appendTextLines(lines, 4);
    ASSERT_EQ(3u, lines.size());
    EXPECT_STREQ("[f ao l]", lines[0].c_str());
    EXPECT_STREQ("[b aa k]", lines[1].c_str());
    EXPECT_STREQ("[a b c d e f g h]", lines[2].c_str());

    // Words that leave room share a line.
    lines.clear();
    // Drops the long word. The two left take 8 + 8 = 16 characters, well within the 40 allowed.
    pass.m_words.remove(2);
    pass.appendTextLines(lines, 40);
    ASSERT_EQ(1u, lines.size());
    EXPECT_STREQ("[f ao l][b aa k]", lines[0].c_str());
}

TEST_F(usnLipSyncSentenceTest, LoadsPassesWithTheirGrammarFromTheInfoText)
{
    PDatabase database("voice", "voice.pssg");
    // The first pass names no grammar or method in attributes, so both come from its info text:
    // the part before the bar is the grammar, the part after it the method, ending at the space.
    // The second pass has both attributes as well as an info text that disagrees with them.
    const std::string text =
        file("<LIPSYNC_SENTENCE id=\"line\" langId=\"FR\" baseText=\"Bonjour\" bestPass=\"-1\" >\n"
             "<LIPSYNC_PASS startTime=\"0.5\" soundRangeRatio=\"0.9\" recognitionRatio=\"0.6\" info=\"PARTS|HYPOTHESIS "
             "extra\" >\n" +
             word("0.25", "0.75", {"b", "on"}) + word("0.75", "2", {"zh", "ur"}) +
             "</LIPSYNC_PASS>\n"
             "<LIPSYNC_PASS recoGrammar=\"GENERATED\" recoMethod=\"nonsense\" info=\"FULLTEXT|STRICT\" />\n"
             "</LIPSYNC_SENTENCE>\n"
             "<LIPSYNC_SENTENCE id=\"other\" langId=\"XX\" />\n");
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(database, text));

    usnLipSyncSentence* line = sentence(database, "line");
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(usnLipSyncLanguageFR, line->getLanguage());
    EXPECT_STREQ("Bonjour", line->getBaseText().c_str());
    // The name is that of the database the sentence sits in; the file does not mention it.
    EXPECT_STREQ("voice", line->getDatabaseName().c_str());
    ASSERT_EQ(2u, line->getPasses().size());

    const usnLipSyncPass& first = line->getPasses()[0];
    EXPECT_EQ(usnLipSyncGrammarParts, first.m_grammar);
    EXPECT_EQ(usnLipSyncMethodHypothesis, first.m_method);
    // Widened by its words: the start only moves down, the end only up.
    EXPECT_FLOAT_EQ(0.25f, first.m_startTime);
    // The pass states no end time, so this is the end of its last word. The start was written as
    // 0.5 and moved down to the first word's 0.25.
    EXPECT_FLOAT_EQ(2.0f, first.m_endTime);
    // 0.6 * 0.9, so the score is there after loading without the test calling computeScore.
    EXPECT_FLOAT_EQ(0.54f, first.m_score);
    ASSERT_EQ(2u, first.m_words.size());
    EXPECT_STREQ("on", first.m_words[0].m_phonemes[1].c_str());

    // Names in the attributes win over the info text; unlisted names load as
    // the table's end value.
    const usnLipSyncPass& second = line->getPasses()[1];
    EXPECT_EQ(usnLipSyncGrammarGenerated, second.m_grammar);
    // An attribute that is present but not in the table does not send the reader back to the info
    // text, which says STRICT.
    EXPECT_EQ(usnLipSyncMethodUnknown, second.m_method);
    EXPECT_TRUE(second.m_words.empty());

    usnLipSyncSentence* other = sentence(database, "other");
    ASSERT_NE(nullptr, other);
    // An unlisted language is not an error: the sentence loads and has no language.
    EXPECT_EQ(usnLipSyncLanguageNone, other->getLanguage());
    EXPECT_TRUE(other->getPasses().empty());
}

TEST_F(usnLipSyncSentenceTest, OlderLayoutBecomesOnePassSpanningItsWords)
{
    PDatabase database("voice", "voice.pssg");
    // Here the words sit directly in the sentence, with no pass around them.
    const std::string text =
        file("<LIPSYNC_SENTENCE id=\"line\" baseText=\"Fall back now \" >\n" + word("0", "0.55", {"f", "ao", "l"}) +
             word("0.55", "1.52", {"b", "aa", "k"}) + word("3.27", "4", {"n", "aw"}) + "</LIPSYNC_SENTENCE>\n");
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(database, text));
    usnLipSyncSentence* line = sentence(database, "line");
    ASSERT_NE(nullptr, line);
    ASSERT_EQ(1u, line->getPasses().size());
    const usnLipSyncPass& pass = line->getPasses()[0];
    EXPECT_FLOAT_EQ(0.0f, pass.m_startTime);
    // The silence between 1.52 and 3.27 does not split the pass; it runs from the first word's
    // start to the last word's end.
    EXPECT_FLOAT_EQ(4.0f, pass.m_endTime);
    // This layout carries no recognition ratio, and the pass shows that as -1.
    EXPECT_FLOAT_EQ(-1.0f, pass.m_recognitionRatio);
    EXPECT_EQ(3u, pass.m_words.size());
    // The bracketed words are added to the base text. The space before the first bracket is the
    // one that ends the attribute in the file.
    EXPECT_STREQ("Fall back now [f ao l][b aa k][n aw]", line->getBaseText().c_str());
}

TEST_F(usnLipSyncSentenceTest, PhonemeIdsAreCutToThreeCharacters)
{
    PDatabase database("voice", "voice.pssg");
    // The first id has sixteen characters, the second phoneme has no id at all, and the third just
    // fits.
    const std::string text =
        file("<LIPSYNC_SENTENCE id=\"line\" >\n<LIPSYNC_PASS >\n<LIPSYNC_WORD >\n"
             "<LIPSYNC_PHONEME id=\"abcdefghijklmnop\" />\n<LIPSYNC_PHONEME />\n<LIPSYNC_PHONEME id=\"sil\" />\n"
             "</LIPSYNC_WORD>\n</LIPSYNC_PASS>\n</LIPSYNC_SENTENCE>\n");
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(database, text));
    usnLipSyncSentence* line = sentence(database, "line");
    ASSERT_NE(nullptr, line);
    ASSERT_EQ(1u, line->getPasses().size());
    const tvVector<usnLipSyncPhoneme>& phonemes = line->getPasses()[0].m_words[0].m_phonemes;
    ASSERT_EQ(3u, phonemes.size());
    EXPECT_STREQ("abc", phonemes[0].c_str());
    // A phoneme without an id keeps its place as an empty entry, which is why three are counted.
    EXPECT_STREQ("", phonemes[1].c_str());
    EXPECT_STREQ("sil", phonemes[2].c_str());
}

TEST_F(usnLipSyncSentenceTest, SaveLoadAndCloneKeepEverything)
{
    PDatabase source("voice", "voice.pssg");
    usnLipSyncSentence* line =
        static_cast<usnLipSyncSentence*>(usnLipSyncSentence::s_element.createObject(&source, "line"));
    ASSERT_NE(nullptr, line);
    // Only an object that was added to the database is found by save and by a later lookup.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source.addObject(line));
    line->setLanguage(usnLipSyncLanguageRU);
    line->setBaseText("privet");
    // Refers to the second pass, which is added further down.
    line->setStoredBestPass(1);
    // This reference and the one to the word below point into vectors. Both are filled before the
    // second pass is pushed, since growing a vector can move its elements.
    usnLipSyncPass& pass = line->getPasses().push_back(makePass(usnLipSyncGrammarTextless, 0.75f, 0.5f));
    pass.m_method = usnLipSyncMethodStrict;
    pass.m_startTime = 0.125f;
    pass.m_endTime = 1.5f;
    pass.m_info = "note";
    usnLipSyncWord& spoken = pass.m_words.push_back(makeWord({"p", "r", "iy"}));
    spoken.m_startTime = 0.125f;
    spoken.m_endTime = 1.5f;
    spoken.m_recognition = 0.25f;
    // Values outside the tables are written as "UNKNOWN" and come back as
    // the tables' end values.
    line->getPasses().push_back(usnLipSyncPass());

    // The same source is written as XML and then as binary, and both must give back the same
    // values.
    for (bool binary : {false, true})
    {
        const std::vector<char> bytes = save(source, binary);
        if (!binary)
        {
            // Only the XML form can be searched for attribute text.
            const std::string text(bytes.begin(), bytes.end());
            EXPECT_NE(std::string::npos, text.find("langId=\"RU\"")) << text;
            EXPECT_NE(std::string::npos, text.find("recoGrammar=\"UNKNOWN\"")) << text;
        }
        PDatabase target("copy", "copy.pssg");
        // Built from a range rather than a C string, because binary data may contain zero bytes
        // that would end it early.
        ASSERT_EQ(PE_RESULT_NO_ERROR, load(target, std::string(bytes.begin(), bytes.end()))) << binary;
        usnLipSyncSentence* loaded = sentence(target, "line");
        ASSERT_NE(nullptr, loaded) << binary;
        EXPECT_EQ(usnLipSyncLanguageRU, loaded->getLanguage());
        EXPECT_STREQ("privet", loaded->getBaseText().c_str());
        // The name follows the database loaded into, not the one that was saved.
        EXPECT_STREQ("copy", loaded->getDatabaseName().c_str());
        EXPECT_EQ(1, loaded->getStoredBestPass());
        ASSERT_EQ(2u, loaded->getPasses().size());
        const usnLipSyncPass& first = loaded->getPasses()[0];
        EXPECT_EQ(usnLipSyncGrammarTextless, first.m_grammar);
        EXPECT_EQ(usnLipSyncMethodStrict, first.m_method);
        // 0.75 * 0.5, the same score as before saving; only a generated pass has the deduction.
        EXPECT_FLOAT_EQ(0.375f, first.m_score);
        EXPECT_FLOAT_EQ(0.125f, first.m_startTime);
        EXPECT_STREQ("note", first.m_info.c_str());
        ASSERT_EQ(1u, first.m_words.size());
        EXPECT_FLOAT_EQ(0.25f, first.m_words[0].m_recognition);
        ASSERT_EQ(3u, first.m_words[0].m_phonemes.size());
        EXPECT_STREQ("iy", first.m_words[0].m_phonemes[2].c_str());
        EXPECT_EQ(usnLipSyncGrammarUnknown, loaded->getPasses()[1].m_grammar);
        EXPECT_EQ(usnLipSyncMethodUnknown, loaded->getPasses()[1].m_method);
    }

    // Built on the source database but never added to it, so it is a plain local target for the
    // clone.
    usnLipSyncSentence copy(&source, "copy");
    ASSERT_EQ(PE_RESULT_NO_ERROR, line->cloneData(copy));
    EXPECT_EQ(usnLipSyncLanguageRU, copy.getLanguage());
    EXPECT_EQ(1, copy.getStoredBestPass());
    ASSERT_EQ(2u, copy.getPasses().size());
    // Deep: changing the copy leaves the original alone.
    copy.getPasses()[0].m_words[0].m_phonemes[0].set("zz");
    EXPECT_STREQ("p", line->getPasses()[0].m_words[0].m_phonemes[0].c_str());
    // Cloning a sentence onto itself is refused, and the code returned is the one for a null
    // argument.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, line->cloneData(*line));
}

TEST_F(usnLipSyncSentenceTest, MalformedFilesFailWithoutHarm)
{
    struct Case
    {
        const char* what;
        std::string body;
    };
    // Every element here is a known one in the wrong place. The first two cases mix the newer and
    // older layouts in both orders, so whichever comes first settles what may follow.
    const Case cases[] = {
        {"a word among passes",
         "<LIPSYNC_SENTENCE id=\"line\" >\n<LIPSYNC_PASS />\n" + word("0", "1", {"a"}) + "</LIPSYNC_SENTENCE>\n"},
        {"a pass among the older layout's words",
         "<LIPSYNC_SENTENCE id=\"line\" >\n" + word("0", "1", {"a"}) + "<LIPSYNC_PASS />\n</LIPSYNC_SENTENCE>\n"},
        {"a phoneme directly in a pass",
         "<LIPSYNC_SENTENCE id=\"line\" >\n<LIPSYNC_PASS >\n<LIPSYNC_PHONEME id=\"a\" />\n</LIPSYNC_PASS>\n"
         "</LIPSYNC_SENTENCE>\n"},
    };
    for (const Case& c : cases)
    {
        // A fresh database for each case, so nothing left by the one before can affect the lookup.
        PDatabase database("voice", "voice.pssg");
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, load(database, file(c.body))) << c.what;
        // A failed load must not leave a half-read sentence that can still be found.
        EXPECT_EQ(nullptr, database.link("line")) << c.what;
    }

    // A file cut anywhere fails (or loads what is complete) and never reads
    // past its end.
    const std::string whole = file("<LIPSYNC_SENTENCE id=\"line\" >\n<LIPSYNC_PASS info=\"A|B\" >\n" +
                                   word("0", "1", {"a", "b"}) + "</LIPSYNC_PASS>\n</LIPSYNC_SENTENCE>\n");
    // The longest piece lacks the footer and the line break before it: the sentence is complete
    // but the file element is still open, and that must fail too. Steps of 7 move the cut through
    // tags, names and values. As the loop runs only while cut is above 8, subtracting 7 cannot
    // wrap the unsigned value.
    for (size_t cut = whole.size() - std::string(c_footer).size() - 1; cut > 8; cut -= 7)
    {
        PDatabase database("voice", "voice.pssg");
        EXPECT_NE(PE_RESULT_NO_ERROR, load(database, whole.substr(0, cut))) << cut;
    }
}

} // namespace
