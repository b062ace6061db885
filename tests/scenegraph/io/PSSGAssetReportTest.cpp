/*
 * Exercises asset reports, which collect typed problem items for a whole database or for a single
 * object. Items are added through addAssetReportItem, which makes the report on first use and
 * extends it afterwards; the tests then find the report by name or through the object's user data.
 * From there they cover the query calls, saving and loading as XML and binary, input that must be
 * refused, and cloning. An item pointer is used just until the next item is added to the same
 * report, because growing a report may move its items.
 */
#include "scenegraph/io/PSSGAssetReport.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include <string>

namespace
{
using namespace AnimDataTest;

// Adds two helpers to the shared animation-data fixture: one loads hand-written report XML, the
// other finds a report by name. They chain, because a failed load gives null and the lookup
// accepts a null database.
class PAssetReportTest : public AnimDataFixture
{
protected:
    // Loads a database holding the given ASSETREPORT elements; null when the
    // load fails.
    PDatabase* loadReports(const std::string& reports)
    {
        // The counter gives each load in a test its own file name: reports0.pssg, then
        // reports1.pssg, and so on.
        const std::string name = "reports" + std::to_string(m_files++) + ".pssg";
        return load(name.c_str(), bytesOf(xmlFile("<LIBRARY type=\"ASSETREPORT\" >\n" + reports + "</LIBRARY>\n")));
    }

    static PAssetReport* reportNamed(PDatabase* database, const char* name)
    {
        // A name can belong to an object of another type, so the type is checked before the cast;
        // a wrong type gives null, just like a missing name.
        PObject* object = database != nullptr ? database->link(name) : nullptr;
        return object != nullptr && object->isTypeOf(&PAssetReport::s_element) ? static_cast<PAssetReport*>(object)
                                                                               : nullptr;
    }

