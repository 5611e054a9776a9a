/*
 * Converts between the text "a.b.c.d:port" and an Endpoint, whose address is a number with the
 * first part in the top byte. Parsing is strict and admits only 127.x.x.x with a nonzero port;
 * formatting checks nothing.
 */
#include <charconv>

#include "canbus/udp_socket.h"

namespace tarvel::sim::canbus {

namespace {
// The limit of five characters fits the largest port and keeps value from overflowing. Leading
// zeros pass within it: "007" is 7. out is written only on success.
template <typename T>
bool ParseDecimal(std::string_view text, T max, T& out) {
    unsigned long value = 0;
    if (text.empty() || text.size() > 5) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value > max) return false;
    out = static_cast<T>(value);
    return true;
}
}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    Endpoint e;
    if (!ParseDecimal<uint16_t>(text.substr(colon + 1), 65535, e.port) || e.port == 0) return std::nullopt;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = host.find('.');
        // The first three parts must be followed by a dot and the last must not: "127.0.1" fails
        // at the third part, "127.0.0.1.5" at the fourth.
        if ((part < 3) != (dot != std::string_view::npos)) return std::nullopt;
        uint8_t byte = 0;
        if (!ParseDecimal<uint8_t>(host.substr(0, dot), 255, byte)) return std::nullopt;
        e.ipv4 = e.ipv4 << 8 | byte;
        host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
    }
    // The bus is a local one: nothing off this machine is ever a participant.
    if ((e.ipv4 >> 24) != 127) return std::nullopt;
    return e;
}

std::string FormatEndpoint(const Endpoint& e) {
    return std::to_string(e.ipv4 >> 24) + "." + std::to_string((e.ipv4 >> 16) & 0xFF) + "." +
           std::to_string((e.ipv4 >> 8) & 0xFF) + "." + std::to_string(e.ipv4 & 0xFF) + ":" + std::to_string(e.port);
}

}  // namespace tarvel::sim::canbus
