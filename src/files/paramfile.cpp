// The parameter file's sections and tags.
#include "files/paramfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The section names are compared with IniSameName wherever text is scanned, so "[parameter]" or "
// PARAMETER " names the same section that the writer puts as "PARAMETER".
const char *const PARAMETER = "PARAMETER";
const char *const CALIBDATA = "CALIBDATA";

// The calibration items in file order (the offset comes before the slope).
struct CalField {
    const char *tag;
    // Exactly one of s32 and u16 is set in each row. Which one is set decides both the width used
    // to write the field and the way a read value is cut to fit it.
    int32_t CAL::*s32;
    uint16_t CAL::*u16;
};
const CalField CAL_FIELDS[] = {
    {"HW-TYPE:", &CAL::HW_TYPE, nullptr},         {"SER-NO:", nullptr, &CAL::SER_NO},
    {"XF-DIVISOR:", nullptr, &CAL::XF_DIVISOR},   {"XF-SIZE:", nullptr, &CAL::XF_SIZE},
    {"UM-OFFSET:", &CAL::UM_OFFSET, nullptr},     {"UMSLOPE_x16384", &CAL::UMSLOPE_x16384, nullptr},
    {"UM-RANGE:", &CAL::UM_RANGE, nullptr},
};

// The tag of the two sections a file line names, as the record spells it; nullptr for another.
const char *KnownTag(bool parameter, std::string_view tag)
{
    // The pointer returned is the table's own string, not the text given. Callers can then compare
    // tags by pointer, so "hw-type:" and "HW-TYPE:" count as one tag.
    if (parameter) {
        for (const PsetField &f : PSET_FIELDS)
            if (IniSameName(tag, f.tag))
                return f.tag;
    } else {
        for (const CalField &f : CAL_FIELDS)
            if (IniSameName(tag, f.tag))
                return f.tag;
    }
    return nullptr;
}
} // namespace

void PutIniParaTags(IniText &ini, const PSET &p, const CAL &c)
{
    for (const PsetField &f : PSET_FIELDS)
        ini.PutInt(PARAMETER, f.tag, p.*f.member);
    // Each calibration field is widened to long long from whichever member its row names: signed
    // for s32, unsigned for u16.
    for (const CalField &f : CAL_FIELDS)
        ini.PutInt(CALIBDATA, f.tag, f.s32 ? static_cast<long long>(c.*f.s32) : static_cast<long long>(c.*f.u16));
}

void GetIniParaTags(const IniText &ini, PSET &p, CAL &c)
{
    long long v = 0;
    for (const PsetField &f : PSET_FIELDS)
        if (ini.GetInt(PARAMETER, f.tag, v) == INI_FOUND && FitsParameterWord(v))
            p.*f.member = static_cast<uint16_t>(v);
    for (const CalField &f : CAL_FIELDS) {
        if (ini.GetInt(CALIBDATA, f.tag, v) != INI_FOUND)
            continue;
        // Calibration values are cut to the field rather than refused. Only the low 32 or 16 bits
        // are kept, so 4294967295 becomes -1 in a 32-bit field and 70000 becomes 4464 in a 16-bit
        // one.
        if (f.s32)
            c.*f.s32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v) & 0xFFFFFFFFu));
        else
            c.*f.u16 = static_cast<uint16_t>(static_cast<unsigned long long>(v) & 0xFFFFu);
    }
}

bool WriteParaToIniFile(const PSET &p, const CAL &c, const std::string &path)
{
    IniText ini;
    PutIniParaTags(ini, p, c);
    return IniWriteToFile(ini, path);
}

