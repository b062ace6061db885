// pdbMiniDump.cpp
// The dump writer of libDbgHelp.so. It runs inside a crash handler: no heap,
// no locks of its own; the module table and the copy buffer are static (the
// caller's crash lock lets one dump be written at a time).
#include "platform/dbghelp/pdbDbgHelp.h"
#include "platform/win32/plModule.h"

#include <cstring>

#include <elf.h>
#include <link.h>

namespace Platform
{
namespace
{
// Modules past this count are left out of the dump, since the table can't grow without a heap.
constexpr uint32_t c_maxModules = 512;
// Data kept of one module at most: a dump stays small enough to send.
constexpr uint64_t c_maxModuleData = 16ull << 20;
// Larger segments go out in pieces of this size, so a 150 KiB segment takes writes of 64, 64 and
// 22 KiB.
constexpr uint32_t c_copyBufferSize = 64 * 1024;

// One writable load segment, as an address range in this running process.
struct Segment
{
    uint64_t start;
    uint64_t size;
};
constexpr uint32_t c_maxSegments = 8;

// The record goes to the file as it stands. The segment list stays in memory and only tells
// writeData what to copy after it.
struct Module
{
    pdbDumpModule record;
    Segment writable[c_maxSegments];
    uint32_t writableCount;
};

Module s_modules[c_maxModules];
uint32_t s_moduleCount = 0;
uint8_t s_copyBuffer[c_copyBufferSize];
// The modulePath given to the callback points here and is overwritten for the next module, so a
// callback that wants to keep the path must copy it. UTF-16 never needs more units than the UTF-8
// text has bytes, so the record's path size is enough.
char16_t s_widePath[pdbDumpModule::c_pathSize];

// Called by dl_iterate_phdr once per loaded module. It fills the next free table slot and counts
// it only at the end, so a module given up halfway leaves its slot to the next one.
int collectModule(dl_phdr_info* info, size_t, void*)
{
    // A non-zero answer ends the iteration.
    if (s_moduleCount >= c_maxModules)
        return 1;
    Module& module = s_modules[s_moduleCount];
    // The slot may hold a module of an earlier dump. Clearing it also resets writableCount and
    // supplies the zero that ends a path cut short by strncpy.
    std::memset(&module, 0, sizeof(module));
    uint64_t low = ~0ull;
    uint64_t high = 0;
    for (uint16_t index = 0; index < info->dlpi_phnum; ++index)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[index];
        if (header.p_type != PT_LOAD)
            continue;
        // Program headers hold addresses relative to the load address. With a load address of
        // 0x7000 and segments at 0 (size 0x1000) and 0x3000 (size 0x800), low is 0x7000, high is
        // 0xA800 and the module size 0x3800, gaps included.
        const uint64_t start = info->dlpi_addr + header.p_vaddr;
        low = start < low ? start : low;
        high = start + header.p_memsz > high ? start + header.p_memsz : high;
        // Writable segments beyond the eighth still widen the module's range, but their data isn't
        // kept.
        if ((header.p_flags & PF_W) != 0 && module.writableCount < c_maxSegments)
            module.writable[module.writableCount++] = Segment{start, header.p_memsz};
    }
    // No load segment was found, so there is no range to report. Answering 0 goes on to the next
    // module.
    if (high == 0)
        return 0;
    module.record.base = low;
    module.record.size = high - low;
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == 0)
    {
        // The executable has no name here.
        if (plGetModuleFileName(nullptr, module.record.path, sizeof(module.record.path)) == 0)
            std::strcpy(module.record.path, "<executable>");
    }
    else
    {
        std::strncpy(module.record.path, name, sizeof(module.record.path) - 1);
    }
    ++s_moduleCount;
    return 0;
}

// The data may border memory a sanitizer watches (the red zones between
// globals): read it as the system would, unchecked.
__attribute__((no_sanitize("address", "thread"))) void copyRaw(uint8_t* to, const uint8_t* from, uint32_t size)
{
    for (uint32_t index = 0; index < size; ++index)
        to[index] = from[index];
}

// A short write counts as a failure too, because a reader relies on the exact sizes in the
// headers.
bool writeAll(plFileHandle file, const void* data, uint32_t size)
{
    uint32_t written = 0;
    return plWriteFile(file, data, size, &written) && written == size;
}

// Writes the writable segments in order until total bytes are out. With a total of 16 MiB and two
// segments of 10 MiB, the second is cut to 6 MiB. The total must not exceed the sum of the
// segments, or fewer bytes would follow than the record announces.
bool writeData(plFileHandle file, const Module& module, uint32_t total)
{
    uint32_t left = total;
    for (uint32_t index = 0; index < module.writableCount && left > 0; ++index)
    {
        uint64_t at = module.writable[index].start;
        uint64_t size = module.writable[index].size < left ? module.writable[index].size : left;
        left -= uint32_t(size);
        while (size > 0)
        {
            const uint32_t chunk = uint32_t(size < c_copyBufferSize ? size : c_copyBufferSize);
            copyRaw(s_copyBuffer, reinterpret_cast<const uint8_t*>(at), chunk);
            if (!writeAll(file, s_copyBuffer, chunk))
                return false;
            at += chunk;
            size -= chunk;
        }
    }
    return true;
}

