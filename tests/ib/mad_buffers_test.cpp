// The MAD payload buffers byte by byte: keys, the register-access frame, vendor blocks,
// General Info, configuration-space records and SMP data, and their size limits.
#include <endian.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/ib/AccessRegisterMadBuffer.h"
#include "kiv_core/device/ib/ConfigSpaceAccessBuffer.h"
#include "kiv_core/device/ib/GmpMadBuffer.h"
#include "kiv_core/device/ib/SmpMadBuffer.h"
#include "wyrcr/wyrcr_err.h"

namespace {

using kiv_core::AccessRegisterMadBuffer;
using kiv_core::ConfigSpaceAccessBuffer;
using kiv_core::GmpMadBuffer;
using kiv_core::SmpMadBuffer;

using Bytes = std::vector<uint8_t>;

Bytes Slice(uint8_t *payload, size_t from, size_t count) {
  return Bytes(payload + from, payload + from + count);
}

bool AllZero(const uint8_t *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i]) return false;
  }
  return true;
}

// Builds a buffer over memory full of 0xA5, so that a byte the constructor leaves alone
// shows.
template <typename Buffer>
bool ConstructsZeroed(size_t payload_size) {
  alignas(Buffer) unsigned char storage[sizeof(Buffer)];
  memset(storage, 0xA5, sizeof storage);
  Buffer *buffer = new (storage) Buffer();
  const bool zero = AllZero(buffer->GetBuffer(), payload_size);
  buffer->~Buffer();
  return zero;
}

TEST(MadBuffers, EveryNewBufferHasAnAllZeroPayload) {
  EXPECT_TRUE(ConstructsZeroed<GmpMadBuffer>(232));
  EXPECT_TRUE(ConstructsZeroed<SmpMadBuffer>(64));
  EXPECT_TRUE(ConstructsZeroed<AccessRegisterMadBuffer>(1024));
  EXPECT_TRUE(ConstructsZeroed<ConfigSpaceAccessBuffer>(232));
}

TEST(MadBuffers, SetKeyCopiesTheKeyAsItLiesInMemoryToBytesZeroToSeven) {
  const uint64_t key = htobe64(0x0102030405060708ull);
  const Bytes expected = {1, 2, 3, 4, 5, 6, 7, 8};
  GmpMadBuffer gmp;
  SmpMadBuffer smp;
  AccessRegisterMadBuffer reg;
  ConfigSpaceAccessBuffer cr;
  gmp.SetKey(key);
  smp.SetKey(key);
  reg.SetKey(key);
  cr.SetKey(key);
  EXPECT_EQ(Slice(gmp.GetBuffer(), 0, 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0}));
  EXPECT_EQ(Slice(smp.GetBuffer(), 0, 8), expected);
  EXPECT_EQ(Slice(reg.GetBuffer(), 0, 8), expected);
  EXPECT_EQ(Slice(cr.GetBuffer(), 0, 8), expected);
}

