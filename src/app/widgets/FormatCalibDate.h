#pragma once
// The calibration text of the setup panel, built from the Instrument's CalibDate field.

#include <string>

namespace tvx {

// Decodes `date`, the 16-byte CalibDate field of a configuration block ("YY/MM/DD": year at
// character 0, month at 3, day at 6; each number read as a decimal integer, with an
// optional sign, that ends at the first non-digit, 0 when it has no digits), into `text`:
// "Last Calibration: %2d-Mon-%d" with the day and the four-digit year (81..99 are 1981..
// 1999, 0..79 are 2000..2079). When the date cannot be decoded `text` is
// "Last Calibration: " followed by the raw field (up to its NUL, at most 16 characters).
// Returns 0 when decoded, or -2 when the day or the month is out of range; a year out of
// range (80 included) first gives -1, which the day check then turns into -2, so callers
// see -2 for every date that is not decoded. The day is not checked against the month's
// length.
// Pure function; any thread.
int FormatCalibDate(const char (&date)[16], std::string& text);

}  // namespace tvx
