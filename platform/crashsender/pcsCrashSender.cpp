// pcsCrashSender.cpp
// Our stand-in for the crash-report sender: nothing is sent anywhere. It
// records the arguments it was started with, one per line, in
// "<dump path>.sender.txt" beside the dump (the first argument), written to
// a temporary file and renamed so that a reader never sees half of it.
// Exit code 0 when the record was written, 1 otherwise.
#include <cstdio>
#include <string>

int main(int argumentCount, char** arguments)
{
    if (argumentCount < 2 || arguments[1] == nullptr || arguments[1][0] == 0)
        return 1;
    const std::string target = std::string(arguments[1]) + ".sender.txt";
    const std::string temporary = target + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return 1;
    bool written = true;
    for (int index = 1; index < argumentCount; ++index)
        written = written && std::fprintf(file, "%s\n", arguments[index]) >= 0;
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
