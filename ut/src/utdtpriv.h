// Helpers shared by the date and time parsers and the timestamp routines.
#pragma once
#include <cstdint>
#include <string_view>

// Time text by a time format (0-11, or 12 to try them all) to checked parts:
// the hour, minute and second pass utCheckHms and nanoseconds is 0 ... 999
// milliseconds. count grows by the characters read. 0 or 63 on success.
int utParseTimeParts(int format, std::string_view text, int* hour, int* minute, int* second,
                     std::int32_t* nanoseconds, int* count);
