// What a client sends the SCADA server, in the pieces the network delivers it. The first
// byte chooses the piece size and whether writes are allowed. Whatever arrives, every
// answer is one well-formed Modbus TCP frame for a request's unit and function, and the
// acknowledgements asked for name channels 0..64 only.

#include <cstdio>
#include <cstdlib>

#include "model/Readings.h"
#include "scada/ScadaConnection.h"

using namespace tvx;

namespace {

// Mixes an ordinary reading, a silent channel, values far beyond a 16-bit register and an active,
// unacknowledged alarm, so that answers cover these cases.
ScadaImage sampleImage() {
    ScadaImage image;
    for (int k = 0; k < 20; ++k)
        image.slotIndex[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(k);
    image.readings[0] = 21.5f;
    image.readings[1] = kChannelSilent;
    image.readings[2] = -1e30f;
    image.readings[3] = 4000.0f;
    image.alarms[3].active[0] = true;
    image.alarms[3].unacknowledged = 1;
    image.acquiring = true;
    return image;
}

// abort() makes the fuzzer report a crash and keep the input.
void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Built once for all inputs; being static, it can be used by the captureless lambda, which
    // returns a copy.
    static const ScadaImage image = sampleImage();
    // The low six bits give pieces of 1 to 64 bytes: 0xC3 gives 4, with writes allowed and little
    // word order.
    const std::size_t piece = 1 + (data[0] & 0x3f);
    ScadaRequestContext context;
    context.allowWrites = (data[0] & 0x40) != 0;
    context.wordOrder = (data[0] & 0x80) != 0 ? WordOrder::Little : WordOrder::Big;
    ScadaConnection connection([] { return image; }, 1, context);
    std::vector<std::uint8_t> out;
    bool open = true;
    // Starts past the control byte and stops feeding once the connection closes.
    for (std::size_t at = 1; at < size && open; at += piece)
        open = connection.receive(data + at, std::min(piece, size - at), out);
    if (!open && connection.problem().empty()) fail("closed without a reason");

    std::size_t frames = 0;
    for (std::size_t at = 0; at < out.size(); ++frames) {
        // Seven header bytes, the function and one more byte: the reads below, up to at + 8, stay
        // inside the buffer.
        if (out.size() - at < 9) fail("an answer shorter than a header and an exception");
        // The length field counts what follows it, from the unit on, so a frame takes 6 + length
        // bytes.
        const std::size_t length = (out[at + 4] << 8) | out[at + 5];
        if (out[at + 2] != 0 || out[at + 3] != 0) fail("an answer with another protocol id");
        if (length < 3 || length > 253 || at + 6 + length > out.size()) fail("a wrong length");
        const std::uint8_t unit = out[at + 6];
        if (unit != 1 && unit != 0 && unit != 255) fail("an answer for another unit");
        const std::uint8_t function = out[at + 7];
        // A refusal sets the function's top bit and may therefore carry any function; its length
        // of 3 is unit, function and code.
        if ((function & 0x80) != 0) {
            if (length != 3 || out[at + 8] < 1 || out[at + 8] > 3) fail("a bad exception");
        } else if (function != 2 && function != 4 && function != 5 && function != 15) {
            fail("an answer for a function the map does not serve");
        } else if (!context.allowWrites && (function == 5 || function == 15)) {
            fail("a write answered while writes are refused");
        }
        at += 6 + length;
    }
    // Catches a request left unanswered or answered twice.
    if (frames != connection.counts().requests) fail("answers and requests differ");
    for (const int channel : connection.takeAcknowledgements())
        if (channel < 0 || channel > 64) fail("an acknowledgement beyond the coils");
    return 0;
}
