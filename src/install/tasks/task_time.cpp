/*
 * Turns a trigger time written in the definition into the Task Scheduler's date-and-time text, and
 * makes the minute stamp for task ids, both from the LocalTime the caller passes. ConvertTaskTime
 * splits the value at its first "T" and works out the time part first: NOW, NOW+minutes, or a
 * clock time with an optional zone suffix. It then works out the date part, because a date left
 * open depends on whether that time has already passed today. The helpers in the anonymous
 * namespace parse and format each piece with std::chrono calendar types.
 */
#include "install/tasks/task_time.h"

#include <chrono>

namespace qel {

namespace {

using namespace std::chrono;

constexpr int kMinutesPerDay = 24 * 60;

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0;
  // Seconds since midnight, used only to compare the chosen time with the current one.
  int Seconds() const { return (hour * 60 + minute) * 60 + second; }
};

// Only numbers below 10 get a leading zero: 7 gives "07", 12 stays "12".
ustring TwoDigits(int n) { return (n < 10 ? u"0" : u"") + ToText(n); }

sys_days DayOf(const LocalTime& t) { return sys_days{year{t.year} / month{unsigned(t.month)} / day{unsigned(t.day)}}; }

// The number after "NOW+" (ignoring case); none when the text has no "NOW+".
std::optional<long long> NowPlus(const ustring& text) {
  size_t at = FindNoCase(text, u"NOW+");
  if (at == ustring::npos) return std::nullopt;
  // The number is read from just after the four characters of "NOW+", wherever they stand in the
  // text.
  return (long long)ReadLeadingNumber(ustring_view(text).substr(at + 4));
}

// "07:30" or "07:30:15"; missing parts are 0.
TimeOfDay ReadTime(const ustring& text) {
  std::vector<ustring> parts = Split(text, u':');
  TimeOfDay t;
  // Maps the part's index to hour, minute or second; parts after the third are ignored, so "07:30"
  // gives 7:30:00.
  int* fields[] = {&t.hour, &t.minute, &t.second};
  for (size_t i = 0; i < parts.size() && i < 3; ++i) *fields[i] = int(ReadLeadingNumber(parts[i]));
  return t;
}

// "2024-03-05" or "2024/3/5"; nullopt when it is no such date.
std::optional<sys_days> ReadDate(const ustring& text) {
  // Slashes become dashes so both forms split the same way: "2024/3/5" becomes "2024-3-5".
  ustring separated = ReplaceAll(Trim(text), u"/", u"-");
  std::vector<ustring> parts = Split(separated, u'-');
  if (parts.size() != 3) return std::nullopt;
  year_month_day date{year{int(ReadLeadingNumber(parts[0]))}, month{unsigned(ReadLeadingNumber(parts[1]))},
                      day{unsigned(ReadLeadingNumber(parts[2]))}};
  // ok() rejects impossible dates such as month 13 or February 30, which then reach the caller's
  // return of the value as written.
  if (!date.ok()) return std::nullopt;
  return sys_days{date};
}

ustring WriteDate(sys_days day) {
  year_month_day date{day};
  return ToText(int(date.year())) + u"-" + TwoDigits(int(unsigned(date.month()))) + u"-" +
         TwoDigits(int(unsigned(date.day())));
}

}  // namespace

ustring ConvertTaskTime(const ustring& value, const LocalTime& now) {
  size_t t = value.find(u'T');
  ustring datePart = t == ustring::npos ? ustring() : Trim(value.substr(0, t));
  ustring timePart = Trim(t == ustring::npos ? value : value.substr(t + 1));
  const TimeOfDay current{now.hour, now.minute, now.second};

  TimeOfDay time;
  ustring zone;
  if (std::optional<long long> minutes = NowPlus(timePart)) {
    // Adds the offset to the current minute of the day and wraps at midnight; seconds come from
    // now. At 23:50 with "NOW+30": 1430 + 30 = 1460, and 1460 % 1440 = 20, giving 00:20. An open
    // date then moves to tomorrow, because 00:20 is earlier than 23:50.
    long long total = (current.hour * 60 + current.minute + *minutes) % kMinutesPerDay;
    // In C++ the % of a negative sum stays negative, so one day's minutes are added to bring it
    // into 0..1439.
    if (total < 0) total += kMinutesPerDay;
    time = {int(total / 60), int(total % 60), current.second};
  } else if (timePart.empty() || EqualsNoCase(timePart, u"NOW")) {
    time = current;
  } else {
    // The zone is cut at the first "+", or failing that the first "-", and kept verbatim:
    // "07:30+02:00" gives time 07:30 and zone "+02:00".
    size_t sign = timePart.find(u'+');
    if (sign == ustring::npos) sign = timePart.find(u'-');
    if (sign != ustring::npos) {
      zone = timePart.substr(sign);
      timePart = timePart.substr(0, sign);
    }
    time = ReadTime(timePart);
  }

  const sys_days today = DayOf(now);
  sys_days date = today;
  if (datePart.empty() || EqualsNoCase(datePart, u"NOW")) {
    // An open date is today unless the time is strictly earlier than now to the second, which
    // makes it tomorrow. At 09:00, "07:30" goes to tomorrow and "09:00:00" stays today. Any zone
    // suffix always selects tomorrow.
    if (!zone.empty() || time.Seconds() < current.Seconds()) date = today + days{1};
  } else if (std::optional<long long> plus = NowPlus(datePart)) {
    // In the date part, NOW+n counts days instead of minutes.
    date = today + days{*plus};
  } else if (std::optional<sys_days> given = ReadDate(datePart)) {
    date = *given;
  } else {
    // Not a date Setup can read: the Task Scheduler judges it as written.
    return value;
  }
  // Always a full date and time with two-digit fields, plus any zone, e.g. "T07:30:00+02:00" after
  // the date.
  return WriteDate(date) + u"T" + TwoDigits(time.hour) + u":" + TwoDigits(time.minute) + u":" +
         TwoDigits(time.second) + zone;
}

// Seconds are left out, so two calls within the same minute give the same stamp.
ustring TaskStamp(const LocalTime& now) {
  ustring date = ToText(now.year) + TwoDigits(now.month) + TwoDigits(now.day);
  return date + u"-" + TwoDigits(now.hour) + TwoDigits(now.minute);
}

}  // namespace qel
