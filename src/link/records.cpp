// The device records, their byte layouts and start-up values, and the
// model-dependent values and video tables.
#include "link/records.h"

#include <cstring>


namespace {
// Resolves a limit of a repair rule: PSET_PIXELS becomes the sensor's pixel count, and any other
// limit is returned unchanged. For example, Eval_End's UpTo(PSET_PIXELS, PSET_PIXELS) on a
// 6144-pixel line gives 6144 in both places.
int32_t Limit(int32_t v, int16_t pixels) { return v == PSET_PIXELS ? pixels : v; }
} // namespace

// A field without an upper limit keeps every 16-bit value, so its highest value is 0xFFFF.
// Otherwise the highest value is the resolved limit, for example 1000 for Power.
int32_t PsetField::Highest(int16_t pixels) const
{
    return rule.above == PSET_NO_LIMIT ? 0xFFFF : Limit(rule.above, pixels);
}

// The upper check runs first and the lower check runs on its result. On 6144 pixels, Eval_End 7000
// becomes 6144 and Eval_End 0 becomes 256. Eval_Mode 5 becomes 4, because its rule replaces the
// value rather than clamping it to 3.
uint16_t PsetField::Repaired(uint16_t value, int16_t pixels) const
{
    // Values compare as unsigned 16-bit numbers, the pixel count as a signed one.
    if (rule.above != PSET_NO_LIMIT && value > Limit(rule.above, pixels))
        value = static_cast<uint16_t>(Limit(rule.aboveTo, pixels));
    // A rule without AtLeast has a `below` of 0, which no unsigned value is under, so such a rule
    // never changes a low value.
    if (value < rule.below)
        value = static_cast<uint16_t>(rule.belowTo);
    return value;
}

// Scans the fields in record order and compares member pointers. Every PSET member has an entry,
// because the struct and the table are both built from MXZ_PSET_FIELDS.
const PsetField *FindPsetField(uint16_t PSET::*member)
{
    for (const PsetField &f : PSET_FIELDS)
        if (f.member == member)
            return &f;
    return nullptr;
}

// The low byte comes first: bytes 0x34 0x12 read as 0x1234.
uint16_t GetU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to 32 bits before its shift, so the top byte's shift by 24 stays unsigned.
uint32_t GetU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutU16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Writes the low byte first, which mirrors GetU32.
void PutU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

