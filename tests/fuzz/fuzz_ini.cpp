// Fuzz target: the INI reader on any text, then every read the files make on
// what it found (integers, strings with escapes and pieces), and the writer on
// what was read: a parsed file written out and read again reads the same.
#include "files/ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    IniText ini;
    ini.Parse(text);

    // Every value found, under names of the copy's own (the fuzzed names may
    // legitimately collide with the piece names of a long value).
    IniText copy;
    int k = 0;
    std::string value, cut;
    std::unordered_set<std::string> read;
    for (const std::string &section : ini.SectionNames()) {
        read.clear();
        for (const std::string &tag : ini.Tags(section)) {
            // A later item of a tag (tags compare without regard to ASCII case;
            // items are stored without the blanks around them) reads as the
            // first, so each tag is read once: otherwise many short copies of a
            // tag whose first value is long cost their number times its length.
            std::string key = tag;
            for (char &c : key)
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (!read.insert(std::move(key)).second)
                continue;
            const std::string name = "T" + std::to_string(k++);
            long long n = 0;
            if (ini.GetInt(section, tag, n) == INI_FOUND)
                copy.PutInt("INT", name, n);
            if (ini.GetString(section, tag, value) != INI_FOUND)
                continue;
            copy.PutString("STRING", name, value);
            // A longer value read with a limit is its beginning.
            if (value.size() > 1023 &&
                (ini.GetString(section, tag, cut, 1023) != INI_FOUND || cut.compare(0, std::string::npos, value, 0, 1023) != 0))
                std::abort();
        }
    }
    // What the writer writes, the reader reads back unchanged.
    IniText back;
    back.Parse(copy.Serialise());
    std::string a, b;
    for (const std::string &tag : copy.Tags("STRING")) {
        if (copy.GetString("STRING", tag, a) != INI_FOUND || back.GetString("STRING", tag, b) != INI_FOUND || a != b)
            std::abort();
    }
    for (const std::string &tag : copy.Tags("INT")) {
        long long x = 0, y = 1;
        if (copy.GetInt("INT", tag, x) != INI_FOUND || back.GetInt("INT", tag, y) != INI_FOUND || x != y)
            std::abort();
    }
    return 0;
}
