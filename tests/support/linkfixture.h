// A fixture that puts the panel's link on a fake sensor, over TCP or a pseudo-terminal.
#pragma once

#include "fakesensor.h"
#include "app/windowview.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"
#include "link/flags.h"
#include "link/records.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <gtest/gtest.h>

#include <memory>

enum class TestLink { Tcp, Serial };

inline std::string LinkName(const ::testing::TestParamInfo<TestLink> &info)
{
    return info.param == TestLink::Tcp ? "Tcp" : "Serial";
}

// Puts the link, the loop flags and the records back to their start-up values.
inline void ResetPanelState()
{
    ResetControlStore();
    Session().view = WindowView();
    Session().linkState.Reset();
    Session().loopFlags.Reset();
    Session().records.Reset();
    Session().szStatus.clear();
    SetTimerHook(nullptr);
}

class LinkTest : public ::testing::TestWithParam<TestLink> {
protected:
    // Each test talks to its sensor through a session of its own.
    SensorSession session;
    UseSession useSession{session};

    void SetUp() override
    {
        ResetPanelState();
        sensor = std::make_unique<fake::FakeSensor>();
        if (GetParam() == TestLink::Tcp) {
            ASSERT_TRUE(sensor->listenTcp());
            Session().linkState.comtype = COMTYPE_TCP;
            Session().linkState.szIPhostName = "127.0.0.1";
            Session().linkState.tcpport = sensor->tcpPort();
        } else {
            ASSERT_TRUE(sensor->openPty());
            SetComDevice(7, sensor->ptyPath());
            Session().linkState.comtype = COMTYPE_RS232;
            Session().linkState.rs232port = 7;
        }
        ASSERT_EQ(OpenLink(), 1) << Session().szStatus;
    }
    void TearDown() override
    {
        SetTimerHook(nullptr);
        CloseLink();
        SetComDevice(7, "");
        sensor.reset();
        ProcessSystemEvents();
    }
    // Answers every request with this reply.
    void ReplyAlways(fake::Reply r)
    {
        sensor->setHandler([r](const fake::Request &) { return r; });
    }
    static fake::Reply Bytes(std::vector<uint8_t> b) { return fake::Reply{std::move(b), 0, {}, 0, false}; }

    std::unique_ptr<fake::FakeSensor> sensor;
};
