// Golden images of the access-register frame and its two headers.

#include "packets/access_reg_frame.h"
#include "packets/packets_layout.h"
#include "packets/m_err_codes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The frame carries this identifier high byte first, as 0xC0 0x11 at offsets 4 and 5, so its two
// unlike bytes would expose a swapped order.
constexpr uint16_t kCapabilityRegister = 0xC011;
constexpr uint8_t kGet = 1;
constexpr uint8_t kSet = 2;

// Copies a raw range into a vector, so that expectations compare by value and a mismatch prints
// the bytes. The caller must keep size within the buffer.
std::vector<uint8_t> Bytes(const uint8_t *data, size_t size) {
  return std::vector<uint8_t>(data, data + size);
}

// A rising pattern from 0xA0 that wraps at a byte: index 95 gives 0xFF and index 96 gives 0x00.
// Neighbouring bytes differ, so a payload copied from or to a wrong offset does not compare equal.
std::vector<uint8_t> Payload(size_t size) {
  std::vector<uint8_t> payload(size);
  for (size_t i = 0; i < size; ++i) {
    payload[i] = static_cast<uint8_t>(0xA0 + i);
  }
  return payload;
}

// Runs a dump function into memory and returns what it wrote.
template <typename Dump>
std::string Captured(Dump dump) {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  EXPECT_NE(stream, nullptr);
  dump(stream);
  // The stream must be closed before text and size are read: open_memstream settles both only on a
  // flush or a close. The buffer then belongs to the caller, which copies it and releases it with
  // free.
  std::fclose(stream);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(AccessRegFrame, GetOfCapabilityRegisterHasGoldenHeaders) {
  std::array<uint8_t, ACCESS_REG_FRAME_BUFF_SIZE> frame;
  frame.fill(0xEE);  // stale bytes must not survive
  const std::vector<uint8_t> payload = Payload(128);

  ASSERT_EQ(access_reg_frame_pack(frame.data(), frame.size(), kCapabilityRegister, kGet,
                                  ACCESS_REG_REQUEST_CLASS, payload.data(), payload.size()),
            ME_OK);

  // The first 16 bytes are the operation TLV, the last 4 the register TLV. Each starts with a
  // 5-bit type and an 11-bit length: 0x0804 is type 1 and length 4, 0x1821 is type 3 and length
  // 33, which is 128 / 4 + 1.
  const std::vector<uint8_t> headers = {0x08, 0x04, 0x00, 0x00, 0xC0, 0x11, 0x01, 0x01,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x18, 0x21, 0x00, 0x00};
  EXPECT_EQ(Bytes(frame.data(), 20), headers);
  EXPECT_EQ(Bytes(frame.data() + 20, 128), payload);
  // The payload ends at 20 + 128 = 148. Packing clears the rest of the buffer it was given, so the
  // size passed in also decides how much is overwritten.
  EXPECT_EQ(Bytes(frame.data() + 148, frame.size() - 148),
            std::vector<uint8_t>(frame.size() - 148, 0));
}

TEST(AccessRegFrame, SetDiffersFromGetOnlyInMethodByte) {
  const std::vector<uint8_t> payload = Payload(128);
  std::array<uint8_t, ACCESS_REG_FRAME_BUFF_SIZE> get{};
  std::array<uint8_t, ACCESS_REG_FRAME_BUFF_SIZE> set{};
  ASSERT_EQ(access_reg_frame_pack(get.data(), get.size(), kCapabilityRegister, kGet, 1,
                                  payload.data(), payload.size()),
            ME_OK);
  ASSERT_EQ(access_reg_frame_pack(set.data(), set.size(), kCapabilityRegister, kSet, 1,
                                  payload.data(), payload.size()),
            ME_OK);

  // Byte 6 holds the method in its low 7 bits. Once it is copied over from the other frame,
  // comparing the whole arrays proves that no other byte depends on the method.
  EXPECT_EQ(set[6], 0x02);
  set[6] = get[6];
  EXPECT_EQ(set, get);
}

TEST(AccessRegFrame, RegisterTlvLengthDropsRemainder) {
  struct Case {
    uint32_t payload;
    uint16_t len;
  };
  // The length counts 4-byte words plus one for the TLV header itself, and the division rounds
  // down: 3 bytes give 0 + 1 = 1, 5 bytes give 1 + 1 = 2, and 1004 bytes give 251 + 1 = 252.
  for (const Case &c : {Case{0, 1}, Case{1, 1}, Case{3, 1}, Case{4, 2}, Case{5, 2},
                        Case{128, 33}, Case{256, 65}, Case{768, 193}, Case{1004, 252}}) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(access_reg_tlv_len(c.payload), c.len);

    std::vector<uint8_t> frame(ACCESS_REG_FRAME_BUFF_SIZE);
    const std::vector<uint8_t> payload = Payload(c.payload);
    ASSERT_EQ(access_reg_frame_pack(frame.data(), frame.size(), 0xC012, kGet, 1,
                                    payload.data(), payload.size()),
              ME_OK);
    // Reading the length back out of a packed frame ties the helper's result to what packing
    // really writes.
    reg_tlv reg{};
    reg_tlv_unpack(&reg, frame.data() + ACCESS_REG_REG_TLV_OFFSET);
    EXPECT_EQ(reg.len, c.len);
    EXPECT_EQ(reg.Type, REG_TLV_TYPE);
    EXPECT_EQ(reg.reserved0, 0);
  }
}

