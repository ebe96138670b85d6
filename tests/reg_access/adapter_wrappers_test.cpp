// The adapter register wrappers: one table over all of them (register id, image size,
// methods) run against the simulated adapter's register store and against the GPU switch
// driver's device object; MFBA's request-sized payload; MGIR's null handle; the
// RESOURCE_DUMP trace; the string-database reader over MTRC_STDB and its single access
// against replies that claim more than was asked; the reply kept after a failed access.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reg_access/reg_access.h"
#include "sim/be_bytes.h"
#include "tests/reg_access/gpu_driver_fixture.h"
#include "tests/reg_access/wrapper_table.h"
#include "tests/tools_layouts/print_capture.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace {

using gpu_driver_test::GpuDriverWrapperTest;
using icmd_test::IcmdRoadTest;
using wrapper_table::Image;
using wrapper_table::kBoth;
using wrapper_table::kGetOnly;
using wrapper_table::kSetOnly;
using wrapper_table::WrapperRow;

// MFBA's payload follows its size member: the whole image here.
void WholeFlashBlock(reg_access_hca_mfba_reg_ext &reg) { reg.size = 256; }

std::vector<WrapperRow> Rows() {
  return {
      WRAPPER_ROW(pcnr, reg_access_hca_pcnr_reg_ext, 0x5050, 12, kBoth),
      WRAPPER_ROW(paos, reg_access_hca_paos_reg_ext, 0x5006, 16, kBoth),
      WRAPPER_ROW(ptys, reg_access_hca_ptys_reg_ext, 0x5004, 64, kBoth),
      WRAPPER_ROW(mcia, reg_access_hca_mcia_ext, 0x9014, 148, kBoth),
      WRAPPER_ROW(pmlp, reg_access_hca_pmlp_reg_ext, 0x5002, 64, kBoth),
      WRAPPER_ROW(mtmp, reg_access_hca_mtmp_ext, 0x900A, 32, kBoth),
      WRAPPER_ROW(mtcap, reg_access_hca_mtcap_ext, 0x9009, 16, kBoth),
      WRAPPER_ROW(mgir, reg_access_hca_mgir_ext, 0x9020, 160, kBoth),
      WRAPPER_ROW(mpcir, reg_access_hca_mpcir_ext, 0x905A, 16, kBoth),
      WRAPPER_ROW(mmdio, reg_access_hca_mmdio_ext, 0x9017, 12, kSetOnly),
      WRAPPER_ROW(mnvgc, reg_access_hca_mnvgc_reg_ext, 0x9034, 16, kGetOnly),
      WRAPPER_ROW(mnvqc, reg_access_hca_mnvqc_reg_ext, 0x9030, 8, kGetOnly),
      WRAPPER_ROW(mnvdi, reg_access_hca_mnvdi_reg_ext, 0x9025, 12, kSetOnly),
      WRAPPER_ROW(mnvia, reg_access_hca_mnvia_reg_ext, 0x9033, 8, kSetOnly),
      WRAPPER_ROW(res_dump, reg_access_hca_resource_dump_ext, 0xC000, 256, kBoth),
      WRAPPER_ROW(mtrc_cap, reg_access_hca_mtrc_cap_reg_ext, 0x9040, 132, kBoth),
      WRAPPER_ROW(mtrc_stdb, reg_access_hca_mtrc_stdb_reg_ext, 0x9042, 720, kBoth),
      WRAPPER_ROW(mfba, reg_access_hca_mfba_reg_ext, 0x9011, 268, kBoth, WholeFlashBlock),
      WRAPPER_ROW(mfbe, reg_access_hca_mfbe_reg_ext, 0x9012, 12, kBoth),
      WRAPPER_ROW(mfpa, reg_access_hca_mfpa_reg_ext, 0x9010, 32, kBoth),
      WRAPPER_ROW(mfpa_new, reg_access_hca_mfpa_reg_ext, 0x9010, 32, kBoth),
      WRAPPER_ROW(mfsv, reg_access_hca_mfsv_reg_ext, 0x9115, 48, kBoth),
      WRAPPER_ROW(mfrl, reg_access_hca_mfrl_reg_ext, 0x9028, 8, kBoth),
      WRAPPER_ROW(mfmc, reg_access_hca_mfmc_reg_ext, 0x9013, 28, kBoth),
  };
}

class AdapterWrappersTest : public wrapper_table::RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    env_.Unset("DUMP_DEBUG");
  }
};

