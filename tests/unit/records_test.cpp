// The records: byte layouts, round trips with reserved bytes, start-up values.
#include "link/records.h"
#include "link/session.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Fills n bytes with seed + 37 * i, wrapping at 256. Because 37 is odd, any 256 consecutive bytes
// all differ, so a field or reserved byte taken from the wrong offset shows up as a mismatch. For
// example, seed 3 gives 3, 40, 77, 114, and so on.
std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + 37 * i);
    return v;
}
} // namespace

TEST(Records, ParameterRecordFieldOrderAndRoundTrip)
{
    // Each field is two little-endian bytes at offset 2 * i. Field i gets low byte i + 1 and high
    // byte 0x80, so each decoded value names its own position, and a decode that drops the high
    // byte gives a wrong value.
    std::vector<uint8_t> bytes(PSET_SIZE);
    for (int i = 0; i < PSET_FIELD_COUNT; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(i + 1);     // field i holds 0x80 * 256 + i + 1
        bytes[2 * i + 1] = 0x80;
    }
    PSET p;
    ASSERT_TRUE(DecodePSET(bytes.data(), bytes.size(), p));
    // Tracing the values: Power is field 0 (0x8001), Eval_End field 5, Teach_Value field 6,
    // Video_Thd_Mode field 14, RS232_Mode field 17, ExtIN1_Trigg_Mode field 24, Para25 field 25
    // and Para26 field 26.
    EXPECT_EQ(p.Power, 0x8001);
    EXPECT_EQ(p.Eval_End, 0x8006);
    EXPECT_EQ(p.Teach_Value, 0x8007);
    EXPECT_EQ(p.Video_Thd_Mode, 0x800F);
    EXPECT_EQ(p.RS232_Mode, 0x8012);
    EXPECT_EQ(p.ExtIN1_Trigg_Mode, 0x8019);
    EXPECT_EQ(p.Para25, 0x801A);
    EXPECT_EQ(p.Para26, 0x801B);
    std::vector<uint8_t> back(PSET_SIZE);
    EncodePSET(p, back.data());
    EXPECT_EQ(back, bytes);
    // PSET_FIELDS runs in the same order as the bytes, so index 17 is the RS232_Mode field checked
    // above. Its tag is the display name, which differs from the member name.
    EXPECT_STREQ(PSET_FIELDS[17].tag, "RS-232-Mode");
    EXPECT_STREQ(PSET_FIELDS[26].tag, "Para26");

    // A short record is refused and changes nothing.
    PSET q;
    EXPECT_FALSE(DecodePSET(bytes.data(), PSET_SIZE - 1, q));
    // 500 is the Power of a default-constructed PSET, the same value Reset gives below.
    EXPECT_EQ(q.Power, 500);
}

TEST(Records, AllRecordsRoundTripIncludingReservedBytes)
{
    // The patterned bytes must come back unchanged, including bytes that no named member covers.
    // So Encode has to write back what Decode kept rather than zeros.
    const auto rawBytes = Pattern(RAW_SIZE, 3);
    RAW r;
    ASSERT_TRUE(DecodeRAW(rawBytes.data(), rawBytes.size(), r));
    std::vector<uint8_t> rb(RAW_SIZE);
    EncodeRAW(r, rb.data());
    EXPECT_EQ(rb, rawBytes);

    const auto calBytes = Pattern(CAL_SIZE, 11);
    CAL c;
    ASSERT_TRUE(DecodeCAL(calBytes.data(), calBytes.size(), c));
    std::vector<uint8_t> cb(CAL_SIZE);
    EncodeCAL(c, cb.data());
    EXPECT_EQ(cb, calBytes);
    // The CAL member reserved10 starts at byte 10 of the record.
    EXPECT_EQ(c.reserved10[0], calBytes[10]);

    const auto hwBytes = Pattern(HWINFO_SIZE, 29);
    HWINFO h;
    ASSERT_TRUE(DecodeHWINFO(hwBytes.data(), hwBytes.size(), h));
    std::vector<uint8_t> hb(HWINFO_SIZE);
    EncodeHWINFO(h, hb.data());
    EXPECT_EQ(hb, hwBytes);

    // A buffer one byte short makes each decoder return false.
    EXPECT_FALSE(DecodeRAW(rawBytes.data(), RAW_SIZE - 1, r));
    EXPECT_FALSE(DecodeCAL(calBytes.data(), CAL_SIZE - 1, c));
    EXPECT_FALSE(DecodeHWINFO(hwBytes.data(), HWINFO_SIZE - 1, h));
}