// Without a callback every item is accepted and output keeps what the caller put there.
int32_t ask(const pdbCallbackInformation* callback, pdbCallbackInput& input, pdbCallbackOutput& output)
{
    if (callback == nullptr || callback->routine == nullptr)
        return 1;
    return callback->routine(callback->parameter, &input, &output);
}
} // namespace
} // namespace Platform

using namespace Platform;

// The thread callback comes first, then a provisional header, the kept modules and the final
// header. A failed write returns at once and leaves the partial file to the caller, who also
// closes it.
extern "C" __attribute__((visibility("default"))) int32_t
MiniDumpWriteDump(void*, uint32_t processId, plFileHandle file, uint32_t dumpType,
                  const pdbExceptionInformation* exception, const void*, const pdbCallbackInformation* callback)
{
    if (file == nullptr)
    {
        plSetLastFileError(plErrorInvalidHandle);
        return 0;
    }
    pdbDumpHeader header{};
    header.magic = pdbDumpHeader::c_magic;
    header.version = pdbDumpHeader::c_version;
    header.dumpType = dumpType;
    header.processId = processId;
    // Without an exception the thread and exception fields stay zero and no thread callback is
    // made.
    if (exception != nullptr)
    {
        header.threadId = exception->threadId;
        const plExceptionRecord* record = exception->pointers != nullptr ? exception->pointers->record : nullptr;
        if (record != nullptr)
        {
            header.exceptionCode = record->code;
            header.exceptionFlags = record->flags;
            header.exceptionAddress = reinterpret_cast<uintptr_t>(record->address);
            header.exceptionInformation[0] = record->information[0];
            header.exceptionInformation[1] = record->information[1];
        }
        pdbCallbackInput input{};
        pdbCallbackOutput output{};
        input.processId = processId;
        input.callbackType = pdbThreadCallback;
        input.threadId = exception->threadId;
        (void)ask(callback, input, output);
    }

    // collectModule appends, so a second dump in the same process would otherwise repeat the first
    // one's modules.
    s_moduleCount = 0;
    dl_iterate_phdr(collectModule, nullptr);
    // The header goes first and again at the end, with the count of the
    // modules the callback kept.
    if (!writeAll(file, &header, sizeof(header)))
        return 0;
    const bool fullMemory = (dumpType & MiniDumpWithFullMemory) != 0;
    for (uint32_t index = 0; index < s_moduleCount; ++index)
    {
        Module& module = s_modules[index];
        pdbCallbackInput input{};
        pdbCallbackOutput output{};
        input.processId = processId;
        input.moduleBase = module.record.base;
        input.moduleSize = module.record.size;
        plUtf8ToUtf16(module.record.path, s_widePath, pdbDumpModule::c_pathSize);
        input.modulePath = s_widePath;
        input.callbackType = pdbIncludeModuleCallback;
        // A refused module gets neither a record nor a place in the header's count.
        if (ask(callback, input, output) == 0)
            continue;
        input.callbackType = pdbModuleCallback;
        // The defaults are set before the callback runs, so it only has to change what it wants
        // different. Type 0x1 starts with flags 0x3, type 0x40 with 0x1.
        output.moduleWriteFlags =
            pdbModuleWriteModule |
            ((dumpType & (MiniDumpWithDataSegs | MiniDumpWithFullMemory)) != 0 ? uint32_t(pdbModuleWriteDataSeg) : 0u);
        (void)ask(callback, input, output);
        module.record.writeFlags = output.moduleWriteFlags;
        uint64_t data = 0;
        if (fullMemory || (output.moduleWriteFlags & pdbModuleWriteDataSeg) != 0)
            for (uint32_t segment = 0; segment < module.writableCount; ++segment)
                data += module.writable[segment].size;
        // The cap also keeps the sum within the 32-bit field.
        module.record.dataBytes = uint32_t(data < c_maxModuleData ? data : c_maxModuleData);
        // The record precedes its data, so a reader can step over dataBytes to reach the next
        // record.
        if (!writeAll(file, &module.record, sizeof(module.record)) || !writeData(file, module, module.record.dataBytes))
            return 0;
        ++header.moduleCount;
    }
    // The rewrite goes to offset 0, so the dump has to begin at the start of the file. Until then
    // the header on disk says zero modules, which is what an interrupted dump shows.
    if (!plSetFilePointer(file, 0, plFileBegin, nullptr) || !writeAll(file, &header, sizeof(header)))
        return 0;
    return 1;
}
