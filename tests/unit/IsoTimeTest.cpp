// The one writer of ISO 8601 times and the three shapes the program writes with it: the
// published messages' (offset), the alarm log's (space, milliseconds) and a data log's read
// back (as written, seconds). Each case runs in the time zone it names (TZ).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "alarms/AlarmEvent.h"
#include "platform/IsoTime.h"
#include "publish/Payloads.h"
#include "review/LogLine.h"

namespace tvx {
namespace {

// Sets TZ for its lifetime, then puts back what was there.
class TimeZoneForTest {
  public:
    explicit TimeZoneForTest(const char* zone) {
        if (const char* saved = std::getenv("TZ")) m_saved = saved;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneForTest() {
        if (m_saved) {
            setenv("TZ", m_saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    TimeZoneForTest(const TimeZoneForTest&) = delete;
    TimeZoneForTest& operator=(const TimeZoneForTest&) = delete;

  private:
    std::optional<std::string> m_saved;
};

constexpr std::int64_t kMarchMs = 1'742'911'327'250;  // 2025-03-25 14:02:07.250 UTC
constexpr std::int64_t kJulyMs = 1'751'371'200'000;   // 2025-07-01 12:00:00.000 UTC
constexpr const char* kParis = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kNewfoundland = "NST3:30";  // 3 h 30 behind UTC, no summer time

TEST(IsoTimeTest, writesEachStyleAsTheFilesAndMessagesHoldIt) {
    struct Case {
        const char* zone;
        std::string (*text)();
        const char* expected;
    };
    const Case cases[] = {
        // The published messages: local time, milliseconds, the offset of that day.
        {kParis, [] { return isoLocalTime(kMarchMs, kIsoWithOffset); },
         "2025-03-25T15:02:07.250+01:00"},
        {kParis, [] { return isoLocalTime(kJulyMs, kIsoWithOffset); },
         "2025-07-01T14:00:00.000+02:00"},
        {kNewfoundland, [] { return isoLocalTime(kMarchMs, kIsoWithOffset); },
         "2025-03-25T10:32:07.250-03:30"},
        {"UTC0", [] { return isoLocalTime(kMarchMs, kIsoWithOffset); },
         "2025-03-25T14:02:07.250+00:00"},
        {"IST-5:30", [] { return isoLocalTime(kMarchMs, kIsoWithOffset); },
         "2025-03-25T19:32:07.250+05:30"},
        // Milliseconds are the count's, never rounded up into the next second.
        {"UTC0", [] { return isoLocalTime(kMarchMs + 749, kIsoWithOffset); },
         "2025-03-25T14:02:07.999+00:00"},
        {"UTC0", [] { return isoLocalTime(-1, kIsoWithOffset); }, "1969-12-31T23:59:59.999+00:00"},
        {"UTC0", [] { return isoLocalTime(0, kIsoWithOffset); }, "1970-01-01T00:00:00.000+00:00"},
        // The publishing payloads' own name for it.
        {kNewfoundland, [] { return isoLocalTime(kMarchMs); }, "2025-03-25T10:32:07.250-03:30"},
        // The alarm log: a space, milliseconds, no offset.
        {kParis, [] { return isoLocalTime(kMarchMs + 5, kIsoSpaced); }, "2025-03-25 15:02:07.255"},
        {kNewfoundland, [] { return alarmDateTime(kMarchMs); }, "2025-03-25 10:32:07.250"},
        {kParis, [] { return alarmDateTime(kJulyMs + 7); }, "2025-07-01 14:00:00.007"},
        // A data log's date and time as written, whatever the zone: no conversion, seconds.
        {kNewfoundland, [] { return isoLocalTime(1'427'292'127'000, kIsoAsWritten); },
         "2015-03-25T14:02:07"},
        {kParis, [] { return isoLocalTime(1'709'251'199'999, kIsoAsWritten); },
         "2024-02-29T23:59:59"},
        {kParis, [] { return isoLocalTime(-1'000, kIsoAsWritten); }, "1969-12-31T23:59:59"},
        {kParis, [] { return isoLocalTime(253'402'300'799'000, kIsoAsWritten); },
         "9999-12-31T23:59:59"},
        {kParis, [] { return isoLocalTime(-62'135'596'800'000, kIsoAsWritten); },
         "0001-01-01T00:00:00"},
        {kParis,
         [] {
             return isoLocalTime(1'427'292'127'000, {IsoStyle::Zone::AsWritten, ' '});
         },
         "2015-03-25 14:02:07.000"},
        // The review's seconds: a hair below a whole second is that second, else floored.
        {kParis, [] { return isoText(civilSeconds(2015, 3, 25, 14, 2, 7)); },
         "2015-03-25T14:02:07"},
        {kParis, [] { return isoText(civilSeconds(2015, 3, 25, 14, 2, 8) - 1e-7); },
         "2015-03-25T14:02:08"},
        {kParis, [] { return isoText(civilSeconds(2015, 3, 25, 14, 2, 7) + 0.999); },
         "2015-03-25T14:02:07"},
        {kNewfoundland, [] { return isoText(civilSeconds(1969, 12, 31, 23, 59, 59) + 0.5); },
         "1969-12-31T23:59:59"},
    };
    for (const Case& c : cases) {
        const TimeZoneForTest zone(c.zone);
        EXPECT_EQ(c.text(), c.expected) << c.zone;
    }
}

}  // namespace
}  // namespace tvx
