// ctXmlFuzzFiles.h
// How one fuzz input stands for several XML files: the texts of "main.xml",
// "part1.xml", "part2.xml" and "part3.xml" one after another, separated by
// c_separator (NUL bytes, which no XML text holds). The main file can
// include, inherit from and name in entities the others, so the reader's
// handling of files that name files is fuzzed too. The seed writer joins
// what the XML writer wrote; the target splits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ctXmlFuzz
{
inline constexpr const char* c_fileNames[] = {"main.xml", "part1.xml", "part2.xml", "part3.xml"};
inline constexpr size_t c_fileCount = sizeof(c_fileNames) / sizeof(c_fileNames[0]);
inline constexpr std::string_view c_separator{"\0\0--\0\0", 6};

// The texts of the files, in c_fileNames order; missing ones are empty and
// anything after the last separator belongs to the last file.
inline std::vector<std::string_view> split(std::string_view input)
{
    std::vector<std::string_view> files;
    while (files.size() + 1 < c_fileCount)
    {
        const size_t at = input.find(c_separator);
        if (at == std::string_view::npos)
            break;
        files.push_back(input.substr(0, at));
        input.remove_prefix(at + c_separator.size());
    }
    files.push_back(input);
    files.resize(c_fileCount);
    return files;
}

inline std::string join(const std::vector<std::string>& files)
{
    std::string input;
    for (size_t i = 0; i < files.size(); ++i)
    {
        if (i != 0)
            input += c_separator;
        input += files[i];
    }
    return input;
}
} // namespace ctXmlFuzz
