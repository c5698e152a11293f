// Writes the SCADA server's register map as CSV (address,table,type,channel,description) to
// the file named on the command line: the build makes the copy the package installs.

#include <cstdio>

#include "platform/SafeFile.h"
#include "scada/ScadaRegisters.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.csv\n", argv[0]);
        return 2;
    }
    const tvx::FileWrite w = tvx::writeFileAtomically(argv[1], tvx::scadaRegisterMapCsv(), 0644);
    if (!w.ok) {
        std::fprintf(stderr, "%s: %s cannot be written: %s\n", argv[0], argv[1],
                     tvx::fileErrorText(w.error).c_str());
        return 1;
    }
    return 0;
}
