// PSSGResult.h
// The result code of every scene-graph, path-resolver and resource-manager
// operation: 0 is success, anything else names the failure. Values are stored
// and compared, so they never change; each code has a fixed name and text.
#pragma once

#include <cstdint>

namespace PSSG
{
enum PResult : int32_t
{
    PE_RESULT_NO_ERROR = 0,
    PE_RESULT_NULL_POINTER_ARGUMENT = 1,
    PE_RESULT_NEGATIVE_ARGUMENT = 2,
    PE_RESULT_ARGUMENT_OUT_OF_RANGE = 3,
    PE_RESULT_EMPTY_ARGUMENT = 4,
    PE_RESULT_INVALID_ARGUMENT = 5,
    PE_RESULT_CORRUPT_DATA_SOURCE = 6,
    PE_RESULT_INSUFFICIENT_INFORMATION = 7,
    PE_RESULT_FUNCTION_OBSOLETE = 8,
    PE_RESULT_UNKNOWN_ERROR = 9,
    PE_RESULT_FILE_DOES_NOT_EXIST = 10,
    PE_RESULT_FILE_ACCESS_DENIED = 11,
    PE_RESULT_FILE_WRITE_PROTECTED = 12,
    PE_RESULT_OUT_OF_MEMORY = 13,
    PE_RESULT_UNABLE_TO_ALLOCATE = 14,
    PE_RESULT_DLL_NOT_LOADED = 15,
    PE_RESULT_DLL_INCORRECT_VERSION = 16,
    PE_RESULT_INSUFFICIENT_DATA = 17,
    PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS = 18,
    PE_RESULT_OBJECT_NOT_FOUND = 19,
    PE_RESULT_OBJECT_OF_WRONG_TYPE = 20,
    PE_RESULT_UNINITIALIZED_DATA = 21,
    PE_RESULT_INVALID_LINK = 22,
    PE_RESULT_VALUE_ALREADY_SET = 23,
    PE_RESULT_FEATURE_NOT_AVAILABLE = 24,
    PE_RESULT_LINK_RESOLUTION_FAILED = 25,
    PE_RESULT_STRAVANEDLL_CMD_ERROR = 26,
};

// Number of codes; every code lies in [0, PE_RESULT_COUNT).
constexpr int32_t PE_RESULT_COUNT = 27;

// The enumerator name of a code without its prefix ("NO_ERROR"); null for a
// value outside the table.
constexpr const char* getResultName(int32_t result)
{
    constexpr const char* names[PE_RESULT_COUNT] = {
        "NO_ERROR",
        "NULL_POINTER_ARGUMENT",
        "NEGATIVE_ARGUMENT",
        "ARGUMENT_OUT_OF_RANGE",
        "EMPTY_ARGUMENT",
        "INVALID_ARGUMENT",
        "CORRUPT_DATA_SOURCE",
        "INSUFFICIENT_INFORMATION",
        "FUNCTION_OBSOLETE",
        "UNKNOWN_ERROR",
        "FILE_DOES_NOT_EXIST",
        "FILE_ACCESS_DENIED",
        "FILE_WRITE_PROTECTED",
        "OUT_OF_MEMORY",
        "UNABLE_TO_ALLOCATE",
        "DLL_NOT_LOADED",
        "DLL_INCORRECT_VERSION",
        "INSUFFICIENT_DATA",
        "OBJECT_OF_SAME_NAME_EXISTS",
        "OBJECT_NOT_FOUND",
        "OBJECT_OF_WRONG_TYPE",
        "UNINITIALIZED_DATA",
        "INVALID_LINK",
        "VALUE_ALREADY_SET",
        "FEATURE_NOT_AVAILABLE",
        "LINK_RESOLUTION_FAILED",
        "STRAVANEDLL_CMD_ERROR",
    };
    return result >= 0 && result < PE_RESULT_COUNT ? names[result] : nullptr;
}

// The user-facing text of a code (what the error interface reports); null
// for a value outside the table.
constexpr const char* getResultText(int32_t result)
{
    constexpr const char* texts[PE_RESULT_COUNT] = {
        "No Error",
        "A pointer argument was set to NULL",
        "An argument value was negative",
        "An argument value was out of range",
        "An argument string was empty",
        "An argument value was invalid",
        "The data source was corrupt",
        "Insufficient information was given to the function",
        "This function is now obsolete",
        "The function generated an unknown error",
        "The file does not exist",
        "Access to the file was denied",
        "The file is write protected",
        "Application is out of memory",
        "Unable to allocate or lock resource",
        "The DLL required is not loaded",
        "The loaded DLL is an incorrect version",
        "Insufficient data was available from the array or file",
        "An object with the same name already exists in this database",
        "The requested object was not found",
        "The object was of the wrong type",
        "Some data required has not been correctly initialized before use",
        "An object that has been linked to, has been externally modified and is no longer valid",
        "The function is trying to update a value that can only be set once",
        ("The function could not complete because it tries to use a feature (or set of features) not currently "
         "supported."),
        "The link resolution process failed.",
        "A StravaneDLL command has failed to carry out its task. (Database lock, PSSG function, NULL pointers).",
    };
    return result >= 0 && result < PE_RESULT_COUNT ? texts[result] : nullptr;
}

} // namespace PSSG
