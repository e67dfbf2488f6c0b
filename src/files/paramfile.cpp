// The parameter file's sections and tags.
#include "files/paramfile.h"

namespace {
const char *const PARAMETER = "PARAMETER";
const char *const CALIBDATA = "CALIBDATA";

// The calibration items in file order (the offset comes before the slope).
struct CalField {
    const char *tag;
    int32_t CAL::*s32;
    uint16_t CAL::*u16;
};
const CalField CAL_FIELDS[] = {
    {"HW-TYPE:", &CAL::HW_TYPE, nullptr},         {"SER-NO:", nullptr, &CAL::SER_NO},
    {"XF-DIVISOR:", nullptr, &CAL::XF_DIVISOR},   {"XF-SIZE:", nullptr, &CAL::XF_SIZE},
    {"UM-OFFSET:", &CAL::UM_OFFSET, nullptr},     {"UMSLOPE_x16384", &CAL::UMSLOPE_x16384, nullptr},
    {"UM-RANGE:", &CAL::UM_RANGE, nullptr},
};
} // namespace

void PutIniParaTags(IniText &ini, const PSET &p, const CAL &c)
{
    for (const PsetField &f : PSET_FIELDS)
        ini.PutInt(PARAMETER, f.tag, p.*f.member);
    for (const CalField &f : CAL_FIELDS)
        ini.PutInt(CALIBDATA, f.tag, f.s32 ? static_cast<long long>(c.*f.s32) : static_cast<long long>(c.*f.u16));
}

void GetIniParaTags(const IniText &ini, PSET &p, CAL &c)
{
    long long v = 0;
    for (const PsetField &f : PSET_FIELDS)
        if (ini.GetInt(PARAMETER, f.tag, v) == INI_FOUND)
            p.*f.member = static_cast<uint16_t>(static_cast<unsigned long long>(v) & 0xFFFFu);
    for (const CalField &f : CAL_FIELDS) {
        if (ini.GetInt(CALIBDATA, f.tag, v) != INI_FOUND)
            continue;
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

bool ReadParaFromIniFile(PSET &p, CAL &c, const std::string &path)
{
    IniText ini;
    return IniReadFromFile(ini, path) && ReadParaFromIniText(p, c, ini);
}

bool ReadParaFromIniText(PSET &p, CAL &c, const IniText &ini)
{
    if (!ini.HasSection(PARAMETER) && !ini.HasSection(CALIBDATA))
        return false;
    GetIniParaTags(ini, p, c);
    return true;
}

std::vector<ParaFileValue> ParaFileValues(const IniText &ini)
{
    std::vector<ParaFileValue> values;
    for (const PsetField &f : PSET_FIELDS) {
        ParaFileValue v{&f, INI_MISSING, 0, std::string()};
        v.found = ini.GetInt(PARAMETER, f.tag, v.value);
        if (v.found != INI_MISSING)
            (void)ini.GetString(PARAMETER, f.tag, v.text);   // found: GetInt found the tag
        values.push_back(v);
    }
    return values;
}
