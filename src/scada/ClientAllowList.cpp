/*
 * Brings the allow list's text and the addresses of connecting peers into the same 16-byte form,
 * so that one prefix comparison decides for both families. ClientAllowList::parse() cuts the text
 * at commas and hands each entry to AddressRange::parse(); allows() converts a socket address with
 * peerBytes() and asks the ranges in turn until one matches. An empty list matches no peer. The
 * text() methods go the other way and write a form that parse() reads back.
 */
#include "scada/ClientAllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace tvx {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isMapped(const std::array<std::uint8_t, 16>& a) {
    return std::memcmp(a.data(), kMappedPrefix.data(), kMappedPrefix.size()) == 0;
}

}  // namespace

std::optional<AddressRange> AddressRange::parse(const std::string& text) {
    const std::string t = trimmed(text);
    const auto slash = t.find('/');
    // Without a slash this is substr(0, npos), which takes the whole text as the host.
    const std::string host = t.substr(0, slash);
    AddressRange r;
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        r.ipv4 = true;
        std::memcpy(r.address.data(), kMappedPrefix.data(), kMappedPrefix.size());
        std::memcpy(r.address.data() + 12, &v4, 4);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        std::memcpy(r.address.data(), &v6, 16);
    } else {
        return std::nullopt;
    }
    const int maxBits = r.ipv4 ? 32 : 128;
    int bits = maxBits;
    if (slash != std::string::npos) {
        const std::string p = t.substr(slash + 1);
        const auto [end, error] = std::from_chars(p.data(), p.data() + p.size(), bits);
        // from_chars stops at the first character it cannot use, so `end` must have reached the
        // end of the text: "8x" is refused. It does read a minus sign, hence the test for bits <
        // 0.
        if (p.empty() || error != std::errc() || end != p.data() + p.size() || bits < 0 ||
            bits > maxBits)
            return std::nullopt;
    }
    r.prefixBits = r.ipv4 ? bits + 96 : bits;
    return r;
}

bool AddressRange::contains(const std::array<std::uint8_t, 16>& peer) const {
    int bits = prefixBits;
    for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const std::uint8_t mask = bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
        if ((peer[i] & mask) != (address[i] & mask)) return false;
    }
    return true;
}

std::string AddressRange::text() const {
    char out[INET6_ADDRSTRLEN] = {};
    if (ipv4) {
        inet_ntop(AF_INET, address.data() + 12, out, sizeof out);
        return prefixBits == 128 ? std::string(out)
                                 : std::string(out) + "/" + std::to_string(prefixBits - 96);
    }
    inet_ntop(AF_INET6, address.data(), out, sizeof out);
    return prefixBits == 128 ? std::string(out)
                             : std::string(out) + "/" + std::to_string(prefixBits);
}

ClientAllowList ClientAllowList::parse(const std::string& text, std::vector<std::string>* bad) {
    ClientAllowList list;
    std::size_t start = 0;
    while (start <= text.size()) {
        // After the last entry find() gives npos, which becomes text.size(); `start` then moves
        // one past it and ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = trimmed(text.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;
        if (auto r = AddressRange::parse(item)) {
            list.m_ranges.push_back(*r);
        } else if (bad != nullptr) {
            bad->push_back(item);
        }
    }
    return list;
}

bool ClientAllowList::allows(const std::array<std::uint8_t, 16>& peer) const {
    for (const AddressRange& r : m_ranges)
        if (r.contains(peer)) return true;
    return false;
}

bool ClientAllowList::allows(const sockaddr* peer) const {
    const auto bytes = peerBytes(peer);
    return bytes && allows(*bytes);
}

std::string ClientAllowList::text() const {
    std::string out;
    for (const AddressRange& r : m_ranges) out += (out.empty() ? "" : ", ") + r.text();
    return out;
}

std::optional<std::array<std::uint8_t, 16>> peerBytes(const sockaddr* peer) {
    std::array<std::uint8_t, 16> out{};
    if (peer == nullptr) return std::nullopt;
    if (peer->sa_family == AF_INET) {
        // Copying into a local of the right type avoids reading through a cast pointer. The
        // caller's buffer must hold a whole sockaddr_in, or sockaddr_in6 below.
        sockaddr_in in{};
        std::memcpy(&in, peer, sizeof in);
        std::memcpy(out.data(), kMappedPrefix.data(), kMappedPrefix.size());
        std::memcpy(out.data() + 12, &in.sin_addr, 4);
        return out;
    }
    if (peer->sa_family == AF_INET6) {
        sockaddr_in6 in{};
        std::memcpy(&in, peer, sizeof in);
        std::memcpy(out.data(), &in.sin6_addr, 16);
        return out;
    }
    return std::nullopt;
}

std::string peerText(const sockaddr* peer) {
    const auto bytes = peerBytes(peer);
    if (!bytes) return "an unknown peer";
    char out[INET6_ADDRSTRLEN] = {};
    if (isMapped(*bytes)) {
        inet_ntop(AF_INET, bytes->data() + 12, out, sizeof out);
    } else {
        inet_ntop(AF_INET6, bytes->data(), out, sizeof out);
    }
    return out;
}

}  // namespace tvx
