// The hardware-info file.
#include "files/hwinfofile.h"

#include "files/ini.h"
#include "files/paramfile.h"

// Each pair of bytes is read low byte first, so the bytes 0x34 0x12 give the word 0x1234 and the
// text "1234"; the 512 bytes become 1024 characters.
std::string HardwareBlockText(const uint8_t *block512)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(1024);
    for (int i = 0; i < 256; ++i) {
        const unsigned word = block512[2 * i] | (block512[2 * i + 1] << 8);
        // Shifts of 12, 8, 4 and 0 give the nibbles from the most significant down, so leading
        // zeros stay and every word takes four digits.
        for (int shift = 12; shift >= 0; shift -= 4)
            text += digits[(word >> shift) & 0xF];
    }
    return text;
}

bool WriteHardwareInfoFile(const std::string &path, const std::string &softwareVersion,
                           const std::string &firmwareText, const uint8_t *block512, const PSET &p, const CAL &c)
{
    IniText ini;
    ini.PutString("GENERAL INFO", "FILE TYPE:", "Hardware Initial File");
    ini.PutString("GENERAL INFO", "ZELPH VERSION:", softwareVersion);
    ini.PutString("GENERAL INFO", "FIRMWARE VERSION:", firmwareText);
    ini.PutString("HARDWARE INFO", "DATA", HardwareBlockText(block512));
    // Any section this adds comes after the two above, because the text is serialised in the order
    // sections were first put.
    PutIniParaTags(ini, p, c);
    return IniWriteToFile(ini, path);
}