TEST(Records, FieldWidthsAndSigns)
{
    std::vector<uint8_t> rawBytes(RAW_SIZE, 0);
    rawBytes[8] = 0x01; rawBytes[11] = 0x80;    // M-VAL[um] with the top bit set
    rawBytes[28] = 0x10; rawBytes[31] = 0xF0;   // CYCLE-TIME with the top bit set
    RAW r;
    ASSERT_TRUE(DecodeRAW(rawBytes.data(), rawBytes.size(), r));
    // Both members are unsigned 32-bit little-endian words. Bytes 8 to 11 give 0x80000001 and
    // bytes 28 to 31 give 0xF0000010, with no sign extension.
    EXPECT_EQ(r.M_VAL_um, 0x80000001u);
    EXPECT_EQ(r.CYCLE_TIME, 0xF0000010u);

    // The triggered frame fills the first 12 bytes only.
    RAW t;
    t.MAX_VAL = 321;
    // DecodeRAWHead12 accepts a 12-byte buffer and leaves every member past byte 11 as it was,
    // here MAX_VAL's 321.
    ASSERT_TRUE(DecodeRAWHead12(rawBytes.data(), 12, t));
    EXPECT_EQ(t.M_VAL_um, 0x80000001u);
    EXPECT_EQ(t.MAX_VAL, 321);

    std::vector<uint8_t> hw(HWINFO_SIZE, 0);
    hw[0] = 0x9E; hw[1] = 0x22; hw[2] = 0x06;   // MODEL-CODE 402078
    hw[10] = 0x95; hw[11] = 0x01;               // FW-VERSION 405
    hw[14] = 0xFF; hw[15] = 0xFF;               // PIXELS -1 (signed)
    HWINFO h;
    ASSERT_TRUE(DecodeHWINFO(hw.data(), hw.size(), h));
    // MODEL_CODE is read little-endian from byte 0, so 0x06229E is 402078. FW_VERSION is the
    // 16-bit word at byte 10, so 0x0195 is 405. PIXELS is a signed 16-bit word at byte 14, so
    // 0xFFFF is -1.
    EXPECT_EQ(h.MODEL_CODE, 402078);
    EXPECT_EQ(h.FW_VERSION, 405);
    EXPECT_EQ(h.PIXELS, -1);

    std::vector<uint8_t> calBytes(CAL_SIZE, 0);
    calBytes[16] = 0xFB; calBytes[17] = 0xFF; calBytes[18] = 0xFF; calBytes[19] = 0xFF;
    CAL c;
    ASSERT_TRUE(DecodeCAL(calBytes.data(), calBytes.size(), c));
    // UM_OFFSET is a signed 32-bit little-endian word at bytes 16 to 19, so 0xFFFFFFFB reads as
    // -5.
    EXPECT_EQ(c.UM_OFFSET, -5);
}

TEST(Records, StartUpValues)
{
    DeviceRecords &records = Session().records;
    records.pset.Power = 1;
    records.hwinfo.PIXELS = 12;
    // Session() hands out the shared session, so Reset has to overwrite the Power 1 and PIXELS 12
    // written just before.
    records.Reset();
    EXPECT_EQ(records.pset.Power, 500);
    EXPECT_EQ(records.pset.Eval_End, 1024);
    EXPECT_EQ(records.pset.Video_Thd_Fix, 40);
    EXPECT_EQ(records.raw.LEVEL_LEFT, 1024);
    EXPECT_EQ(records.raw.LEVEL_RIGHT, 1024);
    EXPECT_EQ(records.raw.M_VALUE, 0);
    EXPECT_EQ(records.cal.UMSLOPE_x16384, 16384);
    EXPECT_EQ(records.hwinfo.MODEL_CODE, 402078);
    EXPECT_EQ(records.hwinfo.HW_TYPE, 800050);
    EXPECT_EQ(records.hwinfo.PIXELS, 6144);
    EXPECT_EQ(records.hwinfo.PIX_LAST, 6144);
    EXPECT_EQ(records.ADCMAX, 1024);
    EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, 50.0);
    // YSCALE_FAC is MAXRANGE_MM divided by PIXELS, which is 50 / 6144 mm per pixel.
    EXPECT_DOUBLE_EQ(records.YSCALE_FAC, 50.0 / 6144);
    EXPECT_EQ(records.target, RAM);
    EXPECT_EQ(records.xARRAY, records.xArray_pix);
    // The pixel x axis steps by 4 per point, so point 255 is 255 * 4 = 1020.
    EXPECT_DOUBLE_EQ(records.xArray_pix[255], 1020.0);
    // Both threshold curves start at ADCMAX * Video_Thd_Fix / 100 in integer arithmetic: 1024 * 40
    // / 100 = 409.
    EXPECT_EQ(records.thdArray[0], 1024 * 40 / 100);
    EXPECT_EQ(records.thdArrayEE[255], 409);
    // Teach and tolerance millimetres: p x slope / 16384000.
    records.cal.UMSLOPE_x16384 = 130056;   // 7.938 um per pixel
    // For p = 65535 this is 65535 * 130056 / 16384000, about 520.2 mm.
    EXPECT_NEAR(PixelsToMillimetres(records.cal, 65535), 65535.0 * 130056 / 16384000.0, 1e-12);
}