TEST(AccessRegFrame, ReplyGivesStatusWithoutDrBitAndPayloadFromByte20) {
  struct Case {
    uint8_t byte2;
    int status;
    uint8_t dr;
  };
  // Byte 2 has the dr bit on top and the status in the 7 bits below it: 0x83 is dr 1 with status
  // 3, and 0x80 is dr 1 with status 0.
  for (const Case &c : {Case{0x03, 3, 0}, Case{0x83, 3, 1}, Case{0x7F, 0x7F, 0},
                        Case{0x80, 0, 1}}) {
    SCOPED_TRACE(c.byte2);
    std::vector<uint8_t> frame(ACCESS_REG_FRAME_BUFF_SIZE);
    const std::vector<uint8_t> sent = Payload(8);
    ASSERT_EQ(access_reg_frame_pack(frame.data(), frame.size(), kCapabilityRegister, kGet, 1,
                                    sent.data(), sent.size()),
              ME_OK);
    // Turns the packed request into a reply by changing its status byte alone; the payload stays
    // as sent and can be compared after unpacking.
    frame[2] = c.byte2;

    OperationTlv operation{};
    OperationTlv_unpack(&operation, frame.data());
    EXPECT_EQ(operation.status, c.status);
    EXPECT_EQ(operation.dr, c.dr);

    // Starts at a value that no 7-bit status can take, so the case with status 0 also shows that
    // the unpacking stored it. A nonzero status is handed over here and the call itself still
    // returns ME_OK.
    int reg_status = -1;
    std::vector<uint8_t> received(8);
    ASSERT_EQ(access_reg_frame_unpack(frame.data(), frame.size(), &reg_status,
                                      received.data(), received.size()),
              ME_OK);
    EXPECT_EQ(reg_status, c.status);
    EXPECT_EQ(received, sent);
  }
}

TEST(AccessRegFrame, RefusesBuffersThatCannotHoldTheFrame) {
  std::vector<uint8_t> frame(ACCESS_REG_FRAME_BUFF_SIZE, 0xEE);
  const std::vector<uint8_t> payload = Payload(1005);
  int reg_status = 0;
  std::vector<uint8_t> out(1005);

  // 1004 bytes fill a 1024-byte frame; one more does not fit.
  EXPECT_EQ(access_reg_frame_pack(frame.data(), frame.size(), 1, kGet, 1, payload.data(), 1004),
            ME_OK);
  // The successful call above filled the frame, so it is reset for the check that a refused call
  // leaves every byte alone.
  std::fill(frame.begin(), frame.end(), 0xEE);
  EXPECT_EQ(access_reg_frame_pack(frame.data(), frame.size(), 1, kGet, 1, payload.data(), 1005),
            ME_BAD_PARAMS);
  EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0xEE));  // nothing written
  // Added to the 20 header bytes in 32 bits, this size would wrap to 4 and seem to fit, so the
  // bounds check must not rely on such a sum.
  EXPECT_EQ(access_reg_frame_pack(frame.data(), frame.size(), 1, kGet, 1, payload.data(),
                                  0xFFFFFFF0u),
            ME_BAD_PARAMS);
  EXPECT_EQ(access_reg_frame_pack(nullptr, 1024, 1, kGet, 1, payload.data(), 4), ME_BAD_PARAMS);
  EXPECT_EQ(access_reg_frame_pack(frame.data(), frame.size(), 1, kGet, 1, nullptr, 4),
            ME_BAD_PARAMS);
  // One byte short of the two headers, which need 16 + 4 = 20 bytes even with no payload.
  EXPECT_EQ(access_reg_frame_pack(frame.data(), 19, 1, kGet, 1, nullptr, 0), ME_BAD_PARAMS);

  // The 11-bit register TLV length ends at 8184 payload bytes, however large the buffer.
  std::vector<uint8_t> big(20 + 8188);
  std::vector<uint8_t> big_payload(8188);
  EXPECT_EQ(access_reg_frame_pack(big.data(), big.size(), 1, kGet, 1, big_payload.data(), 8184),
            ME_OK);
  reg_tlv reg{};
  reg_tlv_unpack(&reg, big.data() + ACCESS_REG_REG_TLV_OFFSET);
  // 8184 / 4 + 1 = 2047, the largest value 11 bits can hold; 8188 bytes would need 2048.
  EXPECT_EQ(reg.len, 2047);
  EXPECT_EQ(access_reg_frame_pack(big.data(), big.size(), 1, kGet, 1, big_payload.data(), 8188),
            ME_BAD_PARAMS);

  // A marker to show that a refused unpack does not touch the caller's status. The frame is still
  // filled with 0xEE, whose low 7 bits would read as 110, so a stray write would be noticed.
  reg_status = 77;
  EXPECT_EQ(access_reg_frame_unpack(frame.data(), frame.size(), &reg_status, out.data(), 1005),
            ME_BAD_PARAMS);
  EXPECT_EQ(reg_status, 77);
  EXPECT_EQ(access_reg_frame_unpack(frame.data(), frame.size(), nullptr, out.data(), 4),
            ME_BAD_PARAMS);
  EXPECT_EQ(access_reg_frame_unpack(nullptr, 1024, &reg_status, out.data(), 4), ME_BAD_PARAMS);
  EXPECT_EQ(access_reg_frame_unpack(frame.data(), frame.size(), &reg_status, nullptr, 4),
            ME_BAD_PARAMS);
}

