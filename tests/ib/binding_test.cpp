// The libibmad binding of an in-band device against the scripted libibmad: port open and
// resolution, MAD descriptors, keys installed before SMPs, and MAD statuses translated.
#include <endian.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/ib/GmpMadBuffer.h"
#include "kiv_core/device/ib/LibIBMadWrapper.h"
#include "kiv_core/device/ib/SmpMadBuffer.h"
#include "platform/platform_test.h"
#include "tests/ib/ibmad_double_controls.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/temp_tree.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The same number as the second column of guid2mkey in SetUp. The two must change together, since
// the tests compare the key that InitializeKeys finds with this constant.
constexpr uint64_t kMKey = 0x1122334455667788ull;
// Matches guid2vskey in SetUp. Its eight bytes all differ and count upwards, so a test that looks
// at them one by one also sees their order.
constexpr uint64_t kVSKey = 0x0102030405060708ull;

// A device's binding against the double: port open for the four management classes, three
// retries, 1000 ms, destination resolved; keys from hand-written subnet-manager files.
class IbmadBinding : public ::testing::Test {
 protected:
  // The files are joined by one GUID: guid2lid gives it LID 0x0005, the "5" that Open resolves by
  // default, and the two key files give that GUID its keys. A changed GUID or LID in one file
  // alone would leave the binding without the expected keys. The configuration must be in place
  // before a binding loads its keys; tests that want other settings write kiv.conf again before
  // they call Open.
  void SetUp() override {
    tree_.File("/etc/kiv/kiv.conf", "mkey_enable=yes\nvskey_enable=yes\nsm_config_dir=/sm\n");
    tree_.File("/sm/guid2lid", "0x0002c90300a1b2c5 0x0005 0x0005\n\n");
    tree_.File("/sm/guid2mkey", "0x0002c90300a1b2c5 0x1122334455667788\n\n");
    tree_.File("/sm/guid2vskey", "0x0002c90300a1b2c5 0x0102030405060708\n\n");
  }
  // The logger instance and the platform state are not members of the fixture, so they would
  // outlive it and carry over into the next test if they were not reset here.
  void TearDown() override {
    kiv_core::Logger::DeleteInstance();
    plat_test::ResetAll();
  }

  // Brings a binding to the point where it can send MADs. The keys come after the resolution
  // because they are looked up for the resolved destination. The journal is cleared last, so
  // afterwards it holds only what the test itself causes: one MAD sent gives a journal of size 1.
  // The caller closes the port.
  void Open(LibIBMadWrapper &binding, const char *port_id = "5", int type = 0,
            bool keys = true) {
    int classes[] = {0x01, 0x81, 0x0A, 0x09};
    binding.RPCOpenPort(nullptr, 0, classes, 4);
    binding.RPCSetRetries(3);
    binding.SetMadTimeout(1000);
    binding.IBResolvePortIDStr(port_id, type);
    if (keys) binding.InitializeKeys();
    double_.ClearJournal();
  }

  // A request with every field set, so that a field lost on the way to the library shows up in the
  // journal. The OUI is set for all classes, though only some descriptors carry it; a test that
  // checks the timeout puts its own value in place of the 0.
  static ib_vendor_call_t VendorCall(unsigned management_class) {
    ib_vendor_call_t call{};
    call.method = 1;
    call.mgmt_class = management_class;
    call.attrid = 0x51;
    call.mod = 0xC011;
    call.oui = 0x001405;
    call.timeout = 0;
    return call;
  }

  test_support::TempTree tree_;
  ib_test::IbmadDouble double_;
};