// The register-access payload of SMP (class 1) and class 0x0A carries the operation TLV
// (bytes 0 to 15: Type 1 and len 4 in bytes 0 and 1, status in byte 2, the register id in
// bytes 4 and 5, the method in byte 6, the class in byte 7, tid 0 in bytes 8 to 15) and the
// register TLV (bytes 16 to 19: Type 3 in the top five bits of byte 16, len in the low three
// bits and byte 17), then the register unchanged.
TEST(MadBuffers, RegisterAccessPayloadHoldsTheFrameImagesAndTheRegisterUnchanged) {
  struct Case {
    eAccessMethod method;
    uint32_t register_id;
    uint32_t size;
    uint32_t operation_class;
    uint16_t reg_tlv_len;
    Bytes headers;
  };
  const Case cases[] = {
      {REG_ACCESS_METHOD_GET, 0xC011, 128, 1, 33, {0x08, 0x04, 0, 0, 0xC0, 0x11, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x18, 0x21, 0, 0}},
      {REG_ACCESS_METHOD_SET, 0xC012, 44, 0x0A, 12, {0x08, 0x04, 0, 0, 0xC0, 0x12, 0x02, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0x18, 0x0C, 0, 0}},
      // len (4 + 190) / 4, fraction dropped
      {REG_ACCESS_METHOD_GET, 0x9062, 190, 0x0A, 48, {0x08, 0x04, 0, 0, 0x90, 0x62, 0x01, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0x18, 0x30, 0, 0}},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> data((c.size + 3) / 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = 0x11223344u * static_cast<uint32_t>(i + 1);

    AccessRegisterMadBuffer buffer;
    buffer.InitOperationTLV(c.method, c.register_id, c.size, c.operation_class);
    ASSERT_EQ(buffer.Serialize(data.data(), c.size), 0);

    uint8_t *payload = buffer.GetBuffer();
    EXPECT_EQ(Slice(payload, 0, 20), c.headers) << c.register_id;
    EXPECT_EQ(buffer.GetRegTlv().len, c.reg_tlv_len);
    EXPECT_EQ(memcmp(payload + 20, data.data(), c.size), 0);
    EXPECT_TRUE(AllZero(payload + 20 + c.size, 1024 - 20 - c.size));
  }
}

TEST(MadBuffers, DeserializeTakesTheRegisterStatusAndTheRegisterBytes) {
  // The register status has 7 bits: one of 0x40 or more comes back whole.
  for (uint8_t register_status : {0x26, 0x71}) {
    SCOPED_TRACE(register_status);
    // GET of register 0xC011, class 1, register TLV len 3, then the register's 8 bytes.
    const uint8_t reply[28] = {0x08, 0x04, register_status, 0, 0xC0, 0x11, 0x01, 0x01,
                               0, 0, 0, 0, 0, 0, 0, 0,
                               0x18, 0x03, 0, 0, 0xde, 0xad, 0xbe, 0xef,
                               0x01, 0x02, 0x03, 0x04};
    AccessRegisterMadBuffer buffer;
    memcpy(buffer.GetBuffer(), reply, sizeof reply);

    uint32_t data[2] = {};
    int status = -1;
    ASSERT_EQ(buffer.Deserialize(data, sizeof data, status), 0);
    EXPECT_EQ(status, register_status);
    EXPECT_EQ(memcmp(data, reply + 20, sizeof data), 0);
    EXPECT_EQ(buffer.GetOperationTlv().register_id, 0xC011);
    EXPECT_EQ(buffer.GetOperationTlv().status, register_status);
    EXPECT_EQ(buffer.GetRegTlv().len, 3);
  }
}

// 1004 register bytes fill the area behind the two headers; anything larger is refused
// before a byte is written or read.
TEST(MadBuffers, RegisterThatDoesNotFitTheAreaIsRefusedWithoutTouchingIt) {
  std::vector<uint32_t> data(300, 0x5A5A5A5Au);
  AccessRegisterMadBuffer buffer;
  buffer.InitOperationTLV(REG_ACCESS_METHOD_SET, 0xC015, 1004, 1);
  EXPECT_FALSE(buffer.CheckBufferOverflow(1004));
  ASSERT_EQ(buffer.Serialize(data.data(), 1004), 0);
  EXPECT_EQ(buffer.GetBuffer()[1023], 0x5A);

  for (uint32_t size : {1005u, 4096u, 0xFFFFFFFFu}) {
    AccessRegisterMadBuffer fresh;
    fresh.InitOperationTLV(REG_ACCESS_METHOD_SET, 0xC015, size, 1);
    EXPECT_TRUE(fresh.CheckBufferOverflow(size));
    EXPECT_EQ(fresh.Serialize(data.data(), size), ME_BAD_PARAMS) << size;
    EXPECT_TRUE(AllZero(fresh.GetBuffer(), 1024)) << size;

    std::vector<uint32_t> out(2, 0x77777777u);
    int status = -5;
    EXPECT_EQ(buffer.Deserialize(out.data(), size, status), ME_BAD_PARAMS) << size;
    EXPECT_EQ(status, -5);
    EXPECT_EQ(out[0], 0x77777777u);
  }
}

TEST(MadBuffers, RegisterAccessDwordCopiesSwapBetweenHostAndBigEndianFromByteEight) {
  const uint32_t words[3] = {0x0A0B0C0D, 0x01020304, 0xF0E0D0C0};
  AccessRegisterMadBuffer buffer;
  buffer.SetBufferData(words, 2, 1);
  EXPECT_EQ(Slice(buffer.GetBuffer(), 8, 9), (Bytes{1, 2, 3, 4, 0xF0, 0xE0, 0xD0, 0xC0, 0}));
  uint32_t back[3] = {};
  buffer.GetBufferData(back, 2, 1);
  EXPECT_EQ(back[1], 0x01020304u);
  EXPECT_EQ(back[2], 0xF0E0D0C0u);
}

TEST(MadBuffers, VendorBlockIndexWordForBlockOneLiesAtBytesEightToEleven) {
  GmpMadBuffer buffer;
  buffer.SetBufferConfiguration(htobe32(1u << 16));
  EXPECT_EQ(Slice(buffer.GetBuffer(), 8, 4), (Bytes{0x00, 0x01, 0x00, 0x00}));
}

// A register shorter than the block: only its own bytes are read (the source is allocated
// to its exact size, so an over-read shows under the address sanitizer), the rest of the
// block is zero even where an earlier block left data, and the saved copy is the payload.
TEST(MadBuffers, VendorBlockTakesOnlyTheRegistersOwnBytesAndZeroesTheRest) {
  struct Case {
    uint32_t size;
    uint32_t block;
    uint32_t copied;
  };
  const Case cases[] = {{128, 0, 128}, {300, 1, 80}, {440, 1, 220}, {220, 1, 0}};
  for (const Case &c : cases) {
    std::unique_ptr<uint8_t[]> image(new uint8_t[c.size]);
    for (uint32_t i = 0; i < c.size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint32_t> full(GmpMadBuffer::kBlockBytes / 4, 0xFFFFFFFFu);
    uint32_t saved[58];
    memset(saved, 0xEE, sizeof saved);

    GmpMadBuffer buffer;
    buffer.SetBufferData(full.data(), GmpMadBuffer::kBlockBytes, 0, saved);  // a full block first
    buffer.SetBufferData(reinterpret_cast<const uint32_t *>(image.get()), c.size, c.block, saved);

    uint8_t *payload = buffer.GetBuffer();
    const uint32_t first = c.block * GmpMadBuffer::kBlockBytes;
    EXPECT_EQ(memcmp(payload + 12, image.get() + first, c.copied), 0) << c.size;
    EXPECT_TRUE(AllZero(payload + 12 + c.copied, 220 - c.copied)) << c.size;
    EXPECT_EQ(memcmp(saved, payload, 232), 0) << c.size;
  }
}

TEST(MadBuffers, VendorBlockIsWrittenBackAtItsPlaceInTheRegister) {
  std::vector<uint8_t> reply(220);
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i + 3);
  GmpMadBuffer buffer;
  memcpy(buffer.GetBuffer() + 12, reply.data(), reply.size());
  std::vector<uint32_t> image(110, 0);
  buffer.WriteDataBlock(image.data(), 1, 80);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(image.data());
  EXPECT_TRUE(AllZero(bytes, 220));
  EXPECT_EQ(memcmp(bytes + 220, reply.data(), 80), 0);
  EXPECT_TRUE(AllZero(bytes + 300, 140));
}

// General Info: the capability word at bytes 136 to 139 read after the byte-order fix.
TEST(MadBuffers, GeneralInfoCapabilityBitsAfterTheByteOrderFix) {
  struct Case {
    Bytes word;
    bool bit20;
    bool bit25;
  };
  const Case cases[] = {
      {{0x00, 0x10, 0x00, 0x00}, true, false},
      {{0x02, 0x00, 0x00, 0x00}, false, true},
      {{0x00, 0x00, 0x10, 0x00}, false, false},
  };
  for (const Case &c : cases) {
    GmpMadBuffer buffer;
    memcpy(buffer.GetBuffer() + 136, c.word.data(), 4);
    buffer.FixEndianess();
    EXPECT_EQ(buffer.ExtractFromBuffer(34, 20), c.bit20);
    EXPECT_EQ(buffer.ExtractFromBuffer(34, 25), c.bit25);
  }
  GmpMadBuffer buffer;
  memset(buffer.GetBuffer(), 0xFF, 232);
  EXPECT_FALSE(buffer.ExtractFromBuffer(58, 0));  // beyond the payload
  EXPECT_TRUE(buffer.ExtractFromBuffer(57, 31));
}

TEST(MadBuffers, ConfigSpaceRecordsCarryAddressDataAndMaskBigEndian) {
  ConfigSpaceAccessBuffer buffer;
  buffer.SetIterationStep(3);
  buffer.SetRecordAddress(0x1000000, 2);
  buffer.SetRecordDataOffset(4);
  buffer.SetRecordBitMask(0xFFFFFFFF);
  const uint32_t data[2] = {0x11223344, 0xA1B2C3D4};
  buffer.SetBufferData(data, 2);

  EXPECT_EQ(Slice(buffer.GetBuffer(), 0, 32),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0,                          // key
                   0x01, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44,  // record 0
                   0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x04,  // record 1
                   0xA1, 0xB2, 0xC3, 0xD4, 0xFF, 0xFF, 0xFF, 0xFF}));
  uint32_t back[2] = {};
  buffer.GetBufferData(back, 2);
  EXPECT_EQ(back[0], data[0]);
  EXPECT_EQ(back[1], data[1]);
}

