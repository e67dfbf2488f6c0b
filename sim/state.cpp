// state.cpp — reading and writing the sensor's state file.
#include "state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace mxsim {

namespace {
// The first line that is neither blank nor a '#' comment must equal this text exactly; saveState
// writes it as the file's first line.
constexpr const char* kMagic = "mx-sensor-sim state 1";
// Size limit of 64 KiB (65536 bytes) for a state file that loadState will accept.
constexpr std::size_t kMaxStateFile = 64 * 1024;

// Returns the value of one hex digit in either case, or -1 for any other character, which makes
// decodeHex fail.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes exactly `expected` bytes of hex text; anything else fails.
bool decodeHex(const std::string& hex, std::size_t expected, std::vector<uint8_t>& out) {
    // Each byte takes two digits, so 4 bytes need exactly 8 characters; any other length fails
    // before any digit is read.
    if (hex.size() != expected * 2) return false;
    out.assign(expected, 0);
    for (std::size_t i = 0; i < expected; ++i) {
        const int hi = hexValue(hex[2 * i]);
        const int lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high nibble, so "a7" decodes to 0xa7.
        out[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
    return true;
}
}  // namespace

bool loadState(const std::string& path, PersistentState& st, bool& exists, std::string& err) {
    exists = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A missing file is not an error: st stays untouched and exists stays false.
        if (errno == ENOENT) return true;
        err = path + ": " + std::strerror(errno);
        return false;
    }
    exists = true;
    std::string text;
    // Asking for one byte more than the limit lets a single read tell an oversized file from one
    // that fits.
    text.resize(kMaxStateFile + 1);
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > kMaxStateFile) {
        err = path + ": larger than a state file can be";
        return false;
    }
    text.resize(got);

    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    bool sawMagic = false;
    while (std::getline(lines, line)) {
        ++lineNo;
        // Dropping a trailing CR makes files with CRLF line endings parse the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!sawMagic) {
            if (line != kMagic) {
                err = path + ": not a simulator state file";
                return false;
            }
            sawMagic = true;
            continue;
        }
        const std::size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp);
        // A line with no space gives an empty value, which fails the size check of any non-empty
        // memory.
        const std::string value = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        std::vector<uint8_t> bytes;
        bool good = true;
        if (key == "eeprom-pset") {
            good = decodeHex(value, kPsetBytes, bytes);
            if (good) st.eepromPset = decodePset(bytes.data());
        } else if (key == "eeprom-curve") {
            // Each curve entry is 16 bits, so it takes two bytes; getU16 reads them in the layout
            // that putU16 wrote in saveState.
            good = decodeHex(value, st.eepromCurve.size() * 2, bytes);
            if (good)
                for (std::size_t i = 0; i < st.eepromCurve.size(); ++i) st.eepromCurve[i] = getU16(&bytes[2 * i]);
        } else if (key == "xflash") {
            good = decodeHex(value, kXflashBytes, bytes);
            if (good) st.xflash = bytes;
        }  // unknown keys are skipped
        // Loading stops at the first bad line, but memories decoded from earlier lines are already
        // stored in st.
        if (!good) {
            err = path + ":" + std::to_string(lineNo) + ": " + key + " has the wrong size or a bad digit";
            return false;
        }
    }
    // A file that holds only blank or comment lines is rejected.
    if (!sawMagic) {
        err = path + ": not a simulator state file";
        return false;
    }
    return true;
}

bool saveState(const std::string& path, const PersistentState& st, std::string& err) {
    // Writing to path.tmp and then renaming it means a failed write leaves the previous state file
    // in place.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            err = tmp + ": " + std::strerror(errno);
            return false;
        }
        const auto pset = encodePset(st.eepromPset);
        std::vector<uint8_t> curve(st.eepromCurve.size() * 2);
        for (std::size_t i = 0; i < st.eepromCurve.size(); ++i) putU16(&curve[2 * i], st.eepromCurve[i]);
        out << kMagic << "\n";
        out << "eeprom-pset " << toHex(pset.data(), pset.size()) << "\n";
        out << "eeprom-curve " << toHex(curve.data(), curve.size()) << "\n";
        out << "xflash " << toHex(st.xflash.data(), st.xflash.size()) << "\n";
        // Flushing before the check makes buffered write errors show in the stream state; the
        // closing brace then closes the file before the rename.
        out.flush();
        if (!out) {
            err = tmp + ": write failed";
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace mxsim
