// Handles on the USB-to-I2C adapters ("wyrusb-" and "ndc-" names): the open with its
// secondary-address probe, words, blocks with the once-asked block-access answer, the PXUC
// window of the Vantor chip, I2C blocks, the bus scan and the adapter settings; and a
// driver node named like an adapter, which has no adapter object behind it.
#include <errno.h>
#include <string.h>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "tests/wyrcr/fake_register_device.h"
#include "tests/wyrcr/i2c_road_fixture.h"
#include "tests/wyrcr/plugin_fixture.h"

namespace usb_adapter_test {

using handle_test::Closer;
using testing::ElementsAre;
using usb_test::CallsOf;
using usb_test::kCr;
using usb_test::Script;
using usb_test::UsbCall;

// A device object of another kind, registered for an adapter name.
class NotAnAdapter : public reg_path_test::FakeRegisterDevice {
 public:
  // The live count lets a test see that the object made for a failed open was destroyed again.
  NotAnAdapter(std::string &name, eCommunicationType type) : FakeRegisterDevice(name, type) { ++alive; }
  ~NotAnAdapter() override { --alive; }
  // Has the signature that the device factory registers. The object comes from plain new and
  // whoever asked for it must delete it, or the count stays above zero.
  static kiv_core::Device *Create(std::string &name, eCommunicationType type) { return new NotAnAdapter(name, type); }
  static inline int alive = 0;
};

// The tests compare three records: the calls made on the adapter object, the bytes and events on
// the bus, and the word accesses of the device model.
class UsbAdapterTest : public usb_test::I2cRoadTest {
 protected:
  mfile *OpenAdapter(const char *name = "wyrusb-0") {
    mfile *h = mopen(name);
    EXPECT_NE(h, nullptr) << name << ": " << strerror(errno);
    // Removes what the open's probe left in the records. A test that looks at the probe itself
    // calls mopen directly.
    ClearRecords();
    return h;
  }
  // The lengths of the adapter's Read or Write calls, in order.
  static std::vector<unsigned> Lengths(const char *op) {
    std::vector<unsigned> lengths;
    // For Read and Write calls the second value is the length. The calls that set an address or a
    // width carry their value in the first.
    for (const UsbCall &c : CallsOf(op)) lengths.push_back(c.second);
    return lengths;
  }
  // Reads of the block-access probe word pair (the word at 0xF0010).
  size_t ProbeReads() { return model().journal().CountWords(sim::JournalEntry::Kind::kRead, kCr, 0xF0010); }
};

TEST_F(UsbAdapterTest, AdapterNamesOpenWithTheirObject) {
  struct Case {
    const char *name;
    uint32_t access_type;
    uint32_t i2c_gw_addr;
  };
  const Case cases[] = {{"wyrusb-0", ACCESS_TYPE_USB_ADAPTER, 10}, {"ndc-0", ACCESS_TYPE_NDC, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mfile *h = mopen(c.name);
    ASSERT_NE(h, nullptr) << strerror(errno);
    EXPECT_EQ(h->access_type, c.access_type);
    EXPECT_EQ(h->dev_flags, static_cast<uint32_t>(MDEVS_I2C_MASTER));
    EXPECT_EQ(h->i2c_gw_addr, c.i2c_gw_addr);
    EXPECT_EQ(h->i2c_secondary, 0x48);
    EXPECT_EQ(h->hw_dev_id, HW_ID_KESTREL);  // the probe read the id over the bus
    // The object lives exactly as long as the handle: one after the open, none after mclose.
    EXPECT_EQ(Script().alive, 1);
    EXPECT_EQ(mclose(h), 0);
    EXPECT_EQ(Script().alive, 0);
  }
}

TEST_F(UsbAdapterTest, FailingOpenLeavesNoObjectAndNoDescriptor) {
  int before = handle_test::OpenDescriptors();
  bus().Detach(0x48);  // nothing answers the probe
  for (const char *name : {"wyrusb-0", "ndc-0"}) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(mopen(name), nullptr);
    // On this road a missing target gives EIO, whereas the i2c-dev road gives ENXIO for the same
    // cause.
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(Script().alive, 0);
  }
  // An object of another kind is no adapter: the probe's read gets nothing from it.
  Model(HW_ID_KESTREL);
  // The model answers at 0x48 again by now, so a failure can come from the kind of object alone.
  // TearDown puts the former creator back.
  DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_WYRUSB, NotAnAdapter::Create);
  ClearRecords();
  errno = 0;
  EXPECT_EQ(mopen("wyrusb-0"), nullptr);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(NotAnAdapter::alive, 0);
  // The open gave up before any transfer, although a working device was there to answer.
  EXPECT_TRUE(bus().Events().empty());
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
}

