// The XML reader on the generated 20 MB data library: the whole read into a
// tvXmlDocument (from a buffer, through an opener and PStream::readAll as
// files arrive, and from disk through the file layer) against raw expat on
// the same text (from memory without and with counting handlers, and from
// disk with read()) and against pugixml's DOM. Freeing the trees is left out
// of every figure.
#include "BenchDataLibrary.h"

#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioMediaDriver.h"
#include "common/xml/ctXmlFileOpener.h"
#include "common/xml/ctXmlFileStream.h"
#include "common/xml/ctXmlParser.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace CommonCore;

namespace
{
// Each benchmark asks for the text before or after its timed loop, so the cost of a first call
// stays out of the figures.
const std::string& dataFile() { return BenchData::libraryText(); }

// Serves the main file from the generated buffer, as an open file would.
class ctXmlBenchOpener : public ctXmlFileOpener
{
public:
    // The name is ignored, so whatever is asked for gets the same text. A new stream is made per
    // call and starts at the first byte; the opener keeps no pointer to it.
    PSSG::PStream* open(tvFileNameRef) override
    {
        const std::string& text = dataFile();
        // The cast is there because the stream takes a plain char pointer. It is opened for input,
        // since the other benchmarks read the same string.
        return new PSSG::PMemoryStream(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
    }
};

void XMLCALL countStart(void* userData, const XML_Char*, const XML_Char**) { ++*static_cast<uint64_t*>(userData); }
void XMLCALL countEnd(void*, const XML_Char*) {}
// Expat may deliver one run of text in several pieces, none of them null-terminated. Summing the
// lengths gives the same total however it is split: <a>hello</a> adds 1 for the tag and 5 for the
// text, 6 in all.
void XMLCALL countText(void* userData, const XML_Char*, int length)
{
    *static_cast<uint64_t*>(userData) += static_cast<uint64_t>(length);
}

// With handlers off expat still tokenizes the text and checks that it is well formed, so the gap
// between the two runs is the cost of the callbacks. Creating and freeing the parser is timed in
// both.
void rawExpat(benchmark::State& state, bool handlers)
{
    const std::string& text = dataFile();
    for (auto _ : state)
    {
        // A parser that has been given its final buffer cannot take another document without a
        // reset, so each iteration makes its own.
        XML_Parser parser = XML_ParserCreate(nullptr);
        uint64_t count = 0;
        if (handlers)
        {
            XML_SetUserData(parser, &count);
            XML_SetElementHandler(parser, countStart, countEnd);
            XML_SetCharacterDataHandler(parser, countText);
        }
        // XML_TRUE marks this as the last buffer, which makes an element left open an error. The
        // length is an int, so the text has to stay below 2 GB.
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
        // The text is passed directly and the opener is null, so no stream takes part in this
        // figure.
        tvXmlDocument* document = ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("bench.xml"), text.data(),
                                                                      static_cast<uint32_t>(text.size()));
        if (document == nullptr)
            state.SkipWithError("the reader refused the data");
        // The tree is freed with the clock stopped. After a refusal the pointer is null and the
        // delete does nothing.
        state.PauseTiming();
        delete document;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ctXmlParserThroughOpener(benchmark::State& state)
{
    // Fetched before the loop although the opener asks for it again: the first timed open() then
    // finds the text already made.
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

// Raw expat on the file as a plain program would read it: read() whole, then
// one XML_Parse without handlers.
void BM_RawExpatFromDisk(benchmark::State& state)
{
    const std::string& path = BenchData::libraryPath();
    for (auto _ : state)
    {
        // Opening, sizing, reading and closing are all timed. After the first pass the system
        // normally serves the file from its page cache, so this is mostly not the speed of the
        // device.
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat info;
        // The order matters: fstat runs only on a valid descriptor, and the break keeps an unset
        // st_size from being used below.
        if (fd < 0 || ::fstat(fd, &info) != 0)
        {
            state.SkipWithError("the data file does not open");
            break;
        }
        char* text = static_cast<char*>(std::malloc(size_t(info.st_size)));
        size_t got = 0;
        while (got < size_t(info.st_size))
        {
            // read() may return less than asked, so each call continues at the offset reached. If
            // 15 of 20 million bytes arrive first, the next call asks for the remaining 5 million.
            // Zero (end of file) or a negative count (error) ends the loop.
            const ssize_t count = ::read(fd, text + got, size_t(info.st_size) - got);
            if (count <= 0)
                break;
            got += size_t(count);
        }
        ::close(fd);
        XML_Parser parser = XML_ParserCreate(nullptr);
        // The length is what was really read, not st_size, so the parser never sees unfilled bytes
        // of the buffer.
        if (XML_Parse(parser, text, static_cast<int>(got), XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError("expat refused the data");
        XML_ParserFree(parser);
        std::free(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dataFile().size()));
}

// Opens files of one folder through the file layer: a file system over the
// folder, served by a running media driver, as the engine reads its files.
class ctXmlDiskOpener : public ctXmlFileOpener
{
public:
    // The driver is initialized and its thread started before the file system is built on it, so
    // the first open() finds it running.
    ctXmlDiskOpener() : m_driver(new Tarvel::uioPriorityMediaDriver("HDD"))
    {
        m_driver->initialize();
        m_driver->startThread();
        const std::string root(BenchData::folder());
        // Each char becomes one char16_t without any decoding, which suits a plain ASCII path.
        const std::u16string root16(root.begin(), root.end());
        m_fileSystem = new Tarvel::uioFileSystem(m_driver, root16.c_str());
    }
    ~ctXmlDiskOpener() override
    {
        // The thread works on the driver, so it is told to stop and waited for before the driver
        // is shut down and deleted.
        m_driver->requestStop();
        m_driver->waitForThread();
        m_driver->shutdown();
        delete m_driver;
        delete m_fileSystem;
    }
    PSSG::PStream* open(tvFileNameRef name) override
    {
        Tarvel::uioFileReader* reader =
            m_fileSystem->openReader(name.c_str(), "", Tarvel::UIO_OPEN_READ, Tarvel::UIO_PRIORITY_NORMAL);
        // A failed open is passed on as null. Otherwise the reader goes to the stream, and the
        // opener keeps neither.
        return reader != nullptr ? new ctXmlFileStream(reader) : nullptr;
    }

private:
    Tarvel::uioPriorityMediaDriver* m_driver;
    Tarvel::uioFileSystem* m_fileSystem = nullptr;
};

void BM_ctXmlParserFromDisk(benchmark::State& state)
{
    // The result is dropped because the opener finds the file through folder() and fileName(). The
    // call is made for its effect, ahead of the opener and the clock.
    BenchData::libraryPath();
    ctXmlDiskOpener opener;
    for (auto _ : state)
    {
        tvXmlDocument* document = ctXmlParser::readDocument(&opener, tvFileName(BenchData::fileName()));
        if (document == nullptr)
            state.SkipWithError("the reader refused the file");
        state.PauseTiming();
        delete document;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dataFile().size()));
}

void BM_Pugixml(benchmark::State& state)
{
    const std::string& text = dataFile();
    for (auto _ : state)
    {
        // On the heap so that the delete can sit in the paused part; a local document would be
        // destroyed at the end of the iteration, with the clock running again.
        auto* document = new pugi::xml_document;
        // load_buffer parses a private copy, so the shared text stays unchanged for later
        // iterations; that copy is part of the time.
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
BENCHMARK(BM_RawExpatFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ctXmlParserFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond);
