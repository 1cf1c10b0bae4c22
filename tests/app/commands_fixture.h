// What the command tests share: one simulator for the whole binary, whose
// stalls last an hour, so a transfer that the closing window fails to stop
// hangs the test instead of passing it slowly; and the window on top of it.
#pragma once

#include <QComboBox>
#include <QLabel>

#include "app/picture_box.h"
#include "app/player_box.h"
#include "sim/catalogue.h"
#include "tests/support/window_fixture.h"

namespace vokari::testing_support {

class CommandsTest : public WindowFixture {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{"--stall-ms", "3600000"}); }
    static void TearDownTestSuite() { sim_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(sim_->running()) << "vokari-sim did not start";
        openWindow(sim_->host());
    }

    SimLauncher& sim() { return *sim_; }
    void query(std::string_view number) { typeAndQuery(number); }

    static sim::Member member(std::string_view number) { return *sim::findMember(number); }

    static inline std::unique_ptr<SimLauncher> sim_;
};

}  // namespace vokari::testing_support
