/*
 * Turns the cause of a failed port open into text, once as a short event line and once as an entry
 * in a longer message for the user. Both functions switch on the problem's kind and share the
 * helpers that word the port and its holder. The scan asks for a line as each open fails and for
 * the message when it has ended. A trouble of kind None still gets a line, built from its code
 * alone, but no entry in the message.
 */
#include "app/PortProblems.h"

namespace tvx {

namespace {

using Kind = PortOpenProblem::Kind;

std::string comText(int com) {
    return "COM" + std::to_string(com);
}

// Process id 0 means the holder is unknown, so its name is ignored; id 4242 with an empty name
// gives "a program (process 4242)".
std::string holderText(const PortOpenProblem& p) {
    if (p.holderPid == 0) return "another program";
    return (p.holder.empty() ? std::string("a program") : p.holder) + " (process " +
           std::to_string(p.holderPid) + ")";
}

}  // namespace

std::string portTroubleLine(const PortTrouble& t) {
    const PortOpenProblem& p = t.problem;
    switch (p.kind) {
        case Kind::PermissionDenied:
            return comText(t.com) + ":Permission denied: " + p.device +
                   (p.group.empty() ? std::string() : " (group " + p.group + ")");
        case Kind::Busy:
            return comText(t.com) + ":Busy: " + p.device + " is held by " + holderText(p);
        case Kind::Other:
            // With code -1 and no error text this ends in "Error:-1 (error: /dev/ttyS4)".
            return comText(t.com) + ":Error:" + std::to_string(t.code) + " (" +
                   (p.error.empty() ? std::string("error") : p.error) + ": " + p.device + ")";
        case Kind::None:
            break;
    }
    if (t.code == kComInUse) return comText(t.com) + ":Busy";
    return comText(t.com) + ":Error:" + std::to_string(t.code);
}

std::string portTroubleMessage(const std::vector<PortTrouble>& troubles,
                               const std::vector<std::string>& unusable) {
    std::string mapped;
    // Each entry adds at least its separators and full stop, so mapped stays empty only when
    // unusable is empty.
    for (const std::string& line : unusable) mapped += "\n\n" + line + ".";
    if (!mapped.empty()) {
        mapped = "The port map does not give the scan these ports:" + mapped +
                 "\n\nCorrect ports.conf in the data folder (one COM<n>=<device> line per "
                 "port, for example COM1=/dev/ttyUSB0), or remove it to scan the serial devices "
                 "present, then scan again.";
    }
    std::string text;
    for (const PortTrouble& t : troubles) {
        const PortOpenProblem& p = t.problem;
        // Skipped before anything is appended, so troubles that are all None leave text empty and
        // bring no heading.
        if (p.kind == Kind::None) continue;
        text += "\n\n" + comText(t.com) + " (" + p.device + "): ";
        switch (p.kind) {
            case Kind::PermissionDenied:
                if (p.group.empty()) {
                    text += "permission denied for user " + p.user +
                            ". Ask the administrator for read and write access to the device.";
                } else {
                    text += "permission denied. The device belongs to the group '" + p.group +
                            "': add your user to the '" + p.group + "' group (sudo usermod -aG " +
                            p.group + " " + p.user + ") and log in again.";
                }
                break;
            case Kind::Busy:
                text += "in use by " + holderText(p) + ". Close it, then scan again.";
                break;
            case Kind::Other:
            // Not reached, since the loop skips None above; listed so the switch names the kind.
            case Kind::None:
                text +=
                    (p.error.empty() ? std::string("error ") + std::to_string(t.code) : p.error) +
                    ".";
                break;
        }
    }
    if (!text.empty()) text = "These serial ports exist but could not be opened:" + text;
    if (mapped.empty()) return text;
    return text.empty() ? mapped : mapped + "\n\n" + text;
}

}  // namespace tvx
