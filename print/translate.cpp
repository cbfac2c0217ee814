// What a device receives for a text: the characters a printer port knows by
// other codes, and the ten printer control codes replaced by the printer's
// sequences on a port or removed elsewhere.
#include <string>
#include <string_view>

#include "print/device_bytes.h"

namespace tessera {

int ControlCodeField(unsigned char c) {
    switch (c) {
        case 0x0F: return 0;
        case 0x12: return 1;
        case 0x0E: return 2;
        case 0x14: return 3;
        case 0x10: return 4;
        case 0x11: return 5;
        case 0x1C: return 6;
        case 0x1D: return 7;
        case 0x1E: return 8;
        case 0x1F: return 9;
        default: return -1;
    }
}

unsigned char PortChar(unsigned char c) {
    switch (c) {
        case 0xBA: return 0xA7;  // º
        case 0xD1: return 0xA5;  // Ñ
        case 0xF1: return 0xA4;  // ñ
        case 0xE1: return 0xA0;  // á
        case 0xE9: return 0x82;  // é
        case 0xED: return 0xA1;  // í
        case 0xF3: return 0xA2;  // ó
        case 0xFA: return 0xA3;  // ú
        default: return c;
    }
}

std::string DeviceBytes(std::string_view text, bool port, const std::string* sequences) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        int field = ControlCodeField(c);
        if (field >= 0) {
            if (port && sequences) out += sequences[field];
            continue;
        }
        out += static_cast<char>(port ? PortChar(c) : c);
    }
    return out;
}

std::size_t PrintedColumns(std::string_view text) {
    std::size_t n = 0;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ControlCodeField(c) < 0 && c != '\r' && c != '\n') ++n;
    }
    return n;
}

}  // namespace tessera
