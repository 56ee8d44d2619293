// Times as the entries keep them: FILETIME values (100 ns units since
// 1601-01-01) of local time, as the program has always stored and compared
// them, converted to and from the system's timespec (UTC since 1970).
#pragma once

#include <cstdint>
#include <ctime>

namespace xr {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000;

// UTC FILETIME of a timespec, and back.
std::int64_t TimespecToFileTime(const timespec& time);
timespec FileTimeToTimespec(std::int64_t fileTime);

// Between UTC and local FILETIME, with the time zone's offset at that moment
// (daylight saving included). A local time that falls into a skipped hour
// maps to the instant an hour later or earlier, never fails.
std::int64_t UtcToLocalFileTime(std::int64_t utc);
std::int64_t LocalToUtcFileTime(std::int64_t local);

// Local FILETIME of a file's timespec, and back.
std::int64_t LocalFileTimeOf(const timespec& time);
timespec TimespecOfLocalFileTime(std::int64_t local);

// The date-time value of the program's user interface (days since
// 1899-12-30, fraction of the day after the point) and FILETIME.
double FileTimeToDateTime(std::int64_t fileTime);
std::int64_t DateTimeToFileTime(double dateTime);

bool IsZeroTime(std::int64_t fileTime);
// Compares at whole seconds: -1, 0 or 1.
int CompareFileTimes(std::int64_t a, std::int64_t b);

}  // namespace xr