TEST_P(AdapterWrappersTest, WrapperTableThroughTheRegisterStore) { ExpectRowsThroughTheRegisterStore(Rows()); }

ICMD_INSTANTIATE_ROADS(AdapterWrappersTest);

TEST_F(GpuDriverWrapperTest, AdapterWrappersHandOverTheirStructures) {
  for (const WrapperRow &row : Rows()) {
    if (row.reg_id == 0x9011) continue;  // MFBA's length follows its size member: below
    wrapper_table::ExpectHandedToTheDriver(row, handle_, fake());
  }
}

// Requests of one register as the device decoded them, answered by a test's own reply.
class OneRegisterTest : public icmd_test::IcmdTest {
 protected:
  struct Seen {
    uint8_t method;
    std::vector<uint8_t> payload;
  };
  void SetUp() override {
    IcmdTest::SetUp();
    ASSERT_NE(Open(icmd_test::Road::kVsec), nullptr);
    env_.Unset("DUMP_DEBUG");
  }
  // Serves reg_id (at least `size` bytes) with `reply`, which rewrites the payload, and
  // the register status `status`.
  void Serve(uint16_t reg_id, size_t size, std::function<void(std::vector<uint8_t> &)> reply,
             uint8_t status = sim::kRegOk) {
    device().SetRegisterHandler(reg_id, size, [this, reply, status](uint8_t method, std::vector<uint8_t> &payload) {
      seen_.push_back({method, payload});
      reply(payload);
      return status;
    });
  }
  std::vector<uint32_t> RegisterLengths() {
    std::vector<uint32_t> lengths;
    for (const sim::JournalEntry &entry : device().journal().Registers()) lengths.push_back(entry.length);
    return lengths;
  }

  std::vector<Seen> seen_;
};

using MfbaTest = OneRegisterTest;

// A GET carries the 12-byte header out and the whole payload back; a SET the reverse.
TEST_F(MfbaTest, PayloadFollowsTheSizeMember) {
  Serve(0x9011, 12, [](std::vector<uint8_t> &payload) { std::fill(payload.begin(), payload.end(), 0xA5); });
  reg_access_hca_mfba_reg_ext reg{};
  reg.size = 4;
  reg.address = 0x1000;
  reg.data[0] = 0x11223344;
  ASSERT_EQ(reg_access_mfba(handle_, REG_ACCESS_METHOD_GET, &reg), ME_OK);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].payload.size(), 16u);
  EXPECT_EQ(sim::LoadBe32(&seen_[0].payload[8]), 0x1000u);
  EXPECT_NE(sim::LoadBe32(&seen_[0].payload[12]), 0x11223344u);  // the data stayed home
  EXPECT_EQ(reg.data[0], 0xA5A5A5A5u);                           // and came back
  EXPECT_EQ(reg.data[1], 0u);

  reg = {};
  reg.size = 4;
  reg.address = 0x2000;
  reg.data[0] = 0x11223344;
  ASSERT_EQ(reg_access_mfba(handle_, REG_ACCESS_METHOD_SET, &reg), ME_OK);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].payload.size(), 16u);
  EXPECT_EQ(sim::LoadBe32(&seen_[1].payload[12]), 0x11223344u);
  EXPECT_EQ(reg.address, 0xA5A5A5A5u);  // the header came back
  EXPECT_EQ(reg.data[0], 0x11223344u);  // the data did not
  EXPECT_EQ(RegisterLengths(), (std::vector<uint32_t>{16, 16}));
}

TEST_F(MfbaTest, SizeBeyondTheImageIsRefusedBeforeAnyAccess) {
  adapter_->registers().Add(0x9011, 268);
  reg_access_hca_mfba_reg_ext reg{};
  reg.size = 256;
  EXPECT_EQ(reg_access_mfba(handle_, REG_ACCESS_METHOD_SET, &reg), ME_OK);
  EXPECT_EQ(RegisterLengths(), (std::vector<uint32_t>{268}));
  device().journal().Clear();
  for (int method : {REG_ACCESS_METHOD_GET, REG_ACCESS_METHOD_SET}) {
    reg.size = 257;
    EXPECT_EQ(reg_access_mfba(handle_, method, &reg), ME_BAD_PARAMS);
  }
  EXPECT_TRUE(device().journal().Commands().empty());
}

