// The XML reader on a generated 20 MB data file held in memory: the whole
// read into a tvXmlDocument (from the buffer, and through an opener and
// PStream::readAll as files arrive) against raw expat over the same buffer
// (no handlers, and handlers that only count) and against pugixml's DOM.
// Freeing the trees is left out of every figure.
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlFileOpener.h"
#include "common/xml/ctXmlParser.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <cstdint>
#include <string>

using namespace CommonCore;

namespace
{
constexpr size_t c_targetSize = size_t(20) << 20;

// Records shaped like data-library entries: attributes, a vector text, a
// list of small children and a sentence of text.
const std::string& dataFile()
{
    static const std::string s_text = []
    {
        std::string text;
        text.reserve(c_targetSize + 4096);
        text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Xml_Valid_Root>\n";
        char line[512];
        for (uint32_t index = 0; text.size() < c_targetSize; ++index)
        {
            tvSnprintf(line, sizeof(line),
                       "\t<Record name=\"item_%06u\" id=\"%u\" category=\"%s\" damage=\"%f\" flags=\"A | B\">\n"
                       "\t\t<Position>%f; %f; %f</Position>\n"
                       "\t\t<Tags><Tag value=\"t%u\"/><Tag value=\"u%u\"/><Tag value=\"v%u\"/></Tags>\n"
                       "\t\t<Description>Record number %u of the generated benchmark data.</Description>\n"
                       "\t</Record>\n",
                       index, index, (index % 3) == 0 ? "weapon" : "armour", index * 0.25, index * 1.5, index * -0.5,
                       index * 2.0, index % 7, index % 11, index % 13, index);
            text += line;
        }
        text += "</Xml_Valid_Root>\n";
        return text;
    }();
    return s_text;
}

// Serves the main file from the generated buffer, as an open file would.
class ctXmlBenchOpener : public ctXmlFileOpener
{
public:
    PSSG::PStream* open(tvFileNameRef) override
    {
        const std::string& text = dataFile();
        return new PSSG::PMemoryStream(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
    }
};

void XMLCALL countStart(void* userData, const XML_Char*, const XML_Char**) { ++*static_cast<uint64_t*>(userData); }
void XMLCALL countEnd(void*, const XML_Char*) {}
void XMLCALL countText(void* userData, const XML_Char*, int length)
{
    *static_cast<uint64_t*>(userData) += static_cast<uint64_t>(length);
}

void rawExpat(benchmark::State& state, bool handlers)
{
    const std::string& text = dataFile();
    for (auto _ : state)
    {
        XML_Parser parser = XML_ParserCreate(nullptr);
        uint64_t count = 0;
        if (handlers)
        {
            XML_SetUserData(parser, &count);
            XML_SetElementHandler(parser, countStart, countEnd);
            XML_SetCharacterDataHandler(parser, countText);
        }
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError("expat refused the data");
        benchmark::DoNotOptimize(count);
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_RawExpat(benchmark::State& state) { rawExpat(state, false); }
void BM_RawExpatCountingHandlers(benchmark::State& state) { rawExpat(state, true); }

void BM_ctXmlParserFromMemory(benchmark::State& state)
{
    const std::string& text = dataFile();
    for (auto _ : state)
    {
        tvXmlDocument* document = ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("bench.xml"), text.data(),
                                                                      static_cast<uint32_t>(text.size()));
        if (document == nullptr)
            state.SkipWithError("the reader refused the data");
        state.PauseTiming();
        delete document;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ctXmlParserThroughOpener(benchmark::State& state)
{
    const std::string& text = dataFile();
    ctXmlBenchOpener opener;
    for (auto _ : state)
    {
        tvXmlDocument* document = ctXmlParser::readDocument(&opener, tvFileName("bench.xml"));
        if (document == nullptr)
            state.SkipWithError("the reader refused the data");
        state.PauseTiming();
        delete document;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Pugixml(benchmark::State& state)
{
    const std::string& text = dataFile();
    for (auto _ : state)
    {
        auto* document = new pugi::xml_document;
        if (!document->load_buffer(text.data(), text.size()))
            state.SkipWithError("pugixml refused the data");
        state.PauseTiming();
        delete document;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
} // namespace

BENCHMARK(BM_RawExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawExpatCountingHandlers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ctXmlParserFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ctXmlParserThroughOpener)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond);
