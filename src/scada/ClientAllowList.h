#pragma once
// Which peers may talk to the SCADA server: a list of IPv4 and IPv6 addresses and CIDR
// ranges ("127.0.0.1, 10.20.0.0/16, fd00::/8"). An IPv4 peer reached through an IPv6
// socket (::ffff:a.b.c.d) is taken as the IPv4 address it is. Plain data, thread-safe to
// read.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

namespace tvx {

// One address with its prefix length, always as 16 bytes (IPv4 mapped into ::ffff:0:0/96).
struct AddressRange {
    std::array<std::uint8_t, 16> address{};
    int prefixBits = 128;
    bool ipv4 = false;

    // "10.0.0.0/8", "::1", ... (address bits beyond the prefix are ignored: 10.1.2.3/8 is
    // 10.0.0.0/8). Returns nullopt for anything else: a host name, a prefix too long for
    // its family, an empty or signed prefix.
    [[nodiscard]] static std::optional<AddressRange> parse(const std::string& text);
    [[nodiscard]] bool contains(const std::array<std::uint8_t, 16>& peer) const;
    // As it would be written: "10.0.0.0/8", "127.0.0.1".
    [[nodiscard]] std::string text() const;

    friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

class ClientAllowList {
  public:
    // The comma-separated list `text`; the entries not understood are left out, each
    // described in `bad` (when given) as it was written.
    [[nodiscard]] static ClientAllowList parse(const std::string& text,
                                               std::vector<std::string>* bad = nullptr);

    [[nodiscard]] bool allows(const std::array<std::uint8_t, 16>& peer) const;
    // The peer of an accepted socket (AF_INET or AF_INET6); false for any other family.
    [[nodiscard]] bool allows(const sockaddr* peer) const;
    [[nodiscard]] bool empty() const { return m_ranges.empty(); }
    // The list as the configuration writes it: "127.0.0.1, 10.0.0.0/8".
    [[nodiscard]] std::string text() const;

    friend bool operator==(const ClientAllowList&, const ClientAllowList&) = default;

  private:
    std::vector<AddressRange> m_ranges;
};

// A socket address (AF_INET or AF_INET6) as 16 bytes, IPv4 mapped; nullopt for others.
[[nodiscard]] std::optional<std::array<std::uint8_t, 16>> peerBytes(const sockaddr* peer);
// A peer's address as people write it: "192.168.1.20", "fd00::5" (an IPv4-mapped IPv6
// address is written as its IPv4 address).
[[nodiscard]] std::string peerText(const sockaddr* peer);

}  // namespace tvx
