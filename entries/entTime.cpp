#include "entries/entTime.h"

#include <cmath>

namespace xr {
namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days between 1601-01-01 and 1899-12-30.
constexpr std::int64_t kDateTimeEpochDays = 109205;

// Floor division, so that times before 1970 split into seconds correctly.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Seconds east of UTC at the UTC instant seconds.
std::int64_t OffsetAt(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace

std::int64_t TimespecToFileTime(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kTicksPerSecond + time.tv_nsec / 100 + kFileTimeUnixEpoch;
}

timespec FileTimeToTimespec(std::int64_t fileTime) {
  const std::int64_t ticks = fileTime - kFileTimeUnixEpoch;
  timespec out{};
  out.tv_sec = static_cast<std::time_t>(FloorDiv(ticks, kTicksPerSecond));
  out.tv_nsec = static_cast<long>((ticks - static_cast<std::int64_t>(out.tv_sec) * kTicksPerSecond) * 100);
  return out;
}

std::int64_t UtcToLocalFileTime(std::int64_t utc) {
  const std::int64_t seconds = FloorDiv(utc - kFileTimeUnixEpoch, kTicksPerSecond);
  return utc + OffsetAt(seconds) * kTicksPerSecond;
}

std::int64_t LocalToUtcFileTime(std::int64_t local) {
  // The offset depends on the instant we are looking for: guess with the
  // offset at the local value read as UTC, then correct once.
  const std::int64_t seconds = FloorDiv(local - kFileTimeUnixEpoch, kTicksPerSecond);
  const std::int64_t guess = seconds - OffsetAt(seconds);
  return local - OffsetAt(guess) * kTicksPerSecond;
}

std::int64_t LocalFileTimeOf(const timespec& time) { return UtcToLocalFileTime(TimespecToFileTime(time)); }

timespec TimespecOfLocalFileTime(std::int64_t local) { return FileTimeToTimespec(LocalToUtcFileTime(local)); }

double FileTimeToDateTime(std::int64_t fileTime) {
  return static_cast<double>(fileTime) / static_cast<double>(kTicksPerDay) - static_cast<double>(kDateTimeEpochDays);
}

std::int64_t DateTimeToFileTime(double dateTime) {
  return static_cast<std::int64_t>(
      std::llround((dateTime + static_cast<double>(kDateTimeEpochDays)) * static_cast<double>(kTicksPerDay)));
}

bool IsZeroTime(std::int64_t fileTime) { return fileTime == 0; }

int CompareFileTimes(std::int64_t a, std::int64_t b) {
  const std::int64_t sa = a / kTicksPerSecond;
  const std::int64_t sb = b / kTicksPerSecond;
  return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

}  // namespace xr