// The host copies that the in-band road keeps hold what the image will: each field cut to
// its width (method 0x81 to 1; len 2048 of an 8188-byte payload to 0). Writing them leaves
// the bytes behind the image alone, and reading the frame back gives the same copies.
TEST(AccessRegFrame, HostHeadersHoldTheImageFieldsAndRoundTrip) {
  struct Case {
    uint8_t method;
    uint32_t payload;
    uint8_t image_method;
    uint16_t len;
  };
  for (const Case &c : {Case{kGet, 8, kGet, 3}, Case{0x81, 8, 1, 3}, Case{kSet, 8188, kSet, 0}}) {
    SCOPED_TRACE(c.payload);
    OperationTlv operation{};
    reg_tlv reg{};
    // Unlike packing, which refuses 8188 bytes, filling in the host copies accepts that size and
    // cuts the length to its field.
    access_reg_frame_headers(&operation, &reg, kCapabilityRegister, c.method, 0x0A, c.payload);
    EXPECT_EQ(operation.Type, OPERATION_TLV_TYPE);
    EXPECT_EQ(operation.len, OPERATION_TLV_LEN);
    EXPECT_EQ(operation.method, c.image_method);
    EXPECT_EQ(operation.class_, 0x0A);
    EXPECT_EQ(operation.register_id, kCapabilityRegister);
    EXPECT_EQ(reg.Type, REG_TLV_TYPE);
    EXPECT_EQ(reg.len, c.len);
  }

  OperationTlv operation{};
  reg_tlv reg{};
  access_reg_frame_headers(&operation, &reg, kCapabilityRegister, kSet, 1, 8);
  // Headers and payload take 20 + 8 = 28 bytes, which leaves 4 spare ones to watch. Packing would
  // have zeroed them.
  std::vector<uint8_t> frame(32, 0xEE);
  const std::vector<uint8_t> payload = Payload(8);
  ASSERT_EQ(access_reg_frame_write(frame.data(), frame.size(), &operation, &reg, payload.data(),
                                   payload.size()),
            ME_OK);
  EXPECT_EQ(Bytes(frame.data() + 28, 4), std::vector<uint8_t>(4, 0xEE));

  OperationTlv operation_back{};
  reg_tlv reg_back{};
  std::vector<uint8_t> payload_back(8);
  ASSERT_EQ(access_reg_frame_read(frame.data(), frame.size(), &operation_back, &reg_back,
                                  payload_back.data(), payload_back.size()),
            ME_OK);
  EXPECT_EQ(operation_back.method, kSet);
  EXPECT_EQ(operation_back.register_id, kCapabilityRegister);
  EXPECT_EQ(reg_back.len, reg.len);
  EXPECT_EQ(payload_back, payload);
}

TEST(OperationTlv, TidKeepsHostByteOrder) {
  OperationTlv operation{};
  operation.tid = 1;
  std::array<uint8_t, OPERATION_TLV_SIZE> image{};
  EXPECT_EQ(OperationTlv_pack(&operation, image.data()), OPERATION_TLV_SIZE);

  // The identifier is copied as the host stores it, not swapped like register_id, so the 0x01
  // comes first on a little-endian host.
  const std::vector<uint8_t> tid_bytes = {0x01, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(image.data() + 8, 8), tid_bytes);
}