TEST_F(GpuDriverWrapperTest, MfbaHandsOverHeaderAndData) {
  reg_access_hca_mfba_reg_ext reg{};
  reg.size = 8;
  ASSERT_EQ(reg_access_mfba(handle_, REG_ACCESS_METHOD_GET, &reg), ME_OK);
  ASSERT_EQ(fake().calls.size(), 1u);
  EXPECT_EQ(fake().calls[0].length, 20u);
  reg.size = 257;
  EXPECT_EQ(reg_access_mfba(handle_, REG_ACCESS_METHOD_GET, &reg), ME_BAD_PARAMS);
  EXPECT_EQ(fake().calls.size(), 1u);
}

using MgirTest = OneRegisterTest;

TEST_F(MgirTest, NullHandleIsRefusedFirst) {
  adapter_->registers().Add(0x9020, 160);
  reg_access_hca_mgir_ext reg{};
  for (int method : {static_cast<int>(REG_ACCESS_METHOD_GET), 3}) EXPECT_EQ(reg_access_mgir(nullptr, method, &reg), ME_UNSUPPORTED_DEVICE);
  EXPECT_EQ(reg_access_mgir(nullptr, REG_ACCESS_METHOD_GET, nullptr), ME_UNSUPPORTED_DEVICE);
  EXPECT_TRUE(device().journal().Commands().empty());
  // Any other handle reads the whole image.
  EXPECT_EQ(reg_access_mgir(handle_, REG_ACCESS_METHOD_GET, &reg), ME_OK);
  EXPECT_EQ(RegisterLengths(), (std::vector<uint32_t>{160}));
}

using ResourceDumpTraceTest = OneRegisterTest;

std::string DumpText(const reg_access_hca_resource_dump_ext &reg) {
  return CapturePrint([&](FILE *stream) { reg_access_hca_resource_dump_ext_dump(&reg, stream); });
}