std::vector<std::string> ParaFileDuplicates(const std::string &text)
{
    // The lines as the INI reader takes them: CR LF, LF or CR ends a line; blank
    // lines, comments and lines without a tag or a value give no item.
    struct Given {
        const char *tag;
        std::vector<std::size_t> lines;
    };
    std::vector<Given> given;
    int section = 0;   // 1 PARAMETER, 2 CALIBDATA, 0 another or none yet
    // A UTF-8 byte-order mark is stepped over, so the first text line is still numbered 1.
    std::size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (std::size_t lineNo = 1; pos < text.size(); ++lineNo) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        // Only the first INI_LINE_MAX characters of a line are looked at, as the reader takes a
        // line.
        std::string_view line = IniTrimmed(std::string_view(text).substr(pos, std::min(end - pos, INI_LINE_MAX)));
        pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        if (line.empty() || line.front() == ';')
            continue;
        // The size check matters only for the test order; a lone "[" fails the back test anyway.
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            const std::string_view name = line.substr(1, line.size() - 2);
            section = IniSameName(name, PARAMETER) ? 1 : IniSameName(name, CALIBDATA) ? 2 : 0;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (section == 0 || eq == std::string_view::npos)
            continue;
        const std::string_view tag = IniTrimmed(line.substr(0, eq));
        if (tag.empty() || IniTrimmed(line.substr(eq + 1)).empty())
            continue;
        const char *known = KnownTag(section == 1, tag);
        if (!known)
            continue;
        // Grouping is by the known tag's pointer, so each tag appears once in `given`, in the
        // order of its first line.
        auto it = std::find_if(given.begin(), given.end(), [known](const Given &g) { return g.tag == known; });
        if (it == given.end())
            given.push_back(Given{known, {lineNo}});
        else
            it->lines.push_back(lineNo);
    }
    std::vector<std::string> duplicates;
    for (const Given &g : given) {
        const std::size_t n = g.lines.size();
        if (n < 2)
            continue;
        std::string lines;
        // Three lines {3, 8, 12} join as "3, 8 and 12" with "given 3 times"; two lines give "3 and
        // 8" and "twice".
        for (std::size_t i = 0; i < n; ++i)
            lines += (i == 0 ? "" : i + 1 == n ? " and " : ", ") + std::to_string(g.lines[i]);
        duplicates.push_back(std::string(g.tag) + " is given " + (n == 2 ? std::string("twice") : std::to_string(n) + " times") +
                             " (lines " + lines + ")");
    }
    return duplicates;
}

bool ReadParaFile(const std::string &path, ParaFile &file, std::string &why)
{
    // Both parts are emptied first, so every false return leaves `file` empty.
    file.ini.Clear();
    file.duplicates.clear();
    std::string text;
    if (!IniReadText(path, text, why))
        return false;
    file.ini.Parse(text);
    if (!file.ini.HasSection(PARAMETER) && !file.ini.HasSection(CALIBDATA)) {
        file.ini.Clear();
        why = "not a parameter file";
        return false;
    }
    // The duplicate scan works on the same bytes that Parse read.
    file.duplicates = ParaFileDuplicates(text);
    return true;
}

bool ReadParaFromIniFile(PSET &p, CAL &c, const std::string &path)
{
    ParaFile file;
    std::string why;
    // Every check runs before GetIniParaTags writes anything, so a refused file leaves `p` and `c`
    // exactly as they were.
    if (!ReadParaFile(path, file, why) || !file.duplicates.empty())
        return false;
    for (const ParaFileValue &v : ParaFileValues(file.ini))
        if (v.found == INI_FOUND && !FitsParameterWord(v.value))
            return false;
    GetIniParaTags(file.ini, p, c);
    return true;
}

std::vector<ParaFileValue> ParaFileValues(const IniText &ini)
{
    std::vector<ParaFileValue> values;
    for (const PsetField &f : PSET_FIELDS) {
        // `value` starts at 0 and stays 0 for INI_NOT_INTEGER, because GetInt then leaves it
        // alone.
        ParaFileValue v{&f, INI_MISSING, 0, std::string()};
        v.found = ini.GetInt(PARAMETER, f.tag, v.value);
        if (v.found != INI_MISSING)
            (void)ini.GetString(PARAMETER, f.tag, v.text);   // found: GetInt found the tag
        values.push_back(v);
    }
    return values;
}
