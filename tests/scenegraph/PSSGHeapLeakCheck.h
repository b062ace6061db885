// PSSGHeapLeakCheck.h
// In the sanitizer build every test program ends by counting the engine
// heap's blocks still in use (the heap's own allocation count) against the
// count when the tests began: any left over fail the program, listed by the
// test that left them. A test whose blocks stay on purpose (a process-wide
// object it is the first to create) says why with keepsHeapBlocks.
#pragma once

namespace PSSG
{
// Blocks that the running test leaves in use are kept on purpose; why is a
// static text shown with the count. Nothing outside the sanitizer build.
void keepsHeapBlocks(const char* why);
} // namespace PSSG
