#include "quolla/bridge/host_call.hpp"

namespace quolla::bridge {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string utf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(char(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (length == 0) {
            out += replacementCharacter;
            ++i;
            continue;
        }
        // The longest valid prefix of a broken sequence becomes one replacement character.
        std::size_t taken = 1;
        bool complete = true;
        for (; taken < length; ++taken) {
            if (i + taken >= bytes.size()) { complete = false; break; }
            const auto next = static_cast<unsigned char>(bytes[i + taken]);
            const unsigned char min = taken == 1 ? low : 0x80, max = taken == 1 ? high : 0xBF;
            if (next < min || next > max) { complete = false; break; }
        }
        if (complete) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += replacementCharacter;
            i += taken;
        }
    }
    return out;
}

std::string percentDecodeLossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return utf8Lossy(bytes);
}

bool isVisibleAscii(std::string_view value) noexcept {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 32 || u > 126)) return false;
    }
    return true;
}

}  // namespace quolla::bridge
