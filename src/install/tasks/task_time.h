#pragma once
// The start and end times of a task's trigger as the definition writes them,
// turned into the form the Task Scheduler takes (2024-03-05T07:30:00).
#include "common/text.h"
#include "platform/platform.h"

namespace qel {

// `value` is date + "T" + time, or a time alone (the date is then today or,
// for a time already past, tomorrow). "NOW" stands for the current date or
// time, "NOW+n" for n days or n minutes from now; a "+" or "-" suffix of the
// time is a time-zone offset, kept as written.
ustring ConvertTaskTime(const ustring& value, const LocalTime& now);

// The local time as eight digits of date, "-", four of hours and minutes
// (20240305-0730): the stamp of a task's principal and trigger ids.
ustring TaskStamp(const LocalTime& now);

}  // namespace qel
