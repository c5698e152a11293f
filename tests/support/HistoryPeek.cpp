/*
 * Dumps a history store as text lines by running a Python script on it in a separate process. The
 * script is written to a temporary file, its output is read through a pipe until it ends, and the
 * text is then split into lines. Failures come back as a line starting with "error" instead of an
 * exception.
 */
#include "HistoryPeek.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tvx::test {

namespace {

// Numbers are varints, seven bits per byte with the low bits first, and signed ones are zigzag
// coded. In a second's row, code 0 is no reading, 1 is silent, and others hold the change in
// hundredths plus 2: a first 20.00 is code 4002, and 20.05 after it is code 12. A set low bit in
// the first byte, a gap in time or another channel count restarts from absolute values.
constexpr const char* kScript = R"py(
import sqlite3, sys
db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)
def varints(b):
    out, i = [], 0
    while i < len(b):
        v, s = 0, 0
        while True:
            x = b[i]; i += 1; v |= (x & 0x7f) << s; s += 7
            if x < 0x80: break
        out.append(v)
    return out
def unz(z): return (z >> 1) ^ -(z & 1)
print('journal', db.execute('pragma journal_mode').fetchone()[0])
ch = {}
for i, g, ins, m, s, c, n, u in db.execute('select id, global_channel, instrument, model, serial, instrument_channel, name, unit from channel order by id'):
    ch[i] = g
    print('channel', i, g, ins, '%s|%s|%d|%s|%d' % (m, s, c, n, u))
lay = {i: ([int(x) for x in c.split(',')] if c else []) for i, c in db.execute('select id, channels from layout')}
prev, last = None, None
for t, l, d in db.execute('select t, layout, data from second order by t'):
    ids = lay[l]
    codes = varints(d[1:])
    if (d[0] & 1) or prev is None or last != t - 1 or len(prev) != len(ids):
        prev = [None] * len(ids)
    last = t
    cells = []
    for k, c in enumerate(codes):
        if c < 2:
            cells.append('silent' if c == 1 else 'none'); prev[k] = None
        else:
            n = unz(c - 2); h = n if prev[k] is None else prev[k] + n; prev[k] = h
            cells.append('%.2f' % (h / 100.0))
    print('s', t, ' '.join('CH%d:%s' % (ch[i], v) for i, v in zip(ids, cells)))
for t, l, d in db.execute('select t, layout, data from minute order by t, layout'):
    v, k, cells = varints(d), 0, []
    for i in lay[l]:
        n = v[k]; k += 1
        if n == 0:
            cells.append('CH%d:0' % ch[i]); continue
        mn = unz(v[k]); sp = unz(v[k + 1]); me = unz(v[k + 2]); ms = v[k + 3]; k += 4
        cells.append('CH%d:%d/%.2f/%.2f/%.2f/%d' % (ch[i], n, mn / 100.0, (mn + sp) / 100.0, (mn + me) / 100.0, ms))
    print('m', t, ' '.join(cells))
for t, ty, c, kind, val in db.execute('select t_ms, type, channel, kind, value from alarm order by id'):
    print('a', t, ty, 'CH%d' % ch[c], kind, '%.2f' % val)
)py";

}  // namespace

std::vector<std::string> peekHistory(const std::string& path) {
    char name[] = "/tmp/history-peek-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return {"error mkstemp"};
    ::close(fd);
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(name) << kScript;
    const std::string command = std::string("/usr/bin/python3 ") + name + " '" + path + "' 2>&1";
    std::FILE* p = ::popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (p == nullptr) return {"error popen"};
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    // Comes after reading to the end of the output, so the script cannot stall on a full pipe
    // while this waits for it.
    const int rc = ::pclose(p);
    ::unlink(name);
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    // Goes in front, so a test finds the failure first and still sees what was printed before it.
    if (rc != 0) lines.insert(lines.begin(), "error python exit " + std::to_string(rc));
    return lines;
}

}  // namespace tvx::test
