// SPDX-License-Identifier: Apache-2.0
// The date-times the tool reads and writes: a certificate's validity times as the RA service
// writes them ("YYYY-MM-DD HH:MM:SS") and as the library writes them ("YYYYMMDDHHMMSS+hhmm"),
// and the texts of times laid out for the panes, the file names and the state files.
//
// Reading and writing share one layout language: "YYYY", "MM", "DD", "hh", "mm" and "ss" stand
// for the year, month, day, hour, minute and second, each exactly as many decimal digits as the
// token is wide; every other character stands for itself.
#ifndef ORV_WORKFLOWS_DATE_TIME_H
#define ORV_WORKFLOWS_DATE_TIME_H

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orv::workflows {

// ReadDateTime reads |text| laid out as |layout| as a plain date-time without zone. A text of
// another length, a character out of place, a date that does not exist, an hour past 23 or a
// minute past 59 reads as nothing; a second of 60 (a leap second, which certificates may carry)
// reads as the next minute's first.
std::optional<std::chrono::local_seconds> ReadDateTime(std::string_view text,
                                                       std::string_view layout);

// ReadValidityTime reads a validity time of the RA service, "YYYY-MM-DD HH:MM:SS" (the readers
// have already cut any fraction), through ReadDateTime.
std::optional<std::chrono::local_seconds> ReadValidityTime(std::string_view text);

// ReadCertificateDigits reads the date-time digits that begin a validity time of the library
// ("YYYYMMDDHHMMSS"), ignoring whatever follows them; nothing when fewer than fourteen
// characters are there or they are not such digits.
std::optional<std::chrono::local_seconds> ReadCertificateDigits(std::string_view text);

// ReadNotAfter reads a validity time of the library, "YYYYMMDDHHMMSS+hhmm" (or "-hhmm"), as a
// point in time: the digits less the offset. Anything else reads as nothing.
std::optional<std::chrono::sys_seconds> ReadNotAfter(std::string_view text);

// DateTimeText writes |time| in |layout| ("YYYY-MM-DD hh:mm:ss"), each field zero-padded to its
// token's width.
std::string DateTimeText(std::chrono::local_seconds time, std::string_view layout);

// DayText writes a local date as "YYYY-MM-DD".
std::string DayText(std::chrono::local_days day);

// WholeDaysSince returns the whole days from |end| to |now|, truncated toward zero: negative
// while at least one full day remains before |end|.
long long WholeDaysSince(std::chrono::local_seconds end, std::chrono::local_seconds now);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_DATE_TIME_H
