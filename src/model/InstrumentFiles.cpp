/*
 * Moves one Instrument's DevFile record between memory and its file as raw bytes. Both directions
 * derive the path through instrumentFileName(), so a saved file is found again under the same
 * serial number. Loading touches the record only after the file was read at exactly the record's
 * size; every other outcome returns -1 and leaves the defaults to the caller.
 */
#include "model/InstrumentFiles.h"

#include <cstring>

#include "model/EventSink.h"
#include "model/Records.h"
#include "platform/SafeFile.h"
#include "platform/StringReplace.h"

namespace tvx {

std::string instrumentFileName(std::string_view serialNumber) {
    std::string name = string_replace(serialNumber, "(", "");
    name = string_replace(name, ")", "");
    for (char& c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the <
        // 0x20 test and turn into '_'.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') c = '_';
    }
    // Also true for an empty name, as nothing is found in it either. The extra character turns ""
    // into "_" and ".." into "___", so neither can name a folder.
    if (name.find_first_not_of('.') == std::string::npos) name.assign(name.size() + 1, '_');
    return name;
}

std::string serialText(const char (&field)[16]) {
    // A serial number that fills all 16 bytes has no NUL, so the search for it is bounded.
    return std::string(field, strnlen(field, 16));
}

InstrumentFiles::InstrumentFiles(InstrumentRecords& records, const std::string& dataFolder,
                                 EventSink& log)
    : m_records(records), m_dataFolder(dataFolder), m_log(log) {}

int InstrumentFiles::LoadDevFile(int slot, std::string_view name) {
    const std::string fileName = instrumentFileName(name);
    const std::string path = m_dataFolder + fileName;
    const FileRead read = readRegularFile(path, sizeof(DevFile));
    if (read.status == FileReadStatus::Missing) {
        m_log.appendEvent("Creating configuration file for " + std::string(name));
        return -1;
    }
    if (read.status == FileReadStatus::Ok && read.data.size() == sizeof(DevFile)) {
        std::memcpy(&m_records.devFile[slot], read.data.data(), sizeof(DevFile));
        m_log.appendEvent("Loading configuration file for " + std::string(name));
        return 0;
    }
    const std::string label = "Configuration file " + fileName;
    // A file of 600 bytes comes here as Ok with its size known; for TooLarge only the limit is
    // known, hence the "more than" wording.
    if (read.status == FileReadStatus::Ok || read.status == FileReadStatus::TooLarge) {
        // Cut short by a crash or a full disk, or not ours: none of it is to be trusted.
        const std::string size = read.status == FileReadStatus::TooLarge
                                     ? "more than " + std::to_string(sizeof(DevFile)) + " bytes"
                                     : std::to_string(read.data.size()) + " bytes";
        int error = 0;
        const std::string aside = setAsideFile(path, &error);
        m_log.appendEvent(label + " has " + size + ", not " + std::to_string(sizeof(DevFile)) +
                          ": the default settings are used for " + std::string(name) + "; " +
                          (aside.empty() ? "it could not be set aside (" + fileErrorText(error) + ")"
                                         : "the file is kept as " + aside));
        return -1;
    }
    // Any other read failure leaves the file where it is: only a wrong size moves it aside.
    m_log.appendEvent(readProblemText(label, read, sizeof(DevFile)));
    return -1;
}

int InstrumentFiles::SaveDevFile(int slot, std::string_view name) {
    const std::string fileName = instrumentFileName(name);
    const FileWrite written = writeFileAtomically(
        m_dataFolder + fileName,
        std::string_view(reinterpret_cast<const char*>(&m_records.devFile[slot]), sizeof(DevFile)));
    const std::string slotText = std::to_string(slot + 1);
    if (written.ok) {
        m_log.appendEvent("Instrument " + slotText + " configuration file successfully saved as " +
                          fileName);
        return 0;
    }
    m_log.appendEvent("Error while saving Instrument " + slotText + " (" + fileName +
                      ") configuration file");
    m_log.appendEvent("Configuration file " + fileName + ": " + fileErrorText(written.error) +
                      "; the file keeps its previous settings");
    return -1;
}

}  // namespace tvx
