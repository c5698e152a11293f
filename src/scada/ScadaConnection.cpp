/*
 * Cuts one client's byte stream into frames and answers them. receive() gathers bytes in m_buffer
 * until a frame is complete, checks the unit id, gives answerScadaRequest() a fresh image and
 * appends the framed reply to the caller's buffer. Acknowledgements collect until
 * takeAcknowledgements() fetches them. A framing error stays in m_problem, and every later
 * receive() then fails at once.
 */
#include "scada/ScadaConnection.h"

namespace tvx {

ScadaConnection::ScadaConnection(std::function<ScadaImage()> image, int unitId,
                                 ScadaRequestContext context)
    : m_image(std::move(image)), m_unitId(unitId), m_context(context) {
    m_buffer.reserve(kMaxFrameBytes);
}

bool ScadaConnection::receive(const std::uint8_t* data, std::size_t size,
                              std::vector<std::uint8_t>& out) {
    if (!m_problem.empty()) return false;
    std::size_t at = 0;
    // The second condition lets a header completed by the last byte be checked in this call. If
    // the frame needs more than was sent, `take` is 0 below and the part stays in m_buffer for the
    // next call.
    while (at < size || m_buffer.size() >= kHeaderBytes) {
        // Gather the header, then the rest of the frame it announces.
        std::size_t wanted = kHeaderBytes;
        if (m_buffer.size() >= kHeaderBytes) {
            const unsigned protocol = (m_buffer[2] << 8) | m_buffer[3];
            const unsigned length = (m_buffer[4] << 8) | m_buffer[5];
            if (protocol != 0) {
                m_problem = "protocol id " + std::to_string(protocol) + " is not Modbus (0)";
                return false;
            }
            if (length < 2) {
                m_problem = "a frame length of " + std::to_string(length) + " is too short";
                return false;
            }
            if (length > kMaxFrameBytes - 6) {
                m_problem = "a frame length of " + std::to_string(length) +
                            " is longer than any Modbus request (254)";
                return false;
            }
            // The length counts the unit id and the PDU but not the six bytes before them: a
            // length of 6 makes a frame of 12 bytes.
            wanted = 6 + length;
        }
        if (m_buffer.size() < wanted) {
            const std::size_t take = std::min(wanted - m_buffer.size(), size - at);
            if (take == 0) break;
            m_buffer.insert(m_buffer.end(), data + at, data + at + take);
            at += take;
            continue;
        }
        const std::uint8_t unit = m_buffer[6];
        if (unit == m_unitId || unit == 0 || unit == 255) {
            const ScadaAnswer a = answerScadaRequest(
                m_image(), m_context, std::span<const std::uint8_t>(m_buffer).subspan(7));
            ++m_counts.requests;
            // The 1 is the unit id: a PDU of 5 bytes is announced as 6.
            const std::size_t length = 1 + a.pdu.size();
            out.insert(out.end(),
                       {m_buffer[0], m_buffer[1], 0, 0, static_cast<std::uint8_t>(length >> 8),
                        static_cast<std::uint8_t>(length & 0xff), unit});
            out.insert(out.end(), a.pdu.begin(), a.pdu.end());
            m_acknowledge.insert(m_acknowledge.end(), a.acknowledge.begin(), a.acknowledge.end());
        } else {
            ++m_counts.otherUnits;
        }
        m_buffer.clear();
    }
    return true;
}

std::vector<int> ScadaConnection::takeAcknowledgements() {
    // The swap empties the member, so each acknowledgement is handed out once.
    std::vector<int> out;
    out.swap(m_acknowledge);
    return out;
}

}  // namespace tvx