TEST(MadBuffers, ConfigSpaceDwordsFillTheVendorPayloadAndNeverPassIt) {
  std::vector<uint32_t> words(60);
  for (size_t i = 0; i < words.size(); ++i) words[i] = 0xC0DE0000u + static_cast<uint32_t>(i);
  for (uint32_t count : {56u, 60u}) {
    ConfigSpaceAccessBuffer buffer;
    buffer.SetBufferData(words.data(), count);
    const uint8_t *payload = buffer.GetBuffer();
    EXPECT_TRUE(AllZero(payload, 8));
    EXPECT_EQ(Slice(buffer.GetBuffer(), 228, 4), (Bytes{0xC0, 0xDE, 0x00, 55}));
    // The fields behind the payload are intact: the dwords still read back from byte 8.
    std::vector<uint32_t> back(60, 0);
    buffer.GetBufferData(back.data(), count);
    EXPECT_EQ(std::vector<uint32_t>(back.begin(), back.begin() + 56),
              std::vector<uint32_t>(words.begin(), words.begin() + 56));
    EXPECT_EQ(back[56], 0u);
  }
}

TEST(MadBuffers, SmpDataIsCopiedUnchangedAndCutToSixtyFourBytes) {
  Bytes source(80);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(0x40 + i);
  SmpMadBuffer buffer;
  buffer.SetBufferData(source.data(), 80);
  EXPECT_EQ(Slice(buffer.GetBuffer(), 0, 64), Bytes(source.begin(), source.begin() + 64));
  Bytes back(80, 0);
  buffer.GetBufferData(back.data(), 80);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 64), Bytes(source.begin(), source.begin() + 64));
  EXPECT_EQ(back[64], 0);
  EXPECT_TRUE(buffer.ExtractFromBuffer(16, 3) == ((source[16] >> 3) & 1));
  EXPECT_FALSE(buffer.ExtractFromBuffer(64, 0));
}

}  // namespace
