#include "platform/file_stamp.h"

namespace avf::platform {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
// Where a time's digits show no step below the second, the file system may
// keep two (FAT) or one (ext2 with small inodes, many network shares).
constexpr std::int64_t kWholeSecondsStep = 2 * kSecond;

// The coarsest step a time of `nanoseconds` past its second can be on.
std::int64_t StepShownBy(std::int64_t nanoseconds) {
  if (nanoseconds == 0) return kWholeSecondsStep;
  std::int64_t step = 1;
  while (nanoseconds % (step * 10) == 0) step *= 10;
  return step;
}

// Whether the time `at` is not yet older than `clock` by its granularity.
bool Recent(const std::int64_t (&at)[2], const FileClock& clock) {
  const std::int64_t seconds_apart = clock.now[0] - at[0];
  // Beyond the widest step: settled; ahead of the clock: not yet. Either way
  // no sum below can overflow.
  if (seconds_apart > kWholeSecondsStep / kSecond + 1) return false;
  if (seconds_apart < -1) return true;
  const std::int64_t apart = seconds_apart * kSecond + (clock.now[1] - at[1]);
  return apart < StepShownBy(at[1]);
}

}  // namespace

bool MayRepeat(const FileStamp& stamp, const FileClock& clock) {
  return Recent(stamp.written, clock) || Recent(stamp.changed, clock);
}

}  // namespace avf::platform