TEST_F(UsbAdapterTest, SecondaryAddressProbe) {
  constexpr uint32_t kOtherId = HW_ID_OSPREY3;  // secure-debug too, but not the first id
  struct Case {
    const char *what;
    uint16_t id_at_48;
    std::vector<uint32_t> ids_at_47;  // empty: nothing at 0x47
    bool opens;
    uint8_t secondary;
    size_t sleeps;
  };
  // One wrong id at 0x47, used by the last case, which expects 100 sleeps before the open gives
  // up.
  const std::vector<uint32_t> mismatching(1, kOtherId);
  const Case cases[] = {
      {"supported id", HW_ID_KESTREL, {}, true, 0x48, 0},
      {"unsupported id, secure-debug id at 0x47", HW_ID_SIMULATED_ADAPTER, {HW_ID_HALCYON4}, true, 0x47, 0},
      {"unsupported id, another id at 0x47", HW_ID_SIMULATED_ADAPTER, {HW_ID_KESTREL}, false, 0, 0},
      {"unsupported id, nothing at 0x47", HW_ID_SIMULATED_ADAPTER, {}, false, 0, 0},
      {"secure id, 0x47 matches at once", HW_ID_HALCYON4, {HW_ID_HALCYON4}, true, 0x47, 0},
      {"secure id, 0x47 matches on the third read", HW_ID_HALCYON4, {kOtherId, kOtherId, HW_ID_HALCYON4}, true, 0x47, 2},
      {"secure id, 0x47 never matches", HW_ID_HALCYON4, mismatching, false, 0, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Model(c.id_at_48);
    // The bus outlives the single case, so a target from the case before has to be taken off
    // explicitly.
    if (c.ids_at_47.empty())
      bus().Detach(0x47);
    else
      bus().Attach(0x47, std::make_shared<sim::I2cIdTarget>(c.ids_at_47));
    plat_test::RecordSleeps(true);
    plat_test::ClearSleeps();
    errno = 0;
    mfile *h = mopen("ndc-0");
    EXPECT_EQ(h != nullptr, c.opens) << strerror(errno);
    if (h) {
      EXPECT_EQ(h->i2c_secondary, c.secondary);
      // The adapter object was told the address it now talks to.
      EXPECT_EQ(CallsOf("SetI2CSlaveAddress").back().first, c.secondary);
      mclose(h);
    }
    // Compares the number and the length of the sleeps at once. A match on the third read means
    // two waits of 10000, one after each mismatch; an id at 0x48 that is not supported brings no
    // wait at all.
    EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>(c.sleeps, 10000));
    EXPECT_EQ(Script().alive, 0);
    // The check above takes the last address call in the journal, so the calls of one case must
    // not be left for the next.
    Script().journal.clear();
  }
}

