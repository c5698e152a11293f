#pragma once
// One client's conversation with the SCADA server, without its socket: the bytes a client
// sent go in, the answers come out. Modbus TCP frames are an MBAP header (transaction id,
// protocol id 0, the length of what follows, the unit id) and a request PDU; a frame may
// arrive in pieces or several at once. A header that cannot be Modbus TCP (another
// protocol id, a length below 2 or above 254) ends the conversation: nothing after it can
// be framed. A request to another unit than the server's, 0 or 255 gets no answer.
// Single-threaded: the server's thread (or a fuzz target) owns it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scada/ScadaRegisters.h"

namespace tvx {

class ScadaConnection {
  public:
    static constexpr std::size_t kHeaderBytes = 7;
    static constexpr std::size_t kMaxFrameBytes = 260;  // header and the longest PDU

    struct Counts {
        std::uint64_t requests = 0;    // answered
        std::uint64_t otherUnits = 0;  // not answered: another unit id
    };

    // `image` gives what a request reads, fresh for every frame; `unitId` is the server's.
    ScadaConnection(std::function<ScadaImage()> image, int unitId, ScadaRequestContext context);

    // Takes `size` bytes the client sent and appends the answers to `out`. Returns false
    // once the conversation must end; problem() then says why.
    bool receive(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

    // The acknowledgements asked for since the last call (see ScadaAnswer).
    [[nodiscard]] std::vector<int> takeAcknowledgements();

    [[nodiscard]] const std::string& problem() const { return m_problem; }
    [[nodiscard]] const Counts& counts() const { return m_counts; }
    // True while part of a frame is waiting for the rest.
    [[nodiscard]] bool partial() const { return !m_buffer.empty(); }

    void setHeartbeat(std::uint16_t heartbeat) { m_context.heartbeat = heartbeat; }

  private:
    std::function<ScadaImage()> m_image;
    int m_unitId;
    ScadaRequestContext m_context;
    std::vector<std::uint8_t> m_buffer;
    std::vector<int> m_acknowledge;
    std::string m_problem;
    Counts m_counts;
};

}  // namespace tvx