    // Loads made so far. Google Test builds a new fixture for each test, so the count starts again
    // at 0.
    int32_t m_files = 0;
};

TEST_F(PAssetReportTest, DatabaseReportIsMadeOnceAndKeepsItsItemsWhenGrowing)
{
    // A null object selects the database's own report. The fresh item shows the defaults: no type,
    // no result and a null text, not an empty one.
    PAssetReportItem* first = addAssetReportItem(m_database, nullptr);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(int32_t(PAssetReportItem::TYPE_NONE), first->getType());
    EXPECT_EQ(PAssetReportItem::c_noResult, first->getResult());
    EXPECT_EQ(nullptr, first->getText());
    EXPECT_STREQ("UNKNOWN", first->getResultName());
    ASSERT_EQ(PE_RESULT_NO_ERROR, first->setText("first problem"));
    first->setType(PAssetReportItem::TYPE_WARNING);

    // From here on, first is not used again: adding an item may move the earlier ones, so item 0
    // is read back through the report.
    PAssetReportItem* second = addAssetReportItem(m_database, nullptr);
    ASSERT_NE(nullptr, second);
    PAssetReport* report = reportNamed(m_database, "AssetReport");
    ASSERT_NE(nullptr, report);
    ASSERT_EQ(2u, report->getItemCount()) << "the same report takes the second item";
    EXPECT_EQ(second, report->getItem(1));
    EXPECT_STREQ("first problem", report->getItem(0)->getText()) << "texts move with their items";
    EXPECT_EQ(int32_t(PAssetReportItem::TYPE_WARNING), report->getItem(0)->getType());

    // The tools' queries.
    uint32_t count = 0;
    const char* text = nullptr;
    const char* typeName = nullptr;
    EXPECT_EQ(PE_RESULT_NO_ERROR, report->queryItemCount(&count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(PE_RESULT_NO_ERROR, report->queryItemTypeName(0, &typeName));
    EXPECT_STREQ("WARNING", typeName);
    EXPECT_EQ(PE_RESULT_NO_ERROR, report->queryItemText(0, &text));
    EXPECT_STREQ("first problem", text);
    // With two items the valid indices are 0 and 1, so 2 is the first one refused. A null output
    // pointer has its own error code, even with a valid index.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, report->queryItemText(2, &text));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, report->queryItemTypeName(0, nullptr));

    // A database whose "AssetReport" is something else gets no item.
    PDatabase* other = makeDatabase("other.pssg");
    make<PSegmentSet>("AssetReport", other);
    EXPECT_EQ(nullptr, addAssetReportItem(other, nullptr));
    EXPECT_EQ(nullptr, addAssetReportItem(nullptr, nullptr));
}

TEST_F(PAssetReportTest, ObjectReportsAreNamedAfterTheObjectAndHeldAsUserData)
{
    PSegmentSet* mesh = make<PSegmentSet>("mesh");
    PSegmentSet* rock = make<PSegmentSet>("rock");
    make<PSegmentSet>("AssetReport_rock"); // takes the name the rock's report would have

    // Both calls name the same object, so the second must extend the report made by the first: one
    // report with two items.
    ASSERT_NE(nullptr, addAssetReportItem(m_database, mesh));
    ASSERT_NE(nullptr, addAssetReportItem(m_database, mesh));
    PAssetReport* meshReport = reportNamed(m_database, "AssetReport_mesh");
    ASSERT_NE(nullptr, meshReport);
    EXPECT_EQ(meshReport, mesh->getUserData(&PAssetReport::s_element));
    EXPECT_EQ(2u, meshReport->getItemCount());

    ASSERT_NE(nullptr, addAssetReportItem(m_database, rock));
    // The rock's report cannot be found by a fixed name, as that name is taken, so it is reached
    // through the user data.
    PObject* rockReport = rock->getUserData(&PAssetReport::s_element);
    ASSERT_NE(nullptr, rockReport);
    EXPECT_NE(std::string("AssetReport_rock"), rockReport->getName()) << "a unique variant";
    // rfind with position 0 can match at the very start alone, so this is a prefix test. Together
    // with the line above, it requires the wanted name plus something more.
    EXPECT_EQ(0u, std::string(rockReport->getName()).rfind("AssetReport_rock", 0));
    EXPECT_EQ(nullptr, m_database->link("AssetReport")) << "object items never reach the database report";
}

TEST_F(PAssetReportTest, RoundTripsInBothFormsWithNamesForEveryValue)
{
    // The cases keep a pointer into this string, so it must outlive them.
    const std::string longText(PAssetReportItem::c_formatSize - 1, 'm');
    PSegmentSet* mesh = make<PSegmentSet>("mesh");
    struct Case
    {
        int32_t m_type;
        int32_t m_result;
        const char* m_text;
        int32_t m_loadedType; // a type without a name comes back as none
    };
    // The third case follows an unnamed type: 9 is saved as UNKNOWN and loads as TYPE_NONE, while
    // its result code comes back unchanged. The second and third cases also keep a null text and
    // an empty text apart.
    const Case cases[] = {
        {PAssetReportItem::TYPE_ERROR, PE_RESULT_CORRUPT_DATA_SOURCE, "bad data", PAssetReportItem::TYPE_ERROR},
        {PAssetReportItem::TYPE_EDITOR, PAssetReportItem::c_noResult, nullptr, PAssetReportItem::TYPE_EDITOR},
        {9, PE_RESULT_STRAVANEDLL_CMD_ERROR, "", PAssetReportItem::TYPE_NONE},
        // A message longer than a file's texts is cut, not the save failed.
        {PAssetReportItem::TYPE_WARNING, PE_RESULT_NO_ERROR, longText.c_str(), PAssetReportItem::TYPE_WARNING},
    };
    for (const Case& entry : cases)
    {
        // Each item is filled in completely before the next is added, since the next add may move
        // it.
        PAssetReportItem* item = addAssetReportItem(m_database, mesh);
        ASSERT_NE(nullptr, item);
        item->setType(entry.m_type);
        item->setResult(entry.m_result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, item->setText(entry.m_text));
    }
    // An untouched item in the database's own report, so that one file carries both kinds of
    // report. It must come back there and not among the mesh's four.
    ASSERT_NE(nullptr, addAssetReportItem(m_database, nullptr));

    const std::vector<char> xml = save(m_database, false);
    const std::string text(xml.begin(), xml.end());
    EXPECT_NE(std::string::npos, text.find("type=\"UNKNOWN\"")) << "type 9 has no name";
    EXPECT_NE(std::string::npos, text.find("result=\"UNKNOWN\"")) << "no result has no name";
    EXPECT_NE(std::string::npos, text.find("result=\"CORRUPT_DATA_SOURCE\""));

    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = load(binary ? "report.bin.pssg" : "report.xml.pssg", save(m_database, binary));
        ASSERT_NE(nullptr, copy);
        PObject* loadedMesh = copy->link("mesh");
        ASSERT_NE(nullptr, loadedMesh);
        // The cast rests on asking for user data of exactly this element type. A null answer stays
        // null through the cast, so the check below still catches it.
        auto* report = static_cast<PAssetReport*>(loadedMesh->getUserData(&PAssetReport::s_element));
        ASSERT_NE(nullptr, report) << "the report stays attached";
        EXPECT_STREQ("AssetReport_mesh", report->getName());
        ASSERT_EQ(4u, report->getItemCount());
        for (uint32_t i = 0; i < 4; ++i)
        {
            const PAssetReportItem* item = report->getItem(i);
            EXPECT_EQ(cases[i].m_loadedType, item->getType()) << i;
            EXPECT_EQ(cases[i].m_result, item->getResult()) << i;
            // Null needs its own branch because a std::string must not be built from a null
            // pointer.
            if (cases[i].m_text == nullptr)
            {
                EXPECT_EQ(nullptr, item->getText()) << i;
            }
            else
            {
                // substr leaves a shorter text whole and cuts the long one at the parser's limit,
                // so one expectation serves both.
                EXPECT_EQ(std::string(cases[i].m_text).substr(0, c_parserMaxTextLength), item->getText()) << i;
            }
        }
        PAssetReport* databaseReport = reportNamed(copy, "AssetReport");
        ASSERT_NE(nullptr, databaseReport);
        EXPECT_EQ(1u, databaseReport->getItemCount());
    }
}

// An unknown name is not a load error; it falls back item by item. FATAL and MELTDOWN become no
// type and no result, while the second item of the same report keeps its WARNING and
// OUT_OF_MEMORY. Its missing text attribute loads as null.
TEST_F(PAssetReportTest, NamesWithoutAnEntryLoadAsNoneAndNoResult)
{
    PDatabase* loaded = loadReports("<ASSETREPORT id=\"r\" itemCount=\"2\" >\n"
                                    "<ASSETREPORTITEM type=\"FATAL\" result=\"MELTDOWN\" text=\"x\" >\n"
                                    "</ASSETREPORTITEM>\n"
                                    "<ASSETREPORTITEM type=\"WARNING\" result=\"OUT_OF_MEMORY\" >\n"
                                    "</ASSETREPORTITEM>\n"
                                    "</ASSETREPORT>\n");
    PAssetReport* report = reportNamed(loaded, "r");
    ASSERT_NE(nullptr, report);
    ASSERT_EQ(2u, report->getItemCount());
    EXPECT_EQ(int32_t(PAssetReportItem::TYPE_NONE), report->getItem(0)->getType());
    EXPECT_EQ(PAssetReportItem::c_noResult, report->getItem(0)->getResult());
    EXPECT_EQ(int32_t(PAssetReportItem::TYPE_WARNING), report->getItem(1)->getType());
    EXPECT_EQ(int32_t(PE_RESULT_OUT_OF_MEMORY), report->getItem(1)->getResult());
    EXPECT_EQ(nullptr, report->getItem(1)->getText());
}

TEST_F(PAssetReportTest, MalformedReportsAreRefused)
{
    // The last two cases separate the checks: one has the right count of 1 but a child of the
    // wrong type, the other has a proper item but counts 3 where there is 1.
    const char* reports[] = {
        // No count, a negative one, one no file of this size can hold.
        "<ASSETREPORT id=\"r\" >\n</ASSETREPORT>\n",
        "<ASSETREPORT id=\"r\" itemCount=\"-1\" >\n</ASSETREPORT>\n",
        "<ASSETREPORT id=\"r\" itemCount=\"1000000\" >\n</ASSETREPORT>\n",
        // A child that is not an item, and fewer items than counted.
        "<ASSETREPORT id=\"r\" itemCount=\"1\" >\n<SEGMENTSET id=\"s\" segmentCount=\"0\" >\n</SEGMENTSET>\n"
        "</ASSETREPORT>\n",
        "<ASSETREPORT id=\"r\" itemCount=\"3\" >\n<ASSETREPORTITEM type=\"ERROR\" >\n</ASSETREPORTITEM>\n"
        "</ASSETREPORT>\n",
    };
    for (const char* report : reports)
    {
        SCOPED_TRACE(report);
        // A bad report fails the whole load, so no database comes back.
        EXPECT_EQ(nullptr, loadReports(report));
    }
}

TEST_F(PAssetReportTest, FormattedTextIsCutAndClonesOwnTheirTexts)
{
    PAssetReportItem* item = addAssetReportItem(m_database, nullptr);
    ASSERT_NE(nullptr, item);
    const std::string longText(10000, 'x');
    ASSERT_EQ(PE_RESULT_NO_ERROR, item->formatText("%s!", longText.c_str()));
    // The formatted text would be 10001 characters long. It is cut to one less than c_formatSize,
    // which leaves room for the terminator, and the closing exclamation mark is lost.
    EXPECT_EQ(std::string(PAssetReportItem::c_formatSize - 1, 'x'), item->getText());
    ASSERT_EQ(PE_RESULT_NO_ERROR, item->formatText("%d problems in %s", 3, "rock"));
    EXPECT_STREQ("3 problems in rock", item->getText());
    // The refused call leaves the previous text in place: the clone made below still reads "3
    // problems in rock".
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, item->formatText(nullptr));

    PAssetReport* report = reportNamed(m_database, "AssetReport");
    ASSERT_NE(nullptr, report);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PAssetReport*>(report->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    ASSERT_EQ(1u, copy->getItemCount());
    EXPECT_NE(item->getText(), copy->getItem(0)->getText()) << "a copy of the text, not the same block";
    // Changing the original after cloning shows that the clone's text is independent. The item
    // pointer is still good here, as nothing was added to the report since.
    ASSERT_EQ(PE_RESULT_NO_ERROR, item->setText("changed"));
    EXPECT_STREQ("3 problems in rock", copy->getItem(0)->getText());
}

} // namespace