TEST_F(UsbAdapterTest, ChipNameReadsNoId) {
  plugin_test::PluginEnvironment env;
  plugin_test::Install(tree_, plugin_test::kCordletPath, BRENMOOR_STANDIN_CORDLET);
  // The chip open prints its failure on standard output. The text is caught here and added to the
  // message if the open fails.
  testing::internal::CaptureStdout();
  mfile *h = mopen_adv("wyrusb-0_vw1_2", ACCESS_TYPE_CABLE_CHIP);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(h, nullptr) << strerror(errno) << out;
  Closer closer{h};
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_CABLE_CHIP));  // the chip's plug-in took over
  // The adapter object stays alive beneath the chip handle even though the access type is now that
  // of the chip.
  EXPECT_EQ(Script().alive, 1);
  // The model at 0x48 would have answered a probe, so an empty event list shows that none was
  // sent.
  EXPECT_TRUE(bus().Events().empty());
  EXPECT_TRUE(CallsOf("Read").empty());
}

TEST_F(UsbAdapterTest, WordsCarryTheAddressBytesOfTheHandlesForm) {
  mfile *h = OpenAdapter();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  uint32_t id = 0;
  ASSERT_EQ(mread4(h, 0xF0014, &id), 4);
  EXPECT_EQ(id & 0xFFFF, HW_ID_KESTREL);
  // Offset bytes 00 0F 00 14 in bus order are the value 0x14000F00 sent low byte first.
  EXPECT_EQ(Script().journal, (std::vector<UsbCall>{{"SetI2CSlaveAddress", 0x48}, {"SetI2CAddressWidth", 4}, {"Read", 0x14000F00, 4}}));
  EXPECT_EQ(bus().WrittenBytes(), (std::vector<uint8_t>{0x00, 0x0F, 0x00, 0x14}));

  struct Case {
    uint32_t addr_type;
    unsigned width;
    std::vector<uint8_t> bytes;
  };
  // Offset 0xF0014 is cut to the width of the form: two bytes give 00 14 and one byte gives 14.
  // Form 3 still sends four bytes, all zero, where the i2c-dev road sends none.
  const Case cases[] = {{0, 2, {0x00, 0x14}}, {2, 1, {0x14}}, {3, 4, {0, 0, 0, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.addr_type);
    h->i2c_addr_type = c.addr_type;
    ClearRecords();
    // The returned length is checked but not the value, since a shortened offset addresses another
    // word than the id.
    EXPECT_EQ(mread4(h, 0xF0014, &id), 4);
    EXPECT_EQ(CallsOf("SetI2CAddressWidth").at(0).first, c.width);
    EXPECT_EQ(bus().WrittenBytes(), c.bytes);
  }

  // Form 1 is the one with four address bytes, needed for the full offset of the write below.
  h->i2c_addr_type = 1;
  ClearRecords();
  EXPECT_EQ(mwrite4(h, 0xE0000, 0x11223344), 4);
  EXPECT_EQ(bus().WrittenBytes(), (std::vector<uint8_t>{0x00, 0x0E, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(model().Peek(kCr, 0xE0000), 0x11223344u);
  EXPECT_TRUE(CallsOf("SetI2CSlaveAddress").empty());  // a word write keeps the adapter's address

  // A failed transfer is EIO.
  bus().Detach(0x48);
  errno = 0;
  // The word functions report -1 for a failed transfer, unlike the block functions, which report
  // the bytes moved.
  EXPECT_EQ(mread4(h, 0xE0000, &id), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(mwrite4(h, 0xE0000, 1), -1);
  EXPECT_EQ(errno, EIO);
}

TEST_F(UsbAdapterTest, BlocksMoveInAdapterChunksAndKeepTheCallersBuffer) {
  mfile *h = OpenAdapter();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  // 75 words are 300 bytes, so neither the 128-byte read chunk nor the 64-byte write chunk divides
  // them evenly and both directions end with a chunk of 44.
  ExpectBlockReadOfSeededWords(h, 75);
  // The answer's probe (8 bytes), then the block.
  EXPECT_THAT(Lengths("Read"), ElementsAre(8, 128, 128, 44));
  // Besides separating the write lengths from the reads, this resets the model's journal, so the
  // probe count below covers the block write alone.
  ClearRecords();
  ExpectBlockWriteKeepingTheBuffer(h, 75);
  EXPECT_THAT(Lengths("Write"), ElementsAre(64, 64, 64, 64, 44));
  EXPECT_EQ(ProbeReads(), 0u);  // asked once per process

  // A block that fails part-way reports the chunks moved before it.
  ClearRecords();
  Script().throws = {"Read"};
  uint32_t buffer[75] = {};
  // The first chunk already throws, so the count is 0. The exception must not leave the library;
  // the caller sees the short count and EIO.
  EXPECT_EQ(mread4_block(h, 0x1000, buffer, 300), 0);
  EXPECT_EQ(errno, EIO);
}

TEST_F(UsbAdapterTest, BlockAccessAnswer) {
  struct Case {
    const char *what;
    bool vantor;
    bool second_word_all_ones;
    size_t probe_reads;
    unsigned chunk;
  };
  const Case cases[] = {
      {"block transfers work", false, false, 1, 128},
      {"second word all ones", false, true, 1, 4},
      {"Vantor chip", true, false, 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The block-access answer is remembered for the whole process. Without this reset the later
    // cases would get the answer of the first and probe nothing.
    plat_test::ResetCaches();  // a new process
    Model(HW_ID_KESTREL);
    mfile *h = OpenAdapter();
    ASSERT_NE(h, nullptr);
    Closer closer{h};
    // Set on the handle after the open, since the model still reports the other id. For this chip
    // no question is asked and words move one at a time.
    if (c.vantor) h->hw_dev_id = HW_ID_VANTOR_CHIP;
    // This has to follow the open: 0xF0014 is also the word from which the open reads the device
    // id, and all ones there would spoil that probe.
    if (c.second_word_all_ones) model().Poke(kCr, 0xF0014, 0xFFFFFFFF);
    uint32_t buffer[64] = {};
    // The second round shows that the answer is kept: two block reads still cost at most one
    // probe.
    for (int round = 0; round < 2; ++round) EXPECT_EQ(mread4_block(h, 0x1000, buffer, 256), 256);
    EXPECT_EQ(ProbeReads(), c.probe_reads);
    EXPECT_EQ(CallsOf("Read").back().second, c.chunk);
    ClearRecords();
    EXPECT_EQ(mwrite4_block(h, 0x1000, buffer, 8), 8);
    // 8 bytes go out as one write of 8 when block transfers work and as two writes of 4 when they
    // do not.
    EXPECT_EQ(Lengths("Write"), std::vector<unsigned>(8 / (c.chunk == 4 ? 4 : 8), c.chunk == 4 ? 4 : 8));
  }
}

TEST_F(UsbAdapterTest, PxucWindowOfTheVantorChip) {
  mfile *h = OpenAdapter();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  using Word = usb_test::I2cRoadTest::Word;
  // Opening and closing write the same two addresses in the same order with different values. The
  // second values are easy to confuse: 0x3FFFFFF to open and 0x3FFFFF to close.
  const std::vector<Word> open = {{true, 0x3098410, 0}, {true, 0x3098414, 0x3FFFFFF}};
  const std::vector<Word> close = {{true, 0x3098410, 0xC00000}, {true, 0x3098414, 0x3FFFFF}};
  struct Case {
    uint16_t id;
    uint32_t offset;
    bool bracketed;
  };
  // The window runs from 0x1800000 to the word at 0x2FFFFFC. The next two offsets are the words
  // just outside either end, and the last case has an offset inside but another chip.
  const Case cases[] = {{HW_ID_VANTOR_CHIP, 0x1800000, true},
                        {HW_ID_VANTOR_CHIP, 0x2FFFFFC, true},
                        {HW_ID_VANTOR_CHIP, 0x17FFFFC, false},
                        {HW_ID_VANTOR_CHIP, 0x3000000, false},
                        {HW_ID_KESTREL, 0x1800000, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    // The id in the handle decides about the bracket. The model behind it stays the same for all
    // cases.
    h->hw_dev_id = c.id;
    for (bool write : {false, true}) {
      ClearRecords();
      // The expected read value is fetched anew on each pass, because writes of earlier cases
      // remain: the first case leaves 5 at 0x1800000 and the last case reads it.
      uint32_t value = 0, held = model().Peek(kCr, c.offset);
      EXPECT_EQ(write ? mwrite4(h, c.offset, 5) : mread4(h, c.offset, &value), 4);
      std::vector<Word> expected;
      if (c.bracketed) expected = open;
      expected.push_back({write, c.offset, write ? 5u : held});
      if (c.bracketed) expected.insert(expected.end(), close.begin(), close.end());
      EXPECT_EQ(Words(), expected);
    }
  }
  // I2C blocks are bracketed the same way.
  h->hw_dev_id = HW_ID_VANTOR_CHIP;
  ClearRecords();
  uint8_t bytes[8] = {};
  EXPECT_EQ(mread_i2cblock(h, 0x48, 4, 0x1800000, bytes, 8), 8);
  auto words = Words();
  // Two writes before, two words for the 8 bytes and two writes after.
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words.front(), open.front());
  EXPECT_EQ(words.back(), close.back());
}

TEST_F(UsbAdapterTest, I2cBlocks) {
  auto eeprom = std::make_shared<sim::I2cEeprom>();
  bus().Attach(0x50, eeprom);
  mfile *h = OpenAdapter();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  uint8_t data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(0x80 + i);
  EXPECT_EQ(mwrite_i2cblock(h, 0x50, 1, 0x40, data, 64), 64);
  EXPECT_EQ(eeprom->bytes()[0x40], 0x80);
  // The block starts at 0x40, so its byte 63 lies at 0x7F and holds 0x80 + 63 = 0xBF.
  EXPECT_EQ(eeprom->bytes()[0x7F], 0xBF);
  uint8_t back[64] = {};
  EXPECT_EQ(mread_i2cblock(h, 0x50, 1, 0x40, back, 64), 64);
  EXPECT_EQ(memcmp(back, data, 64), 0);
  // The target comes from the argument of the call, not from the handle, whose own secondary
  // address is 0x48.
  EXPECT_EQ(CallsOf("SetI2CSlaveAddress").back().first, 0x50u);

  // Too long or a width outside 0, 1, 2, 4: refused before anything reaches the bus.
  ClearRecords();
  uint8_t big[65] = {};
  // Each pair breaks one rule alone: 65 is one byte over the limit with a good width, and 4 is a
  // good length with a width of 3. The buffer has 65 bytes, so it covers both lengths.
  for (auto [length, width] : {std::pair{65, 1}, std::pair{4, 3}}) {
    errno = 0;
    EXPECT_EQ(mread_i2cblock(h, 0x50, width, 0, big, length), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mwrite_i2cblock(h, 0x50, width, 0, big, length), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_TRUE(bus().Events().empty());
  EXPECT_TRUE(Script().journal.empty());

  // No target: EIO.
  errno = 0;
  EXPECT_EQ(mread_i2cblock(h, 0x51, 1, 0, back, 4), -1);
  EXPECT_EQ(errno, EIO);
}

TEST_F(UsbAdapterTest, ScanAndSettings) {
  bus().Attach(0x50, std::make_shared<sim::I2cEeprom>());
  mfile *h = OpenAdapter();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  ExpectScanFinds(h, {0x48, 0x50});

  EXPECT_EQ(set_i2c_freq(h, 2), 0);
  EXPECT_EQ(Script().frequency, 2u);
  Script().frequency = 0x1C2;  // an int whose low byte is the code
  uint8_t code = 0;
  EXPECT_EQ(get_i2c_freq(h, &code), 0);
  // The adapter's int 0x1C2 does not fit the caller's byte, which receives the low part 0xC2.
  EXPECT_EQ(code, 0xC2);
  uint32_t major = 0, minor = 0, serial = 0;
  EXPECT_EQ(get_wyrusb_version(h, &major, &minor), 0);
  EXPECT_EQ(major, 3u);
  EXPECT_EQ(minor, 7u);
  EXPECT_EQ(get_wyrusb_serial_number(h, &serial), 0);
  EXPECT_EQ(serial, 0xA1B2C3D4u);

  // From here on each of these adapter calls throws. The library must turn that into -1 and let no
  // exception through.
  Script().throws = {"ScanI2CSecondary", "SetI2CFrequency", "GetI2CFrequency", "GetFWVersion", "GetSerialNumber"};
  uint8_t map[128];
  errno = 0;
  EXPECT_EQ(mi2c_detect(h, map), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(set_i2c_freq(h, 1), -1);
  EXPECT_EQ(errno, EIO);
  // The marker 9 must survive, as a failed query may not write to the caller's byte.
  code = 9;
  EXPECT_EQ(get_i2c_freq(h, &code), -1);
  EXPECT_EQ(code, 9);
  EXPECT_EQ(get_wyrusb_version(h, &major, &minor), -1);
  EXPECT_EQ(get_wyrusb_serial_number(h, &serial), -1);
}

// A driver node whose name says "wyrusb" is an adapter handle without an adapter object:
// everything fails with EIO instead of reaching for an object that is not there.
TEST_F(UsbAdapterTest, AdapterNodeWithoutObjectFailsWithEio) {
  plat_test::AddHook("/dev/zun/wyrusb0", std::make_shared<plat_test::DeviceHook>());  // a silent node
  errno = 0;
  EXPECT_EQ(mopen("/dev/zun/wyrusb0"), nullptr);  // its probe reads nothing
  EXPECT_EQ(errno, EIO);
  // With the address forced the open no longer depends on an answer to the probe, so the silent
  // node that was refused above now gives a handle.
  set_force_i2c_address(0x48);
  mfile *h = mopen("/dev/zun/wyrusb0");
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  ASSERT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_USB_ADAPTER));
  // This null pointer is the condition under test: the access type says adapter, yet there is no
  // object to call.
  ASSERT_EQ(h->device, nullptr);
  uint32_t value = 0, block[8] = {}, serial = 0;
  uint8_t bytes[4] = {}, map[128], code = 0;
  struct Step {
    const char *what;
    std::function<int()> run;
  };
  // The steps capture the handle and the buffers by reference, and all of them answer a failure
  // with -1. The block functions do not, so they are called after the loop.
  const Step steps[] = {
      {"mread4", [&] { return mread4(h, 0, &value); }},
      {"mwrite4", [&] { return mwrite4(h, 0, 1); }},
      {"mread_i2cblock", [&] { return mread_i2cblock(h, 0x48, 4, 0, bytes, 4); }},
      {"mwrite_i2cblock", [&] { return mwrite_i2cblock(h, 0x48, 4, 0, bytes, 4); }},
      {"mi2c_detect", [&] { return mi2c_detect(h, map); }},
      {"set_i2c_freq", [&] { return set_i2c_freq(h, 1); }},
      {"get_i2c_freq", [&] { return get_i2c_freq(h, &code); }},
      {"get_wyrusb_version", [&] { return get_wyrusb_version(h, &value, &value); }},
      {"get_wyrusb_serial_number", [&] { return get_wyrusb_serial_number(h, &serial); }},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    errno = 0;
    EXPECT_EQ(s.run(), -1);
    EXPECT_EQ(errno, EIO);
  }
  errno = 0;
  // Block functions return the number of bytes moved, which is 0 here. The caller learns of the
  // failure from the short count and errno.
  EXPECT_EQ(mread4_block(h, 0, block, 32), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(mwrite4_block(h, 0, block, 32), 0);
  EXPECT_EQ(errno, EIO);
  // The device model is still attached to the bus, so the empty list shows that no call found
  // another way to it.
  EXPECT_TRUE(bus().Events().empty());
}

}  // namespace usb_adapter_test
