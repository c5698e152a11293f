#include "model/InstrumentFiles.h"

#include <cstring>
#include <fstream>

#include "model/EventSink.h"
#include "model/Records.h"
#include "platform/StringReplace.h"

namespace tvx {

std::string instrumentFileName(std::string_view serialNumber) {
    std::string name = string_replace(serialNumber, "(", "");
    name = string_replace(name, ")", "");
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') c = '_';
    }
    if (name.find_first_not_of('.') == std::string::npos) name.assign(name.size() + 1, '_');
    return name;
}

std::string serialText(const char (&field)[16]) {
    return std::string(field, strnlen(field, 16));
}

InstrumentFiles::InstrumentFiles(InstrumentRecords& records, const std::string& dataFolder,
                                 EventSink& log)
    : m_records(records), m_dataFolder(dataFolder), m_log(log) {}

int InstrumentFiles::LoadDevFile(int slot, std::string_view name) {
    std::ifstream in(m_dataFolder + instrumentFileName(name), std::ios::binary);
    if (!in) {
        m_log.appendEvent("Creating configuration file for " + std::string(name));
        return -1;
    }
    in.read(reinterpret_cast<char*>(&m_records.devFile[slot]), sizeof(DevFile));
    m_log.appendEvent("Loading configuration file for " + std::string(name));
    return 0;
}

int InstrumentFiles::SaveDevFile(int slot, std::string_view name) {
    const std::string fileName = instrumentFileName(name);
    std::ofstream out(m_dataFolder + fileName, std::ios::binary | std::ios::trunc);
    bool ok = static_cast<bool>(out);
    if (ok) {
        out.write(reinterpret_cast<const char*>(&m_records.devFile[slot]), sizeof(DevFile));
        out.close();
        ok = static_cast<bool>(out);
    }
    const std::string slotText = std::to_string(slot + 1);
    if (ok) {
        m_log.appendEvent("Instrument " + slotText + " configuration file successfully saved as " +
                          fileName);
        return 0;
    }
    m_log.appendEvent("Error while saving Instrument " + slotText + " (" + fileName +
                      ") configuration file");
    return -1;
}

}  // namespace tvx