TEST(OperationTlv, FieldsRoundTripAndStayInTheirBits) {
  OperationTlv in{};
  in.reserved0 = 0xA5;
  in.status = 0x55;
  in.dr = 1;
  in.len = 0x5A5;
  in.Type = 0x15;
  in.class_ = 0x3C;
  in.method = 0x2A;
  in.r = 1;
  in.register_id = 0xBEEF;
  in.tid = 0x0123456789ABCDEFull;
  std::array<uint8_t, OPERATION_TLV_SIZE> image{};
  OperationTlv_pack(&in, image.data());

  // Type 0x15 (10101) followed by length 0x5A5 (10110100101) gives 0xAD 0xA5. The dr bit over
  // status 0x55 gives 0xD5, and the r bit over method 0x2A gives 0xAA.
  const std::vector<uint8_t> head = {0xAD, 0xA5, 0xD5, 0xA5, 0xBE, 0xEF, 0xAA, 0x3C};
  EXPECT_EQ(Bytes(image.data(), 8), head);

  OperationTlv out{};
  OperationTlv_unpack(&out, image.data());
  EXPECT_EQ(out.reserved0, in.reserved0);
  EXPECT_EQ(out.status, in.status);
  EXPECT_EQ(out.dr, in.dr);
  EXPECT_EQ(out.len, in.len);
  EXPECT_EQ(out.Type, in.Type);
  EXPECT_EQ(out.class_, in.class_);
  EXPECT_EQ(out.method, in.method);
  EXPECT_EQ(out.r, in.r);
  EXPECT_EQ(out.register_id, in.register_id);
  EXPECT_EQ(out.tid, in.tid);

  // Values wider than their fields are cut to the field's width, not spilled into a neighbour.
  OperationTlv wide{};
  // dr and r stay 0 here: they sit directly above status and method, so an uncut 0xFF would set
  // them.
  wide.status = 0xFF;
  wide.method = 0xFF;
  wide.Type = 0xFF;
  wide.len = 0xFFFF;
  std::array<uint8_t, OPERATION_TLV_SIZE> wide_image{};
  OperationTlv_pack(&wide, wide_image.data());
  OperationTlv_unpack(&out, wide_image.data());
  EXPECT_EQ(out.status, 0x7F);
  EXPECT_EQ(out.dr, 0);
  EXPECT_EQ(out.method, 0x7F);
  EXPECT_EQ(out.r, 0);
  EXPECT_EQ(out.Type, 0x1F);
  EXPECT_EQ(out.len, 0x7FF);
}

TEST(RegTlv, PacksBigEndianAndReturnsItsSize) {
  reg_tlv in{};
  in.Type = REG_TLV_TYPE;
  in.len = 65;
  in.reserved0 = 0x1234;
  std::array<uint8_t, REG_TLV_SIZE> image{};
  EXPECT_EQ(reg_tlv_pack(&in, image.data()), REG_TLV_SIZE);
  // Type 3 (00011) and length 65 (00001000001) join to 0x1841; the reserved half follows, high
  // byte first.
  EXPECT_EQ(Bytes(image.data(), 4), (std::vector<uint8_t>{0x18, 0x41, 0x12, 0x34}));

  reg_tlv out{};
  reg_tlv_unpack(&out, image.data());
  EXPECT_EQ(out.Type, REG_TLV_TYPE);
  EXPECT_EQ(out.len, 65);
  EXPECT_EQ(out.reserved0, 0x1234);
}

TEST(PacketDump, WritesOneLinePerFieldInOrder) {
  OperationTlv operation{};
  operation.status = 3;
  operation.dr = 1;
  operation.len = 4;
  operation.Type = 1;
  operation.class_ = 1;
  operation.method = 2;
  operation.register_id = 0xC011;
  operation.tid = 0xFFFFFFFFFFFFFFFFull;
  // Fields are printed in decimal, within each header word from the lowest bits up, so Type comes
  // after len although it leads in the image. The all-ones tid checks that 64 bits are printed
  // unsigned.
  EXPECT_EQ(Captured([&](FILE *f) { OperationTlv_dump(&operation, f); }),
            "OperationTlv::reserved0: 0\n"
            "OperationTlv::status: 3\n"
            "OperationTlv::dr: 1\n"
            "OperationTlv::len: 4\n"
            "OperationTlv::Type: 1\n"
            "OperationTlv::class: 1\n"
            "OperationTlv::method: 2\n"
            "OperationTlv::r: 0\n"
            "OperationTlv::register_id: 49169\n"
            "OperationTlv::tid: 18446744073709551615\n");

  reg_tlv reg{};
  reg.len = 33;
  reg.Type = 3;
  EXPECT_EQ(Captured([&](FILE *f) { reg_tlv_dump(&reg, f); }),
            "reg_tlv::reserved0: 0\n"
            "reg_tlv::len: 33\n"
            "reg_tlv::Type: 3\n");
}

}  // namespace