namespace {
// These reinterpret the unsigned words as two's complement, so 0xFFFF reads as -1 and -1 writes as
// 0xFFFF.
int16_t GetS16(const uint8_t *p) { return static_cast<int16_t>(GetU16(p)); }
int32_t GetS32(const uint8_t *p) { return static_cast<int32_t>(GetU32(p)); }
void PutS16(uint8_t *p, int16_t v) { PutU16(p, static_cast<uint16_t>(v)); }
void PutS32(uint8_t *p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
} // namespace

// Word i sits at offset 2*i in PSET_FIELDS order. The length check runs before any write, so a
// short buffer leaves `out` as it was. No repair rule is applied here.
bool DecodePSET(const uint8_t *src, std::size_t len, PSET &out)
{
    if (!src || len < PSET_SIZE)
        return false;
    for (int i = 0; i < PSET_FIELD_COUNT; ++i)
        out.*(PSET_FIELDS[i].member) = GetU16(src + 2 * i);
    return true;
}

// Writes PSET_SIZE bytes, so `dst` must hold at least that many.
void EncodePSET(const PSET &in, uint8_t *dst)
{
    for (int i = 0; i < PSET_FIELD_COUNT; ++i)
        PutU16(dst + 2 * i, in.*(PSET_FIELDS[i].member));
}

// Reads E_LEFT, E_RIGHT, M_VALUE and EDGES as words and M_VAL_um as a 32-bit value at offset 8.
bool DecodeRAWHead12(const uint8_t *src, std::size_t len, RAW &out)
{
    if (!src || len < 12)
        return false;
    out.E_LEFT = GetU16(src + 0);
    out.E_RIGHT = GetU16(src + 2);
    out.M_VALUE = GetU16(src + 4);
    out.EDGES = GetU16(src + 6);
    out.M_VAL_um = GetU32(src + 8);
    return true;
}

bool DecodeRAW(const uint8_t *src, std::size_t len, RAW &out)
{
    if (!src || len < RAW_SIZE)
        return false;
    (void)DecodeRAWHead12(src, len, out);   // len holds the whole record
    out.TEACH_VAL = GetU16(src + 12);
    out.LEVEL_LEFT = GetU16(src + 14);
    out.LEVEL_RIGHT = GetU16(src + 16);
    out.MAX_VAL = GetU16(src + 18);
    out.MIN_VAL = GetU16(src + 20);
    out.LAMP_STATE_1 = GetU16(src + 22);
    // Reserved bytes are copied unchanged, so decoding and then encoding the record gives back the
    // same 36 bytes.
    std::memcpy(out.reserved24, src + 24, 2);
    out.DARK_PIX_COUNT = GetU16(src + 26);
    out.CYCLE_TIME = GetU32(src + 28);
    out.LAMP_STATE_2 = GetU16(src + 32);
    out.VTHD_LEVEL = GetU16(src + 34);
    return true;
}

// Uses the same offsets as DecodeRAW.
void EncodeRAW(const RAW &in, uint8_t *dst)
{
    PutU16(dst + 0, in.E_LEFT);
    PutU16(dst + 2, in.E_RIGHT);
    PutU16(dst + 4, in.M_VALUE);
    PutU16(dst + 6, in.EDGES);
    PutU32(dst + 8, in.M_VAL_um);
    PutU16(dst + 12, in.TEACH_VAL);
    PutU16(dst + 14, in.LEVEL_LEFT);
    PutU16(dst + 16, in.LEVEL_RIGHT);
    PutU16(dst + 18, in.MAX_VAL);
    PutU16(dst + 20, in.MIN_VAL);
    PutU16(dst + 22, in.LAMP_STATE_1);
    std::memcpy(dst + 24, in.reserved24, 2);
    PutU16(dst + 26, in.DARK_PIX_COUNT);
    PutU32(dst + 28, in.CYCLE_TIME);
    PutU16(dst + 32, in.LAMP_STATE_2);
    PutU16(dst + 34, in.VTHD_LEVEL);
}

// HW_TYPE and the slope, offset and range fields are signed 32-bit values, read through GetS32.
bool DecodeCAL(const uint8_t *src, std::size_t len, CAL &out)
{
    if (!src || len < CAL_SIZE)
        return false;
    out.HW_TYPE = GetS32(src + 0);
    out.SER_NO = GetU16(src + 4);
    out.XF_DIVISOR = GetU16(src + 6);
    out.XF_SIZE = GetU16(src + 8);
    std::memcpy(out.reserved10, src + 10, 2);
    out.UMSLOPE_x16384 = GetS32(src + 12);
    out.UM_OFFSET = GetS32(src + 16);
    out.UM_RANGE = GetS32(src + 20);
    return true;
}

void EncodeCAL(const CAL &in, uint8_t *dst)
{
    PutS32(dst + 0, in.HW_TYPE);
    PutU16(dst + 4, in.SER_NO);
    PutU16(dst + 6, in.XF_DIVISOR);
    PutU16(dst + 8, in.XF_SIZE);
    std::memcpy(dst + 10, in.reserved10, 2);
    PutS32(dst + 12, in.UMSLOPE_x16384);
    PutS32(dst + 16, in.UM_OFFSET);
    PutS32(dst + 20, in.UM_RANGE);
}

bool DecodeHWINFO(const uint8_t *src, std::size_t len, HWINFO &out)
{
    if (!src || len < HWINFO_SIZE)
        return false;
    out.MODEL_CODE = GetS32(src + 0);
    out.HW_TYPE = GetS32(src + 4);
    out.SER_NO = GetS16(src + 8);
    out.FW_VERSION = GetS16(src + 10);
    std::memcpy(out.reserved12, src + 12, 2);
    out.PIXELS = GetS16(src + 14);
    out.PIX_FIRST = GetS16(src + 16);
    out.PIX_LAST = GetS16(src + 18);
    out.ADC_RANGE = GetS16(src + 20);
    std::memcpy(out.reserved22, src + 22, 10);
    return true;
}

void EncodeHWINFO(const HWINFO &in, uint8_t *dst)
{
    PutS32(dst + 0, in.MODEL_CODE);
    PutS32(dst + 4, in.HW_TYPE);
    PutS16(dst + 8, in.SER_NO);
    PutS16(dst + 10, in.FW_VERSION);
    std::memcpy(dst + 12, in.reserved12, 2);
    PutS16(dst + 14, in.PIXELS);
    PutS16(dst + 16, in.PIX_FIRST);
    PutS16(dst + 18, in.PIX_LAST);
    PutS16(dst + 20, in.ADC_RANGE);
    std::memcpy(dst + 22, in.reserved22, 10);
}

// The slope is µm per pixel times 16384, so dividing by 16384 gives µm and dividing by 1000 more
// gives mm. With the start-up slope of 16384 (1 µm per pixel), 500 pixels give 0.5 mm.
double PixelsToMillimetres(const CAL &cal, uint16_t pixels)
{
    return static_cast<double>(pixels) * cal.UMSLOPE_x16384 / (UMSLOPE_SCALE * 1000.0);
}

DeviceRecords::DeviceRecords()
{
    // With the start-up values, 1024 * 40 / 100 is 409 in integer division.
    const uint16_t thd = static_cast<uint16_t>(ADCMAX * pset.Video_Thd_Fix / 100);
    // Point i of the video table stands at pixel 4*i, so the 256 points run from 0 to 1020.
    for (int i = 0; i < VIDEO_POINTS; ++i) {
        xArray_pix[i] = 4.0 * i;
        thdArray[i] = thd;
        thdArrayEE[i] = thd;
    }
}

// The assignment copies every member, including xARRAY, which then points into the temporary's
// xArray_pix. The next line points xARRAY back at this object's own array.
void DeviceRecords::Reset()
{
    *this = DeviceRecords();
    xARRAY = xArray_pix;   // not the copied one's
}