TEST_F(ResourceDumpTraceTest, TracesTheRequestBeforeAnything) {
  adapter_->registers().Add(0xC000, 256);
  reg_access_hca_resource_dump_ext reg{};
  reg.segment_type = 0x1234;
  testing::internal::CaptureStdout();
  EXPECT_EQ(reg_access_res_dump(handle_, REG_ACCESS_METHOD_GET, &reg), ME_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  env_.Set("DUMP_DEBUG", "1");
  reg.segment_type = 0x1234;
  const std::string request = DumpText(reg);

  // The request is shown, also when the method is refused; the reply is not.
  testing::internal::CaptureStdout();
  EXPECT_EQ(reg_access_res_dump(handle_, REG_ACCESS_METHOD_GET, &reg), ME_OK);
  EXPECT_EQ(reg.segment_type, 0);
  EXPECT_EQ(reg_access_res_dump(handle_, 3, &reg), ME_REG_ACCESS_BAD_METHOD);
  EXPECT_EQ(reg_access_res_dump(handle_, REG_ACCESS_METHOD_GET, nullptr), ME_BAD_PARAMS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "beofre send\n" + request + "beofre send\n" + DumpText(reg_access_hca_resource_dump_ext{}));
}

// A simulated MTRC_STDB that serves a seeded string database from the start offset asked.
class StringDbReaderTest : public OneRegisterTest {
 protected:
  static constexpr uint16_t kRegMtrcStdb = 0x9042;
  struct Step {
    uint32_t read_size, index, start_offset;
    bool operator==(const Step &o) const {
      return read_size == o.read_size && index == o.index && start_offset == o.start_offset;
    }
  };

  void SetUp() override {
    OneRegisterTest::SetUp();
    database_.resize(2048);
    for (size_t i = 0; i < database_.size(); ++i) database_[i] = static_cast<uint8_t>(i * 7 + i / 251);
    Serve(kRegMtrcStdb, 720, [this](std::vector<uint8_t> &payload) {
      const uint32_t head = sim::LoadBe32(&payload[0]);
      const Step step{head & 0xFFFFFF, head >> 28, sim::LoadBe32(&payload[4])};
      steps_.push_back(step);
      const uint32_t answered = claimed_read_size_ ? claimed_read_size_ : step.read_size;
      sim::StoreBe32(&payload[0], (head & 0xFF000000u) | answered);
      for (uint32_t i = 0; i < answered && 8 + i < payload.size(); ++i)
        payload[8 + i] = step.start_offset + i < database_.size() ? database_[step.start_offset + i] : 0;
    });
  }
  // What the reader leaves for `bytes` of the database: its words as host words.
  std::vector<uint8_t> Expected(size_t bytes) const {
    std::vector<uint8_t> out(bytes);
    for (size_t at = 0; at + 4 <= bytes; at += 4) {
      const uint32_t word = sim::LoadBe32(&database_[at]);
      memcpy(&out[at], &word, 4);
    }
    return out;
  }

  std::vector<uint8_t> database_;
  std::vector<Step> steps_;
  uint32_t claimed_read_size_ = 0;  // nonzero: every reply claims this many bytes
};

TEST_F(StringDbReaderTest, ReadsInStepsOf704) {
  struct Case {
    uint32_t read_size;
    std::vector<Step> steps;
    uint32_t bytes_read;
  } cases[] = {
      {1408, {{704, 3, 0}, {704, 3, 704}}, 1408},
      {768, {{704, 3, 0}, {64, 3, 704}}, 768},
      {740, {{704, 3, 0}}, 704},  // a rest of 36 is not read
      {0, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.read_size);
    steps_.clear();
    std::vector<uint8_t> buffer(2048, 0xEE);
    EXPECT_EQ(reg_access_mtrc_stdb_wrapper(handle_, c.read_size, 3, buffer.data()), ME_OK);
    EXPECT_EQ(steps_, c.steps);
    std::vector<uint8_t> expected = Expected(c.bytes_read);
    expected.resize(buffer.size(), 0xEE);
    EXPECT_EQ(buffer, expected);
  }
}

// A step whose reply claims more than the step asked for ends the reading with 269; what
// the earlier steps read stays, and nothing is written past the step's own data area
// (which the sanitizer build checks, the area being just the step's size).
TEST_F(StringDbReaderTest, AReplyClaimingMoreEndsTheReading) {
  claimed_read_size_ = 704;
  std::vector<uint8_t> buffer(2048, 0xEE);
  EXPECT_EQ(reg_access_mtrc_stdb_wrapper(handle_, 768, 2, buffer.data()), ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(steps_, (std::vector<Step>{{704, 2, 0}, {64, 2, 704}}));
  std::vector<uint8_t> expected = Expected(704);
  expected.resize(buffer.size(), 0xEE);
  EXPECT_EQ(buffer, expected);
}

TEST_F(StringDbReaderTest, AFailingStepEndsTheReading) {
  device().faults().RegisterStatus(kRegMtrcStdb, 0, sim::kRegBadParameter, 2);
  std::vector<uint8_t> buffer(2112, 0xEE);
  EXPECT_EQ(reg_access_mtrc_stdb_wrapper(handle_, 2112, 1, buffer.data()), ME_REG_ACCESS_BAD_PARAM);
  EXPECT_EQ(steps_.size(), 1u);  // the second was refused before the register saw it
  EXPECT_EQ(device().journal().Registers().size(), 2u);
  std::vector<uint8_t> expected = Expected(704);
  expected.resize(buffer.size(), 0xEE);
  EXPECT_EQ(buffer, expected);
}

// The single MTRC_STDB access against the register store: a reply whose read_size claims
// more words than the request asked for (a whole image's worth, and the largest value the
// 24-bit field can hold) fails with 269 and delivers only the words asked for, in memory
// of just that size (the sanitizer build reports any write past it) and in memory with
// guard bytes behind it (which must stay as they were).
class StringDbSingleAccessTest : public IcmdRoadTest {
 protected:
  static constexpr uint16_t kRegMtrcStdb = 0x9042;
  static constexpr uint32_t kAskedWords = 16;
  void SetUp() override {
    IcmdRoadTest::SetUp();
    ASSERT_NE(Open(GetParam()), nullptr);
  }
  // A stored reply claiming `read_size` bytes of string_db_index 5 from offset 0x40, its
  // data words 0xD0000000 + i.
  void SeedReply(uint32_t read_size) {
    std::vector<uint8_t> image(720, 0);
    sim::StoreBe32(&image[0], 0x50000000u | read_size);
    sim::StoreBe32(&image[4], 0x40);
    for (uint32_t i = 0; i < 178; ++i) sim::StoreBe32(&image[8 + 4 * i], 0xD0000000u + i);
    adapter_->registers().Seed(kRegMtrcStdb, image);
  }
  // A GET of kAskedWords words into `words`; returns its code and checks the structure.
  int Get(uint32_t *words) {
    reg_access_hca_mtrc_stdb_reg_ext reg{};
    reg.read_size = kAskedWords * 4;
    reg.string_db_index = 5;
    reg.string_db_data = words;
    const int rc = reg_access_mtrc_stdb(handle_, REG_ACCESS_METHOD_GET, &reg);
    EXPECT_EQ(reg.read_size, kAskedWords * 4);  // never more than the caller's memory holds
    EXPECT_EQ(reg.string_db_data, words);
    EXPECT_EQ(reg.string_db_index, 5);
    EXPECT_EQ(reg.start_offset, 0x40u);
    return rc;
  }
  static void ExpectReplyWords(const uint32_t *words) {
    for (uint32_t i = 0; i < kAskedWords; ++i) EXPECT_EQ(words[i], 0xD0000000u + i) << i;
  }
};

TEST_P(StringDbSingleAccessTest, AReplyClaimingMoreThanAskedFailsWithinTheCallersMemory) {
  for (uint32_t claimed : {704u, 0xFFFFFFu}) {
    SCOPED_TRACE(claimed);
    SeedReply(claimed);
    auto exact = std::make_unique<uint32_t[]>(kAskedWords);
    EXPECT_EQ(Get(exact.get()), ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
    ExpectReplyWords(exact.get());

    struct {
      uint32_t words[kAskedWords];
      uint8_t guard[720];
    } guarded;
    memset(&guarded, 0xC3, sizeof guarded);
    EXPECT_EQ(Get(guarded.words), ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
    ExpectReplyWords(guarded.words);
    EXPECT_EQ(std::vector<uint8_t>(guarded.guard, guarded.guard + sizeof guarded.guard),
              std::vector<uint8_t>(sizeof guarded.guard, 0xC3));
  }
  // A reply of the size asked for, or less, is delivered as before.
  for (uint32_t answered : {kAskedWords * 4, 8u}) {
    SCOPED_TRACE(answered);
    SeedReply(answered);
    std::vector<uint32_t> words(kAskedWords, 0xEEEEEEEE);
    reg_access_hca_mtrc_stdb_reg_ext reg{};
    reg.read_size = kAskedWords * 4;
    reg.string_db_data = words.data();
    EXPECT_EQ(reg_access_mtrc_stdb(handle_, REG_ACCESS_METHOD_GET, &reg), ME_OK);
    EXPECT_EQ(reg.read_size, answered);
    for (uint32_t i = 0; i < kAskedWords; ++i)
      EXPECT_EQ(words[i], i < answered / 4 ? 0xD0000000u + i : 0xEEEEEEEEu) << i;
  }
  ExpectSemaphoresFree();
}

ICMD_INSTANTIATE_ROADS(StringDbSingleAccessTest);

// A failed access still leaves the reply in the structure: the image as the access left
// it is unpacked whatever the code, so the request's own values do not survive.
class FailedAccessTest : public OneRegisterTest {
 protected:
  template <typename T, int (*Wrapper)(mfile *, int, T *), void (*Pack)(const T *, uint8_t *),
            void (*Unpack)(T *, const uint8_t *), uint32_t (*Size)()>
  void ExpectReplyKept(const char *name, uint16_t reg_id, void (*prepare)(T &) = nullptr) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> reply = wrapper_table::Pattern(Size());
    T expected{};
    Unpack(&expected, reply.data());
    T reg{};
    memset(&reg, 0x11, sizeof reg);
    if (prepare) prepare(reg);
    Serve(
        reg_id, Size(),
        [reply](std::vector<uint8_t> &payload) {
          std::copy_n(reply.begin(), std::min(reply.size(), payload.size()), payload.begin());
        },
        sim::kRegBadParameter);
    EXPECT_EQ(Wrapper(handle_, REG_ACCESS_METHOD_GET, &reg), ME_REG_ACCESS_BAD_PARAM);
    EXPECT_EQ((Image<T, Pack, Size>(reg)), (Image<T, Pack, Size>(expected)));
  }
};

#define EXPECT_REPLY_KEPT(reg, layout, id, ...) \
  ExpectReplyKept<layout, reg_access_##reg, layout##_pack, layout##_unpack, layout##_size>(#reg, id, ##__VA_ARGS__)

TEST_F(FailedAccessTest, TheReplyOverwritesTheStructure) {
  EXPECT_REPLY_KEPT(mtcap, reg_access_hca_mtcap_ext, 0x9009);
  EXPECT_REPLY_KEPT(nic_cap_ext, reg_access_hca_nic_cap_ext_reg_ext, 0xC011);
  EXPECT_REPLY_KEPT(mgir, reg_access_hca_mgir_ext, 0x9020);
  EXPECT_REPLY_KEPT(mfba, reg_access_hca_mfba_reg_ext, 0x9011, WholeFlashBlock);
  EXPECT_REPLY_KEPT(mcqi, reg_access_hca_mcqi_reg_ext, 0x9061);
}

}  // namespace
