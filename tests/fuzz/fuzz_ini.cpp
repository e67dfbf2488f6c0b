// Fuzz target: the INI reader on any text, then every read the files make on
// what it found (integers, strings with escapes and pieces), and the writer on
// what was read: a parsed file written out and read again reads the same.
#include "files/ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    IniText ini;
    ini.Parse(text);

    // Every value found, under names of the copy's own (the fuzzed names may
    // legitimately collide with the piece names of a long value).
    IniText copy;
    int k = 0;
    for (const std::string &section : ini.SectionNames()) {
        for (const std::string &tag : ini.Tags(section)) {
            const std::string name = "T" + std::to_string(k++);
            long long n = 0;
            if (ini.GetInt(section, tag, n) == INI_FOUND)
                copy.PutInt("INT", name, n);
            std::string value;
            if (ini.GetString(section, tag, value, 1023) == INI_FOUND && value.size() > 1023)
                std::abort();
            if (ini.GetString(section, tag, value) == INI_FOUND)
                copy.PutString("STRING", name, value);
        }
    }
    // What the writer writes, the reader reads back unchanged.
    IniText back;
    back.Parse(copy.Serialise());
    for (const std::string &tag : copy.Tags("STRING")) {
        std::string a, b;
        if (copy.GetString("STRING", tag, a) != INI_FOUND || back.GetString("STRING", tag, b) != INI_FOUND || a != b)
            std::abort();
    }
    for (const std::string &tag : copy.Tags("INT")) {
        long long a = 0, b = 1;
        if (copy.GetInt("INT", tag, a) != INI_FOUND || back.GetInt("INT", tag, b) != INI_FOUND || a != b)
            std::abort();
    }
    return 0;
}
