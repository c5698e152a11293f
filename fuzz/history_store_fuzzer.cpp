// What the station history reads from outside: history.conf as anyone may have edited it,
// and the rows of a store that may be damaged (its blobs and layout lists). Whatever they
// hold, the configuration stays within its bounds and a row decodes to exactly its columns
// or is refused, never reading past its bytes.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "history/HistoryCodec.h"
#include "history/HistoryConfig.h"

using namespace tvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> problems;
    const HistoryConfig c = HistoryConfig::parse(text, &problems);
    if (c.recentDays < 1 || c.recentDays > 3660 || c.longYears < 1 || c.longYears > 100 ||
        c.maxSizeMb < 16 || c.maxSizeMb > 1048576)
        std::abort();

    // The first byte chooses the column count; the rest is a row as a store may hold it.
    if (size == 0) return 0;
    const std::size_t columns = data[0] % 65;
    const std::string_view blob = text.substr(1);
    std::vector<SecondValue> seconds;
    SecondDecoder decoder;
    if (decoder.decode(1799000040, blob, columns, seconds) && seconds.size() != columns)
        std::abort();
    std::vector<MinuteValue> minutes;
    if (decodeMinute(blob, columns, minutes)) {
        if (minutes.size() != columns) std::abort();
        for (const MinuteValue& m : minutes) {
            if (m.count > 0 && (m.min > m.max || m.mean < m.min || m.mean > m.max ||
                                m.maxSecond < 0 || m.maxSecond > 59))
                std::abort();
        }
    }
    const auto ids = parseLayoutText(blob);
    if (ids && ids->size() > 64) std::abort();
    return 0;
}
