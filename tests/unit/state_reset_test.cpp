// Each subsystem's state is put back to its start-up value by its Reset(),
// which start-up and the test fixtures use alike: a field that Reset() forgets
// would carry one test's (or one session's) value into the next.
#include "link/flags.h"
#include "link/linkoptions.h"
#include "link/records.h"
#include "link/session.h"
#include "link/transport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// The object's bytes, with its pointers into itself made relative to it, so
// that two objects in the same state compare equal wherever they stand.
std::vector<unsigned char> Bytes(const LoopFlags &s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(&s);
    return std::vector<unsigned char>(p, p + sizeof s);
}

// Up to the end of the last member: the padding behind it follows the records'
// sizes and holds no state.
std::vector<unsigned char> Bytes(const DeviceRecords &s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(&s);
    constexpr std::size_t end = offsetof(DeviceRecords, datbuf) + sizeof s.datbuf;
    static_assert(end + alignof(DeviceRecords) > sizeof(DeviceRecords), "datbuf is the last member");
    std::vector<unsigned char> v(p, p + end);
    const std::ptrdiff_t rel = reinterpret_cast<const unsigned char *>(s.xARRAY) - p;
    std::memcpy(v.data() + offsetof(DeviceRecords, xARRAY), &rel, sizeof rel);
    return v;
}

template <class T> struct Owned;
template <> struct Owned<LoopFlags> {
    static LoopFlags &state() { return Session().loopFlags; }
};
template <> struct Owned<DeviceRecords> {
    static DeviceRecords &state() { return Session().records; }
};

template <class T> class PlainStateReset : public ::testing::Test {};
using PlainStates = ::testing::Types<LoopFlags, DeviceRecords>;
TYPED_TEST_SUITE(PlainStateReset, PlainStates);

// Every byte of the program's object is overwritten, so any field Reset()
// leaves alone shows up as a difference from a newly made object.
TYPED_TEST(PlainStateReset, EveryFieldBackToItsStartUpValue)
{
    static_assert(std::is_trivially_copyable_v<TypeParam>);
    TypeParam &state = Owned<TypeParam>::state();
    std::memset(static_cast<void *>(&state), 0x5A, sizeof state);
    state.Reset();
    const TypeParam fresh{};
    EXPECT_EQ(Bytes(state), Bytes(fresh));
}

TEST(RecordsReset, VideoAxisPointsIntoTheProgramsOwnTables)
{
    DeviceRecords &records = Session().records;
    records.xARRAY = records.xArray_mm;
    records.Reset();
    EXPECT_EQ(records.xARRAY, records.xArray_pix);
    EXPECT_EQ(records.xArray_pix[1], 4.0);
    EXPECT_EQ(records.thdArray[0], records.ADCMAX * records.pset.Video_Thd_Fix / 100);
    EXPECT_EQ(records.thdArrayEE[VIDEO_POINTS - 1], records.thdArray[0]);
}

// The link's state holds a string, so its fields are set one by one.
TEST(LinkStateReset, EveryFieldBackToItsStartUpValue)
{
    LinkState &linkState = Session().linkState;
    linkState.comtype = COMTYPE_TCP;
    linkState.rs232port = 9;
    linkState.rs232baudrate = 1;
    linkState.rs232con = -7;
    linkState.szIPhostName = "127.0.0.1";
    linkState.tcpport = 6001;
    linkState.tcpcon = 1;
    linkState.g_hconversation = 42;
    linkState.dataSizeRec = 17;
    linkState.Reset();

    const LinkState fresh;
    EXPECT_EQ(linkState.comtype, fresh.comtype);
    EXPECT_EQ(linkState.rs232port, fresh.rs232port);
    EXPECT_EQ(linkState.rs232baudrate, fresh.rs232baudrate);
    EXPECT_EQ(linkState.rs232con, 0);
    EXPECT_EQ(linkState.szIPhostName, "");
    EXPECT_EQ(linkState.tcpport, DEFAULT_TCP_PORT);
    EXPECT_EQ(linkState.tcpcon, 0);
    EXPECT_EQ(linkState.g_hconversation, 0u);
    EXPECT_EQ(linkState.dataSizeRec, 0);
}

} // namespace
