// The MAD senders' outcomes for each way libibmad comes back: SMPs, class-0x0A MADs and
// vendor GMPs, and the register status they leave.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/ib/ClassAMad.h"
#include "kiv_core/device/ib/GmpMad.h"
#include "kiv_core/device/ib/GmpMadBuffer.h"
#include "kiv_core/device/ib/SmpMad.h"
#include "kiv_core/device/ib/SmpMadBuffer.h"
#include "kiv_core/device/ib/SmpMadInterface.h"
#include "kiv_core/device/ib/AccessRegisterMadBuffer.h"
#include "tests/ib/mad_fixture.h"

namespace {

using ib_test::MadTest;

// Each value picks the call on the double that Queue makes. The two status forms differ in whether
// reply bytes come along with the MAD status.
enum class Script { kAnswer,
                    kNoAnswer,
                    kStatusNoReply,
                    kStatusWithReply };

struct SenderCase {
  Script script;
  // Read only by the two status scripts. Bits 2 to 4 hold the code, so 0x001C gives 0x1C >> 2 = 7
  // and the result 0x405, while 0x0001 sets only the busy bit and gives 0x400.
  int mad_status;
  // One value serves the SMP Get, the SMP Set and the class-0x0A Set, which must all map an
  // outcome alike.
  uint32_t result;
  bool smp_warning;  // "SMP MAD Failed"
};

// Outcome of one SMP and one class-0x0A MAD for each way the library can come back.
const SenderCase kSenderCases[] = {
    {Script::kAnswer, 0, 0, false},
    {Script::kNoAnswer, 0, 8, true},
    {Script::kStatusNoReply, 0x0008, 0x403, true},    // code 2
    {Script::kStatusWithReply, 0x001C, 0x405, true},  // code 7, though a reply came back
    {Script::kStatusNoReply, 0x0001, 0x400, true},    // busy
    {Script::kStatusWithReply, 0x0010, 0x406, true},  // code 4
};

class MadSenders : public MadTest {
 protected:
  // Scripts the double for the next MAD only; a test that sends several calls this before each
  // one. The result and smp_warning fields are not read here.
  void Queue(const SenderCase &c) {
    switch (c.script) {
      case Script::kAnswer: double_.Answer(); break;
      case Script::kNoAnswer: double_.NoAnswer(); break;
      case Script::kStatusNoReply: double_.AnswerStatus(c.mad_status); break;
      case Script::kStatusWithReply: double_.AnswerWithStatus(c.mad_status); break;
    }
  }
};

TEST_F(MadSenders, SmpAndClassAOutcomes) {
  kiv_test::PrintLogEnv env("0");
  for (const SenderCase &c : kSenderCases) {
    SCOPED_TRACE(c.result);
    kiv_core::SmpMadBuffer smp_buffer;
    SmpMad smp(binding_);
    uint32_t get = 0, set = 0;
    // Only the two SMP sends run inside the capture, so the warning checks say nothing about what
    // the class-0x0A sender prints.
    const std::string out = kiv_test::CaptureOut([&] {
      Queue(c);
      get = smp.Get(smp_buffer, 0, 0xFF50, 7);
      Queue(c);
      set = smp.Set(smp_buffer, 0, 0xFF50, 7);
    });
    EXPECT_EQ(get, c.result);
    EXPECT_EQ(set, c.result);
    EXPECT_EQ(out.find("[Warning]") != std::string::npos, c.smp_warning) << out;
    EXPECT_EQ(out.find("| SMP MAD Failed\n") != std::string::npos, c.smp_warning) << out;

    kiv_core::AccessRegisterMadBuffer register_buffer;
    ClassAMad class_a(binding_);
    Queue(c);
    EXPECT_EQ(class_a.Set(register_buffer, 0, 0xFF52, 0), c.result);
  }
  // The journal is not cleared between cases, so these indexes fall in the first, answered case.
  // The key is set ahead of the SMP query, and the class-0x0A MAD at 4 directly follows the SMP
  // set at 3, with no key setting between them.
  std::vector<std::string> functions = double_.Functions();
  EXPECT_EQ(functions[0], "smp_mkey_set");
  EXPECT_EQ(functions[1], "smp_query_status_via");
  EXPECT_EQ(functions[3], "smp_set_status_via");
  EXPECT_EQ(functions[4], "mad_rpc");
}

TEST_F(MadSenders, ClassAGetSendsTheSameSet) {
  kiv_core::AccessRegisterMadBuffer buffer;
  // A marker byte, looked for in both payloads to show that Get sends the caller's buffer just as
  // Set does.
  buffer.GetBuffer()[0] = 0x08;
  ClassAMad sender(binding_);
  // Nothing is queued, so this relies on the double answering an unscripted MAD with success.
  EXPECT_EQ(sender.Get(buffer, 0, 0xFF52, 3), 0u);
  EXPECT_EQ(sender.Set(buffer, 0, 0xFF52, 3), 0u);
  const std::vector<ibmad_double_call> mads = Mads();
  ASSERT_EQ(mads.size(), 2u);
  for (const ibmad_double_call &mad : mads) {
    EXPECT_STREQ(mad.function, "mad_rpc");
    // The low byte is class 0x0A; bit 8 is set on top of it.
    EXPECT_EQ(mad.mgmt_class, 0x10A);
    EXPECT_EQ(mad.method, 2);
    EXPECT_EQ(mad.attr_id, 0xFF52u);
    EXPECT_EQ(mad.attr_mod, 3u);
    EXPECT_EQ(mad.payload[0], 0x08);
  }
}

// Unlike the class-0x0A sender, this one keeps the two methods apart: Set goes out as method 2 and
// Get as method 1. The unanswered Get returns 8 and is still in the journal.
TEST_F(MadSenders, GmpSetDescriptor) {
  kiv_core::GmpMadBuffer buffer;
  GmpMad sender(binding_);
  EXPECT_EQ(sender.Set(buffer, 10, 0x12, 15), 0u);
  double_.NoAnswer();
  EXPECT_EQ(sender.Get(buffer, 0, 0x17, 0), 8u);
  const std::vector<ibmad_double_call> mads = Mads();
  ASSERT_EQ(mads.size(), 2u);
  EXPECT_STREQ(mads[0].function, "ib_vendor_call_via");
  EXPECT_EQ(mads[0].method, 2);
  EXPECT_EQ(mads[0].mgmt_class, 10);
  EXPECT_EQ(mads[0].oui, 5125u);
  EXPECT_EQ(mads[0].attr_id, 0x12u);
  EXPECT_EQ(mads[0].attr_mod, 15u);
  EXPECT_EQ(mads[0].timeout, 10);
  EXPECT_EQ(mads[1].method, 1);
  EXPECT_EQ(mads[1].attr_id, 0x17u);
}

// A MAD status gives result 0 here, not a 0x4xx code as from the SMP sender, and is reported
// through the register status instead: 28 >> 2 is code 7, which becomes 0x109. A caller has to
// look at both values.
TEST_F(MadSenders, VendorCallWithStatusTouchesTheRegisterStatusOnlyForAMadStatus) {
  double_.RmppSetsStatus();
  GmpMad sender(binding_);
  ib_vendor_call_t call;
  // Filled once and reused for every case below.
  sender.SetVendorCall(REG_ACCESS_METHOD_GET, 0x0A, 0, 0x51, 0xC011, call);
  struct Case {
    Script script;
    int mad_status;
    uint32_t result;
    int register_status;
  };
  const Case cases[] = {
      {Script::kAnswer, 0, 0, 77},
      {Script::kNoAnswer, 0, 8, 77},
      {Script::kStatusWithReply, 4, 0, 0x107},
      {Script::kStatusWithReply, 12, 0, 0x108},
      // libibmad's own form of a MAD status: no reply, the status reported.
      {Script::kStatusNoReply, 28, 0, 0x109},
  };
  for (const Case &c : cases) {
    kiv_core::GmpMadBuffer buffer;
    // 77 is a mark no case produces: finding it afterwards proves the sender left the variable
    // alone, as it must on a plain answer and on no answer. Callers therefore need to initialise
    // it.
    int register_status = 77;
    // Queue looks only at the first two fields; the last two are filler.
    Queue({c.script, c.mad_status, 0, false});
    EXPECT_EQ(sender.SendVendorCallWithStatus(buffer, call, register_status), c.result);
    EXPECT_EQ(register_status, c.register_status) << c.mad_status;
  }
}

// Only method 2 selects the set call; 0, 1 and 3 all go out as queries.
TEST_F(MadSenders, SendSmpChoosesTheMethodAndCopiesBackWhateverTheOutcome) {
  kiv_core::SmpMadInterface smp(binding_);
  enum class Outcome { kAnswered,
                       kNoAnswer,
                       kMadStatus };
  struct Case {
    int method;
    const char *function;
    Outcome outcome;
    uint32_t status;
  };
  // An SMP answered with a MAD status (bits 2 to 4 hold 3) still brings its reply bytes.
  const Case cases[] = {{0, "smp_query_status_via", Outcome::kAnswered, 0},
                        {1, "smp_query_status_via", Outcome::kNoAnswer, 8},
                        {2, "smp_set_status_via", Outcome::kAnswered, 0},
                        {3, "smp_query_status_via", Outcome::kAnswered, 0},
                        {2, "smp_set_status_via", Outcome::kMadStatus, 0x404}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    SCOPED_TRACE(static_cast<int>(c.outcome));
    // Leaves just this case's MAD in the journal, which the size check of 1 and the use of mads[0]
    // depend on.
    double_.ClearJournal();
    uint8_t data[64];
    // Each byte holds its own index, so payload[63] == 63 shows the last of the 64 bytes was sent,
    // and an untouched buffer can be told from one filled with 0xA5.
    for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> reply(64, 0xA5);
    switch (c.outcome) {
      case Outcome::kAnswered:
        double_.Answer(reply);
        break;
      case Outcome::kNoAnswer:
        double_.NoAnswer();
        break;
      case Outcome::kMadStatus:
        double_.AnswerWithStatus(0x000C, reply);
        break;
    }
    const uint32_t status =
        smp.SendSmp(data, 0xFF53, 9, static_cast<eAccessMethod>(c.method));
    EXPECT_EQ(status, c.status);
    const std::vector<ibmad_double_call> mads = Mads();
    ASSERT_EQ(mads.size(), 1u);
    EXPECT_STREQ(mads[0].function, c.function);
    EXPECT_EQ(mads[0].timeout, 0);
    EXPECT_EQ(mads[0].attr_mod, 9u);
    EXPECT_EQ(mads[0].payload[63], 63);
    // A MAD status counts as a reply. Without one, both ends of the buffer keep what was sent, 0
    // and 63.
    const bool replied = c.outcome != Outcome::kNoAnswer;
    EXPECT_EQ(data[0], replied ? 0xA5 : 0x00);
    EXPECT_EQ(data[63], replied ? 0xA5 : 63);
  }
}

}  // namespace