TEST_F(IbmadBinding, OpensThePortAndResolvesTheDestinationThroughTheLibrary) {
  kiv_test::PrintLogEnv env("0");
  LibIBMadWrapper binding;
  const std::string out = kiv_test::CaptureOut([&] {
    int classes[] = {0x01, 0x81, 0x0A, 0x09};
    binding.RPCOpenPort(nullptr, 0, classes, 4);
    binding.RPCSetRetries(3);
    binding.SetMadTimeout(1000);
    binding.IBResolvePortIDStr("5", 0);
    binding.InitializeKeys();
  });
  // Four library calls for five calls on the binding: InitializeKeys takes the keys from the files
  // and leaves no journal entry.
  const std::vector<ibmad_double_call> calls = double_.Journal();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_STREQ(calls[0].function, "mad_rpc_open_port");
  EXPECT_STREQ(calls[0].text, "");
  // The double records the class list as the raw bytes of the int array, so both the length and
  // the order of the classes are compared.
  const int expected_classes[] = {0x01, 0x81, 0x0A, 0x09};
  ASSERT_EQ(calls[0].payload_len, sizeof expected_classes);
  EXPECT_EQ(memcmp(calls[0].payload, expected_classes, sizeof expected_classes), 0);
  EXPECT_STREQ(calls[1].function, "mad_rpc_set_retries");
  EXPECT_EQ(calls[1].value, 3u);
  EXPECT_STREQ(calls[2].function, "mad_rpc_set_timeout");
  EXPECT_EQ(calls[2].value, 1000u);
  EXPECT_STREQ(calls[3].function, "ib_resolve_portid_str_via");
  EXPECT_STREQ(calls[3].text, "5");
  EXPECT_EQ(calls[3].value, 0u);

  EXPECT_EQ(binding.GetPortId().lid, 5);
  EXPECT_EQ(binding.GetMKey(), kMKey);
  EXPECT_EQ(binding.GetVSKey(), kVSKey);
  EXPECT_NE(out.find("| Retries number: 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("| TimeOut: 1000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("LibIBMadWrapper_RPCSetRetries():"), std::string::npos) << out;

  binding.RPCClosePort();
  EXPECT_EQ(double_.OpenPorts(), 0);
}

TEST_F(IbmadBinding, RefusedPortOpenIsAnErrorLineAndBadAlloc) {
  kiv_test::PrintLogEnv env("0");
  // Has to be set before RPCOpenPort, the call that it makes fail.
  double_.FailOpen();
  LibIBMadWrapper binding;
  // The exception is caught inside the lambda, so the capture ends normally and the error line
  // logged before the throw can be checked below.
  const std::string out = kiv_test::CaptureOut([&] {
    int classes[] = {0x01};
    EXPECT_THROW(binding.RPCOpenPort(nullptr, 0, classes, 1), std::bad_alloc);
  });
  EXPECT_NE(out.find("[Error]"), std::string::npos) << out;
  EXPECT_NE(out.find("| mad_rpc_open_port function failed, source port is null.\n"),
            std::string::npos)
      << out;
  // Nothing to close: the port is never handed to the library's close.
  binding.RPCClosePort();
  EXPECT_EQ(double_.Functions(), (std::vector<std::string>{"mad_rpc_open_port"}));
}

TEST_F(IbmadBinding, RefusedResolutionThrows) {
  double_.FailResolve();
  LibIBMadWrapper binding;
  int classes[] = {0x01};
  binding.RPCOpenPort(nullptr, 0, classes, 1);
  try {
    binding.IBResolvePortIDStr("5", 0);
    // Reached only if the resolution returns; the try block stands in place of EXPECT_THROW
    // because the message is checked too.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &error) {
    EXPECT_STREQ(error.what(), "ib_resolve_portid failed.");
  }
  // The port was opened before the resolution failed, so it is still closed here.
  binding.RPCClosePort();
}

// A port is closed once: a second close, or the close of a binding that never opened one,
// does not reach the library (the double aborts on such a close).
TEST_F(IbmadBinding, PortIsClosedOnceOnly) {
  LibIBMadWrapper never_opened;
  never_opened.RPCClosePort();
  LibIBMadWrapper binding;
  Open(binding);
  binding.RPCClosePort();
  binding.RPCClosePort();
  // Three closes were asked for and one reached the library. The open is not in the list because
  // Open clears the journal.
  EXPECT_EQ(double_.Functions(), (std::vector<std::string>{"mad_rpc_close_port"}));
  EXPECT_EQ(double_.OpenPorts(), 0);
}

TEST_F(IbmadBinding, VendorMadDescriptorsByVendorRange) {
  struct Case {
    unsigned management_class;
    int dataoffs;
    int datasz;
    uint32_t oui;
  };
  // Classes 0x0A and 0x09 have their data at byte 24, while 0x30 and 0x4F, the two ends of the
  // other vendor range, have it at byte 40 and carry the OUI. In both layouts the data runs to the
  // end of a 256-byte MAD: 24 + 232 and 40 + 216. For the first two the expected OUI is 0 even
  // though VendorCall sets one.
  const Case cases[] = {{0x0A, 24, 232, 0}, {0x09, 24, 232, 0}, {0x30, 40, 216, 0x001405}, {0x4F, 40, 216, 0x001405}};
  for (const Case &c : cases) {
    double_.ClearJournal();
    LibIBMadWrapper binding;
    Open(binding);
    kiv_core::GmpMadBuffer buffer;
    ib_vendor_call_t call = VendorCall(c.management_class);
    // Differs from the port's 1000 ms, so the 77 in the journal can only have come from the call.
    call.timeout = 77;
    double_.Answer({0, 0, 0, 0, 0, 0, 0, 0, 0xAB});
    // Preset to a value that is not expected back, so the 0 checked below must have been written
    // by the call.
    int status = -1;
    errno = 0;
    EXPECT_NE(binding.IBVendorCallStatusVia(buffer, &call, &status), nullptr);
    EXPECT_EQ(status, 0);
    const std::vector<ibmad_double_call> calls = double_.Journal();
    ASSERT_EQ(calls.size(), 1u);
    const ibmad_double_call &mad = calls[0];
    EXPECT_STREQ(mad.function, "mad_rpc");
    // The class goes to the library with bit 0x100 added, so 0x0A becomes 0x10A.
    EXPECT_EQ(mad.mgmt_class, static_cast<int>(c.management_class) | 0x100);
    EXPECT_EQ(mad.method, 1);
    EXPECT_EQ(mad.attr_id, 0x51u);
    EXPECT_EQ(mad.attr_mod, 0xC011u);
    EXPECT_EQ(mad.timeout, 77);
    EXPECT_EQ(mad.dataoffs, c.dataoffs);
    EXPECT_EQ(mad.datasz, c.datasz);
    EXPECT_EQ(mad.oui, c.oui);
    EXPECT_EQ(mad.has_rmpp_header, 0);
    EXPECT_EQ(mad.qp, 1u);
    // The double resolved a destination without a queue key, so the binding fills in this one, the
    // well-known key of queue pair 1. A key that the destination already has is left alone, as
    // QueueKeyOfTheDestinationIsKeptWhenSet shows.
    EXPECT_EQ(mad.qkey, 0x80010000u);
    // The VS key travels most significant byte first: 0x0102030405060708 is stored as the bytes 1
    // to 8, whatever the byte order of the host.
    EXPECT_EQ(Bytes(mad.key_bytes, mad.key_bytes + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(buffer.GetBuffer()[8], 0xAB);  // the reply came back into the payload
    binding.RPCClosePort();
  }
}

// A register access in class 0x0A uses another layout than a vendor call of the same class: the
// data starts at byte 32 instead of 24 and is 224 bytes long, which again ends at 256. The
// buffer's byte 20 must come out as byte 20 of the payload, so the data is not shifted to make
// room for a header.
TEST_F(IbmadBinding, ClassARegisterMadDescriptor) {
  LibIBMadWrapper binding;
  Open(binding);
  kiv_core::GmpMadBuffer buffer;
  buffer.GetBuffer()[20] = 0x5C;
  int status = -1;
  EXPECT_NE(binding.ClassARegAccess(buffer, 1000, 0xFF52, 0, &status), nullptr);
  EXPECT_EQ(status, 0);
  const std::vector<ibmad_double_call> calls = double_.Journal();
  ASSERT_EQ(calls.size(), 1u);
  const ibmad_double_call &mad = calls[0];
  EXPECT_STREQ(mad.function, "mad_rpc");
  EXPECT_EQ(mad.mgmt_class, 0x10A);
  EXPECT_EQ(mad.method, 2);
  EXPECT_EQ(mad.attr_id, 0xFF52u);
  EXPECT_EQ(mad.attr_mod, 0u);
  EXPECT_EQ(mad.timeout, 1000);
  EXPECT_EQ(mad.dataoffs, 32);
  EXPECT_EQ(mad.datasz, 224);
  EXPECT_EQ(mad.mkey, kVSKey);  // the key field carries the VS key as a number
  EXPECT_EQ(mad.qp, 1u);
  EXPECT_EQ(mad.qkey, 0x80010000u);
  EXPECT_EQ(mad.payload_len, 224u);
  EXPECT_EQ(mad.payload[20], 0x5C);
  binding.RPCClosePort();
}

TEST_F(IbmadBinding, QueueKeyOfTheDestinationIsKeptWhenSet) {
  // Must come before Open, which resolves the destination and so takes over the queue key.
  double_.ResolvedQkey(0x1234);
  LibIBMadWrapper binding;
  Open(binding);
  kiv_core::GmpMadBuffer buffer;
  int status = -1;
  binding.ClassARegAccess(buffer, 0, 0xFF52, 0, &status);
  ASSERT_EQ(double_.Journal().size(), 1u);
  EXPECT_EQ(double_.Journal()[0].qkey, 0x1234u);
  // The access passes a timeout of 0, which leaves the 1000 ms set on the port in force.
  EXPECT_EQ(double_.Journal()[0].timeout_in_force, 1000);
  binding.RPCClosePort();
}

// A null result has two causes that the caller tells apart by status and errno. Without an answer
// the status is 0 and errno is 110, the Linux ETIMEDOUT; with an answer that carries a MAD status,
// that status is handed on and errno is EIO. A status of 0 alone therefore does not mean success.
TEST_F(IbmadBinding, UnansweredAndRefusedMadsReportErrnoAndStatus) {
  LibIBMadWrapper binding;
  Open(binding);
  kiv_core::GmpMadBuffer buffer;
  ib_vendor_call_t call = VendorCall(0x0A);
  int status = -1;

  double_.NoAnswer();
  // Cleared before each call, since a call that works need not reset errno and an old value could
  // pass for the expected one.
  errno = 0;
  EXPECT_EQ(binding.IBVendorCallStatusVia(buffer, &call, &status), nullptr);
  EXPECT_EQ(errno, 110);
  EXPECT_EQ(status, 0);

  // The vendor MAD goes by mad_rpc, which reports the MAD status of an answer that carries
  // one (mad_rpc_rmpp leaves it out).
  double_.AnswerStatus(0x1C);
  status = -1;
  errno = 0;
  EXPECT_EQ(binding.IBVendorCallStatusVia(buffer, &call, &status), nullptr);
  EXPECT_EQ(status, 0x1C);
  EXPECT_EQ(errno, EIO);

  // A register access reports a refused MAD in the same way as a vendor call.
  double_.AnswerStatus(0x0C);
  status = -1;
  errno = 0;
  EXPECT_EQ(binding.ClassARegAccess(buffer, 0, 0xFF52, 0, &status), nullptr);
  EXPECT_EQ(status, 0x0C);
  EXPECT_EQ(errno, EIO);
  binding.RPCClosePort();
}

TEST_F(IbmadBinding, MadsWithStatusNeedALidRoutedDestinationAndAVendorClass) {
  kiv_test::PrintLogEnv env("0");
  // Replaces the configuration from SetUp before Open loads the keys: a directed route resolves to
  // LID 0, which guid2lid does not list.
  tree_.File("/etc/kiv/kiv.conf", "");
  LibIBMadWrapper directed;
  Open(directed, "0,1,5", 1);
  EXPECT_EQ(directed.GetPortId().lid, 0);
  kiv_core::GmpMadBuffer buffer;
  ib_vendor_call_t call = VendorCall(0x0A);
  int status = -1;
  std::string out = kiv_test::CaptureOut([&] {
    EXPECT_EQ(directed.IBVendorCallStatusVia(buffer, &call, &status), nullptr);
  });
  // This status comes from the binding's own check and not from a MAD, as the empty journal below
  // confirms.
  EXPECT_EQ(status, 10);
  EXPECT_NE(out.find("[Warning]"), std::string::npos);
  EXPECT_NE(out.find("| Only lid routed is supported for this MAD\n"), std::string::npos) << out;
  // Reset so that the 10 checked next must come from ClassARegAccess and not from the vendor call
  // before it.
  status = -1;
  EXPECT_EQ(directed.ClassARegAccess(buffer, 0, 0xFF52, 0, &status), nullptr);
  EXPECT_EQ(status, 10);
  EXPECT_TRUE(double_.Journal().empty());  // nothing reached the library
  directed.RPCClosePort();

  LibIBMadWrapper lid_routed;
  Open(lid_routed, "5", 0, false);
  // Class 0x20 lies outside both vendor ranges used in VendorMadDescriptorsByVendorRange. The
  // destination has a LID this time, so it is the class that is refused, with a status of its own,
  // 0x107.
  call = VendorCall(0x20);
  status = -1;
  EXPECT_EQ(lid_routed.IBVendorCallStatusVia(buffer, &call, &status), nullptr);
  EXPECT_EQ(status, 0x107);
  EXPECT_TRUE(double_.Journal().empty());
  lid_routed.RPCClosePort();
}

// Every SMP with status carries the destination's current M_Key, installed right before it;
// the plain query does not install it.
TEST_F(IbmadBinding, MKeyIsInstalledBeforeEverySmpWithStatusOnly) {
  // The second pass turns the M_Key off and expects the same sequence with key 0: the installation
  // is not skipped for a zero key, so a key left in the library from earlier use would be
  // overwritten.
  for (uint64_t key : {kMKey, uint64_t{0}}) {
    if (key == 0) tree_.File("/etc/kiv/kiv.conf", "mkey_enable=no\n");
    double_.ClearJournal();
    LibIBMadWrapper binding;
    Open(binding);
    kiv_core::SmpMadBuffer buffer;
    int status = -1;
    binding.SmpQuery(buffer, 0x12, 0, 0);
    binding.SmpQueryStatusVia(buffer, 0x15, 1, 0, &status);
    binding.SmpSetStatusVia(buffer, 0xFF53, 0, 0, &status);
    // SmpSetVia returns no status to the caller, yet the key is installed before it as well.
    binding.SmpSetVia(buffer, 0x16, 2, 0);
    EXPECT_EQ(double_.Functions(),
              (std::vector<std::string>{"smp_query_via", "smp_mkey_set", "smp_query_status_via",
                                        "smp_mkey_set", "smp_set_status_via", "smp_mkey_set",
                                        "smp_set_via"}));
    const std::vector<ibmad_double_call> calls = double_.Journal();
    EXPECT_EQ(calls[0].mkey, 0u);  // the plain query goes before any key was installed
    // The journal holds the plain query at 0 and then pairs: an installation at 1, 3 and 5, each
    // followed by its SMP at 2, 4 and 6. The key is checked both as installed and as in force when
    // the SMP goes out.
    for (size_t i : {1u, 3u, 5u}) {
      EXPECT_EQ(calls[i].value, key);
      EXPECT_EQ(calls[i + 1].mkey, key);
    }
    EXPECT_EQ(calls[0].mgmt_class, 0x01);
    EXPECT_EQ(calls[0].method, 1);
    EXPECT_EQ(calls[0].attr_id, 0x12u);
    EXPECT_EQ(calls[4].method, 2);
    EXPECT_EQ(calls[4].timeout_in_force, 1000);
    binding.RPCClosePort();
  }
}

// The vendor-specific semaphore SMP: its 64 bytes go out unchanged and the reply comes back
// into the same buffer; a MAD status comes back as the status.
TEST_F(IbmadBinding, SemaphoreSmpCarriesItsDataBothWays) {
  LibIBMadWrapper binding;
  Open(binding);
  Bytes request(64, 0);
  request[5] = 0x01;  // operation: lock
  request[8] = 0x00;  // lock key 0
  Bytes reply(64, 0);
  reply[0] = 0x80;  // flag
  reply[3] = 0x04;  // max semaphore address
  reply[8] = 0xDE;
  reply[11] = 0x42;  // the key of the held lock
  kiv_core::SmpMadBuffer buffer;
  buffer.SetBufferData(request.data(), 64);
  // The reply is scripted before the SMP is sent, because the double answers within the call.
  double_.Answer(reply);
  int status = -1;
  EXPECT_NE(binding.SmpSetStatusVia(buffer, 0xFF53, 0, 0, &status), nullptr);
  EXPECT_EQ(status, 0);
  // The last entry is taken because smp_mkey_set comes before the SMP in the journal.
  const ibmad_double_call mad = double_.Journal().back();
  EXPECT_STREQ(mad.function, "smp_set_status_via");
  EXPECT_EQ(mad.attr_id, 0xFF53u);
  // The journal keeps the payload as it was sent, so the request can still be compared after the
  // reply has overwritten the buffer.
  EXPECT_EQ(Bytes(mad.payload, mad.payload + mad.payload_len), request);
  Bytes back(64);
  buffer.GetBufferData(back.data(), 64);
  EXPECT_EQ(back, reply);

  double_.AnswerStatus(0x0C);
  EXPECT_EQ(binding.SmpQueryStatusVia(buffer, 0xFF53, 0, 0, &status), nullptr);
  EXPECT_EQ(status, 0x0C);
  binding.RPCClosePort();
}

TEST_F(IbmadBinding, MadStatusTranslations) {
  kiv_test::PrintLogEnv env("0");
  LibIBMadWrapper binding;
  struct Case {
    int status;
    int result;
    const char *text;
  };
  // Bits 2 to 4 of the status are a code that is looked at first: 0x1C is code 7, 0x04 is 1 and
  // 0x0C is 3. 0x09 has the busy bit too, but its code 2 wins. Codes 4 and 5 have no translation,
  // so 0x11 and 0x17 fall back to the low bits, where busy (bit 0) goes before redirect (bit 1).
  // With nothing left, as for 0x10, the result is the general error; 0 gives that too, so this
  // translation does not recognise success.
  const Case cases[] = {
      {0x001C, 0x405, "MAD_BAD_DATA"},
      {0x0001, 0x400, "MAD_BAD_BUSY"},
      {0x0011, 0x400, "MAD_BAD_BUSY"},
      {0x0002, 0x401, "ME_MAD_REDIRECT"},
      {0x0010, 0x406, "MAD_GENERAL_ERR"},
      {0x0000, 0x406, "MAD_GENERAL_ERR"},
      {0x0004, 0x402, "MAD_BAD_VER"},
      {0x0009, 0x403, "MAD_METHOD_NOT_SUPP"},
      {0x000C, 0x404, "MAD_METHOD_ATTR_COMB_NOT_SUPP"},
      {0x0017, 0x400, "MAD_BAD_BUSY"},
  };
  for (const Case &c : cases) {
    int result = 0;
    const std::string out =
        kiv_test::CaptureOut([&] { result = binding.TranslateMadStatus(c.status); });
    EXPECT_EQ(result, c.result) << c.status;
    EXPECT_NE(out.find(std::string("[Warning]")), std::string::npos) << c.status;
    EXPECT_NE(out.find(std::string("| Mad Status: ") + c.text + "\n"), std::string::npos)
        << c.status << out;
  }

  // Here the whole number must match, unlike in the table above: 28 has a translation, but its
  // neighbours 27 and 29 give the catch-all 0x10C, although 29 is 28 with the busy bit added. 0
  // stays 0, so this translation can be used on a successful access.
  const int reg_cases[][2] = {{0, 0}, {1, 0x103}, {4, 0x107}, {12, 0x108}, {20, 0x106}, {28, 0x109}, {2, 0x10C}, {27, 0x10C}, {29, 0x10C}, {-1, 0x10C}, {1000, 0x10C}};
  for (const auto &c : reg_cases) {
    EXPECT_EQ(binding.TranslateMadStatusToRegStatus(c[0]), c[1]) << c[0];
  }
}

}  // namespace
