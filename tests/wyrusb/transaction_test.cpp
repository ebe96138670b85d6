// The frame of a WYRUSB transaction: the named semaphore (while USE_SEMAPHORE_WYRUSB is
// set), the claim, all signals blocked around the two bulk transfers, the release. These
// tests share the system's semaphore "wyrusb_semaphore", so they run one at a time and
// remove the name before and after.
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/FactorySemaphoreOS.h"
#include "tests/wyrusb/wyrusb_fixture.h"

namespace {

using sim::WyrusbCall;

constexpr const char *kSemaphoreName = "wyrusb_semaphore";

volatile sig_atomic_t g_delivered = 0;
void CountDelivery(int) { g_delivered = g_delivered + 1; }

// What the process looked like inside one adapter call.
struct Moment {
  WyrusbCall::Kind kind;
  unsigned endpoint;
  int semaphore;     // value of the named semaphore, -1 when it does not exist
  bool all_blocked;  // every blockable signal blocked
  bool operator==(const Moment &) const = default;
};

int SemaphoreValue() {
  sem_t *semaphore = sem_open(kSemaphoreName, 0);
  if (semaphore == SEM_FAILED) return -1;
  int value = -1;
  sem_getvalue(semaphore, &value);
  sem_close(semaphore);
  return value;
}

bool AllBlocked() {
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGUSR1) == 1 && sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1;
}

// Both masks block the same signals.
bool SameMask(const sigset_t &a, const sigset_t &b) {
  for (int signal = 1; signal <= SIGRTMAX; ++signal)
    if (sigismember(&a, signal) != sigismember(&b, signal)) return false;
  return true;
}

sigset_t CurrentMask() {
  sigset_t mask;
  sigemptyset(&mask);
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

class WyrusbSemaphore : public wyrusb_test::WyrusbTest {
 protected:
  void SetUp() override {
    WyrusbTest::SetUp();
    sem_unlink(kSemaphoreName);
    caller_mask_ = CurrentMask();
    struct sigaction action = {};
    action.sa_handler = CountDelivery;
    sigaction(SIGUSR1, &action, &previous_action_);
    g_delivered = 0;
    adapter_->during_call = [this](const WyrusbCall &c) {
      moments_.push_back({c.kind, c.endpoint, SemaphoreValue(), AllBlocked()});
      if (inside) inside(c);
    };
  }
  void TearDown() override {
    sigprocmask(SIG_SETMASK, &caller_mask_, nullptr);
    sigaction(SIGUSR1, &previous_action_, nullptr);
    FactorySemaphoreOS::GetInstance().reset();  // the next test opens its own
    sem_unlink(kSemaphoreName);
    WyrusbTest::TearDown();
  }
  // Moments of one whole transaction with the semaphore held throughout.
  static std::vector<Moment> Transaction(int held) {
    return {{WyrusbCall::Kind::kClaim, 0, held, false},
            {WyrusbCall::Kind::kBulk, 2, held, true},
            {WyrusbCall::Kind::kBulk, 0x84, held, true},
            {WyrusbCall::Kind::kRelease, 0, held, false}};
  }

  std::vector<Moment> moments_;
  std::function<void(const WyrusbCall &)> inside;
  sigset_t caller_mask_;
  struct sigaction previous_action_ = {};
};

TEST_F(WyrusbSemaphore, OrderOfOneTransaction) {
  setenv(wyrusb_test::kSemaphoreSwitch, "", 1);  // empty counts as set
  auto device = Make();
  EXPECT_EQ(SemaphoreValue(), 1);
  // A signal that the caller blocked stays blocked; one raised during a transfer waits for
  // its end.
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigprocmask(SIG_BLOCK, &usr2, nullptr);
  const sigset_t before = CurrentMask();
  std::vector<int> delivered_inside;
  inside = [&](const WyrusbCall &c) {
    if (c.kind != WyrusbCall::Kind::kBulk) return;
    if (c.endpoint == 2) raise(SIGUSR1);
    delivered_inside.push_back(static_cast<int>(g_delivered));
  };

  unsigned data = 0;
  device->SetI2CSlaveAddress(0x50);
  ASSERT_EQ(device->Read(0, 4, &data), 0);
  ASSERT_EQ(device->Write(0, 2, &data), 0);

  std::vector<Moment> expected = Transaction(0);
  const std::vector<Moment> second = Transaction(0);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(moments_, expected);
  // Each transaction's signal arrives after its transfers, before the next transaction.
  EXPECT_EQ(delivered_inside, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(g_delivered, 2);
  EXPECT_EQ(SemaphoreValue(), 1);
  const sigset_t after = CurrentMask();
  EXPECT_EQ(sigismember(&after, SIGUSR2), 1);
  EXPECT_EQ(sigismember(&after, SIGUSR1), 0);
  EXPECT_TRUE(SameMask(before, after));
}

TEST_F(WyrusbSemaphore, WithoutTheSwitchNoSemaphoreExists) {
  auto device = Make();
  unsigned data = 0;
  device->SetI2CSlaveAddress(0x50);
  ASSERT_EQ(device->Read(0, 4, &data), 0);
  EXPECT_EQ(moments_, Transaction(-1));
  EXPECT_EQ(SemaphoreValue(), -1);
}

// Every failure gives the semaphore back and leaves the caller's signal mask as it was.
TEST_F(WyrusbSemaphore, FailuresGiveTheSemaphoreBack) {
  setenv(wyrusb_test::kSemaphoreSwitch, "1", 1);
  auto device = Make();
  device->SetI2CSlaveAddress(0x50);
  struct Case {
    const char *what;
    std::function<void(sim::WyrusbAdapter &)> arm;
    size_t calls;
  };
  const Case cases[] = {
      {"claim refused", [](auto &a) { a.claim_failures = 1; }, 1},
      {"status not 0", [](auto &a) { a.bad_statuses = 1; }, 4},
      {"release refused", [](auto &a) { a.release_failures = 1; }, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arm(*adapter_);
    moments_.clear();
    unsigned data = 0;
    EXPECT_NE(Failure([&] { device->Read(0, 4, &data); }), "");
    EXPECT_EQ(moments_.size(), c.calls);
    for (const Moment &m : moments_) EXPECT_EQ(m.semaphore, 0);
    EXPECT_EQ(SemaphoreValue(), 1);
    EXPECT_TRUE(SameMask(CurrentMask(), caller_mask_));
  }
}

}  // namespace
