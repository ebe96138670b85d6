// Golden images and listings of the completion, event and composed work-queue entries and of
// the cable firmware upgrade layouts of the tools database: fields in their bytes, reserved
// bits left as the buffer held them, the opcode names of a completion, the 96-byte entry
// union that always packs its datagram-and-pointer view, and the upgrade unions that pack
// their later member.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools_layouts/golden_case.h"
#include "tests/tools_layouts/layout_goldens.h"
#include "tests/tools_layouts/print_capture.h"
#include "tests/tools_layouts/zeroed_layout.h"
#include "tools_layouts/tools_layouts.h"

namespace tools_cqe_upgrade_goldens_test {

using golden::Bytes;
using golden::Fill;
using golden::Header;
using golden::Indent;
using golden::Words;

using layout_goldens::Slice;

// Fills a zeroed T, then packs it into a buffer preset to `over`, so a bit that the pack leaves
// alone still shows that preset. `size` must cover everything the pack writes, since the buffer
// has no slack. Callers name T explicitly because a lambda cannot be deduced as the std::function
// parameter.
template <typename T>
Bytes Packed(void (*pack)(const T *, uint8_t *), const std::function<void(T &)> &fill, size_t size, uint8_t over) {
  auto value = Zeroed<T>();
  fill(*value);
  Bytes image(size, over);
  pack(value.get(), image.data());
  return image;
}

// ---- Completion and event entries

const char *const kCommonSegmentQpn123 =
    "======== tools_commoncqesegment ========\n"
    "qpn                  : 0x123\n"
    "d2s                  : 0x0\n"
    "fcrc_sd              : 0x0\n"
    "fl                   : 0x0\n"
    "vlan                 : 0x0\n";

// The opcode line carries both the name and the number, so this text depends on the opcode name
// table as well as on the field layout.
const char *const kLastSegmentWriteOwned =
    "======== tools_commoncqelastsegment ========\n"
    "byte_cnt             : 0x00001000\n"
    "checksum             : 0x0\n"
    "wqe_counter          : 0x0\n"
    "opcode               : write (0x8)\n"
    "is                   : 0x0\n"
    "s_r                  : 0x0\n"
    "owner                : 0x1\n"
    "time_stamp           : 0x0\n";

TEST(ToolsCqeGoldens, CompletionAndEventEntries) {
  // In each case the first list of words is the image over a zeroed buffer and the second the
  // image over one of ones. A word missing from a list is expected to hold the buffer's own fill,
  // which is how wholly reserved words are stated.
  golden::Run({
      golden::Golden<tools_cqe>(
          "cqe: qpn 0x123, a write owned by software", GOLDEN_OPS(tools_cqe), 32,
          [](tools_cqe &v) {
            // Lands in the low bits of the first word as 0x00000123. Over ones the word becomes
            // 0x83000123, because vlan and the other zero fields clear their bits while the
            // reserved ones stay set.
            v.ctrl1.qpn = 0x123;
            // This is bit 31 of the word at byte 8, hence 0x80000000 over zeros and 0xFF000000
            // over ones, where the 24 bits of the same word below its top byte are written as
            // zero.
            v.g = 1;
            v.ctrl2.byte_cnt = 0x1000;
            v.ctrl2.opcode = 8;
            // Owner is bit 7 of the last word and the opcode sits in its low five bits, so 0x80 |
            // 0x08 gives the expected 0x88.
            v.ctrl2.owner = 1;
          },
          {Words(0, {0x00000123, 0, 0x80000000}), Words(20, {0x00001000, 0, 0x00000088})},
          // Reserved: bits 31 and 25:24 of the first word, 30:24 of the third, words 3 and
          // 4, bits 31:24 of the last.
          {Words(0, {0x83000123, 0, 0xFF000000}), Words(20, {0x00001000, 0, 0xFF000088})},
          golden::Unchanged<tools_cqe>,
          Header("tools_cqe") + "ctrl1:\n" + Indent(kCommonSegmentQpn123) +
              "immediate_invalidatekey : 0x00000000\n"
              "srq_rqpn             : 0x0\n"
              "g                    : 0x1\n"
              "ctrl2:\n" +
              Indent(kLastSegmentWriteOwned)),
      golden::Golden<tools_eqe>(
          "eqe: type 0x0C, sub-type 1, owned", GOLDEN_OPS(tools_eqe), 32,
          [](tools_eqe &v) {
            // The type takes bits 23:16 and the sub-type bits 7:0 of the first word, giving
            // 0x000C0001. The two bytes between and above them are reserved and read 0xFF over
            // ones.
            v.event_type = 0x0C;
            v.event_sub_type = 0x01;
            v.event_data_2 = 0x11223344;
            // Bit 7 of the word at byte 28. With owner set, that word is all ones over a buffer of
            // ones, so the second list stops at byte 27; the 0x80 over zeros is what shows the bit
            // being written.
            v.owner = 1;
          },
          {Words(0, {0x000C0001, 0, 0, 0x11223344}), Words(28, {0x00000080})},
          {Words(0, {0xFF0CFF01, 0, 0, 0x11223344, 0, 0, 0})}, golden::Unchanged<tools_eqe>,
          Header("tools_eqe") +
              "event_sub_type       : 0x1\n"
              "event_type           : 0xc\n"
              "event_data_0         : 0x00000000\n"
              "event_data_1         : 0x00000000\n"
              "event_data_2         : 0x11223344\n"
              "event_data_3         : 0x00000000\n"
              "event_data_4         : 0x00000000\n"
              "event_data_5         : 0x00000000\n"
              "owner                : 0x1\n"),
  });
}

// Single fields of the completion kinds and of the segmentation-offload entry, each in its
// bytes over a zeroed buffer and over one of ones (reserved bits stay ones).
TEST(ToolsCqeGoldens, FieldsInTheirBytes) {
  // `pack` takes the preset byte, so one case yields both images. Comparison starts at byte `at`
  // and runs for the length of each expected list, so bytes outside that window are not checked by
  // the case.
  struct Case {
    const char *name;
    std::function<Bytes(uint8_t)> pack;
    size_t at;
    Bytes over_zeros;
    Bytes over_ones;
  };
  const Case cases[] = {
      {"commoncqesegment vlan is bits 30:29",
       [](uint8_t over) {
         // 3 in bits 30:29 is 0x60 in the first byte. Over ones the reserved bits 31, 25 and 24
         // add 0x83, which gives 0xE3; the zero fields clear the rest.
         return Packed<tools_commoncqesegment>(
             tools_commoncqesegment_pack,
             [](auto &v) { v.vlan = 3; }, 4, over);
       },
       0,
       {0x60, 0x00, 0x00, 0x00},
       {0xE3, 0x00, 0x00, 0x00}},
      {"cqe_fexch sequence id over the receive queue number",
       [](uint8_t over) {
         // The window starts at byte 8: the sequence id fills that byte, the 24-bit queue number
         // bytes 9 to 11, and the byte count bytes 18 and 19. Equal lists for both presets mean
         // bytes 8 to 19 hold no reserved bits.
         return Packed<tools_cqe_fexch>(
             tools_cqe_fexch_pack,
             [](auto &v) {
               v.seq_id = 0x7F;
               v.srq_rqpn = 0x10203;
               v.rcv_byte_count = 0xCAFE;
             },
             32, over);
       },
       8,
       {0x7F, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0xCA, 0xFE},
       {0x7F, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0xCA, 0xFE}},
      {"cqe_raweth vlan header, vid, source MAC and the TCP bit of its receive status",
       [](uint8_t over) {
         // The four vlan header bits and the 12-bit vid share one half word, so 0x5 and 0xABC join
         // as 0x5ABC at byte 12. The MAC part follows at byte 14, and the tcp flag is 0x04 in byte
         // 16, which is bit 26 of the status word.
         return Packed<tools_cqe_raweth>(
             tools_cqe_raweth_pack,
             [](auto &v) {
               v.mac_index = 0x05;
               v.vlan_header_15_12 = 0x5;
               v.vid = 0xABC;
               v.smac_47_32 = 0x1122;
               v.raw_eth_status.tcp = 1;
             },
             32, over);
       },
       8,
       {0x05, 0, 0, 0, 0x5A, 0xBC, 0x11, 0x22, 0x04, 0, 0, 0},
       {0x05, 0, 0, 0, 0x5A, 0xBC, 0x11, 0x22, 0x04, 0, 0, 0}},
      {"cqe_udoeth low source MAC in the fifth word",
       [](uint8_t over) {
         // The window opens at byte 12, one word before the address, so it also shows that the
         // preceding word is fully written as zero even over ones.
         return Packed<tools_cqe_udoeth>(
             tools_cqe_udoeth_pack, [](auto &v) { v.smac_31_0 = 0xA1B2C3D4; },
             32, over);
       },
       12,
       {0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4},
       {0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}},
      {"cqe_udoib service level, source LID and the IP-ok bit of its receive status",
       [](uint8_t over) {
         // The service level is the top nibble of byte 12. The 12 bits after it are reserved,
         // which is why 0xF0 0x00 turns into 0xFF 0xFF over ones, while the LID and the status
         // word come out the same over both presets.
         return Packed<tools_cqe_udoib>(
             tools_cqe_udoib_pack,
             [](auto &v) {
               v.sl = 0xF;
               v.slid = 0x1234;
               v.ipoib_status.ipok = 1;
               v.ipoib_status.enc = 2;
             },
             32, over);
       },
       12,
       {0xF0, 0x00, 0x12, 0x34, 0x10, 0x00, 0x00, 0x02},
       {0xFF, 0xFF, 0x12, 0x34, 0x10, 0x00, 0x00, 0x02}},
      {"swqe_lso maximum segment size and header size after the control segment",
       [](uint8_t over) {
         // The header size is a 10-bit field: over ones its half word reads 0xFC36, with the six
         // bits above it kept. The segment size fills its whole 16 bits at byte 16.
         return Packed<tools_swqe_lso>(
             tools_swqe_lso_pack,
             [](auto &v) {
               v.mss = 0x5DC;
               v.lso_hdr_size = 0x36;
             },
             20, over);
       },
       16,
       {0x05, 0xDC, 0x00, 0x36},
       {0x05, 0xDC, 0xFC, 0x36}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both presets are needed: zeros reveal bits that are wrongly set, and ones reveal bits that
    // should have been cleared or left alone.
    EXPECT_EQ(Slice(c.pack(0x00), c.at, c.over_zeros.size()), c.over_zeros);
    EXPECT_EQ(Slice(c.pack(0xFF), c.at, c.over_ones.size()), c.over_ones);
  }

  // The offload entry's control segment is the control segment's own image at byte 0.
  auto lso = Zeroed<tools_swqe_lso>();
  lso->ctrl.opcode = 14;
  lso->ctrl.owner = 1;
  lso->ctrl.ds = 5;
  lso->mss = 0x5DC;
  // 0xEE mixes ones and zeros, and both buffers must use the same preset, or their reserved bits
  // would differ and the comparison of the two control segments would fail.
  Bytes image(20, 0xEE);
  tools_swqe_lso_pack(lso.get(), image.data());
  Bytes ctrl(16, 0xEE);
  tools_ctrlsegment_pack(&lso->ctrl, ctrl.data());
  EXPECT_EQ(Slice(image, 0, 16), ctrl);
  // Opcode 14 is 0x0E, and reserved bit 5 kept from 0xEE makes the last byte 0x2E. In the first
  // byte, zero fields clear bits 29 and 25 of the word, turning 0xEE into 0xCC.
  EXPECT_EQ(Slice(image, 0, 4), (Bytes{0xCC, 0x00, 0x00, 0x2E}));
}

// The completion's opcode prints by the work-queue opcode table; 22, 23, 30 and 31 have no
// name.
TEST(ToolsCqeGoldens, CompletionOpcodeNames) {
  // The index is the opcode value, so the order matters: an entry inserted or dropped shifts the
  // expected name of every later opcode.
  const char *const names[32] = {
      "nop", "sendinv", "readres", "atomicresadd", "cmdif", "atomicresmcs",
      "atomicresmfa", "atomicresswp", "write", "writewithimm", "send", "sendwithimm",
      "initxchg", "initsend", "sendlso", "sendlsowithimm", "read", "atomiccomswp",
      "atomicftchadd", "rdinv", "mskdatomcomswp", "multiatomftchadd", "unknown", "unknown",
      "bindmemwin", "frwr", "ack", "localinv", "fastinitxchg", "fastinitsend",
      "unknown", "unknown"};
  // 0 to 31 is the full range of the five-bit field, so no opcode value that fits is left out.
  for (uint8_t opcode = 0; opcode < 32; opcode++) {
    auto last = Zeroed<tools_commoncqelastsegment>();
    last->opcode = opcode;
    char line[80];
    // The newlines at both ends tie the match to one whole line, so a name that is merely part of
    // a longer one, such as "send" in "sendwithimm", cannot pass.
    std::snprintf(line, sizeof line, "\nopcode               : %s (0x%x)\n", names[opcode], opcode);
    const std::string text = CapturePrint([&](FILE *f) { tools_commoncqelastsegment_dump(last.get(), f); });
    EXPECT_NE(text.find(line), std::string::npos) << text;
    Bytes image(12, 0xFF);
    tools_commoncqelastsegment_pack(last.get(), image.data());
    // The opcode word is at byte 8 of this segment. Over ones, its last byte equals the bare
    // opcode only because the zero flags above it, bits 7:5, are written too; the top byte is
    // reserved and stays 0xFF.
    EXPECT_EQ(Slice(image, 8, 4), (Bytes{0xFF, 0x00, 0x00, opcode})) << int(opcode);
  }
}

// ---- The union of all entries

const char *const kBriskMembers[29] = {
    "swqe_rd", "swqe_ud_eth_ps", "srwqe", "eqe", "cqe_fexch",
    "cqe_raweth", "cqe_udoib", "cqe_udoeth", "cqe", "ps",
    "swqe_lso", "swqe_fc_eth", "swqe_fc", "swqe_vrn_ps", "swqe_li",
    "swqe_fr", "swqe_bi", "swqe_ud_eth_inline", "swqe_ud_inline", "swqe",
    "in_line", "swqe_inline", "swqe_ps", "swqe_remote_inline", "swqe_remote_ps",
    "swqe_remote_atomic_ps", "swqe_remote_ex_atomic_ps", "swqe_vrn_inline", "swqe_ud_ps"};

// Packing lays bytes 0 to 79 out as the datagram-and-pointer send entry whichever view filled
// the memory, and keeps bytes 80 to 95 as the buffer held them.
TEST(ToolsBriskWqeGoldens, PacksTheDatagramAndPointerEntry) {
  // An assertion rather than an expectation, because the code below hands 96-byte buffers to the
  // pack and depends on that size.
  ASSERT_EQ(tools_brisk_wqe_size(), 96u);
  golden::ExpectMovesMember(GOLDEN_OPS(tools_brisk_wqe), GOLDEN_OPS(tools_swqe_ud_ps),
                            &tools_brisk_wqe::swqe_ud_ps);

  auto wqe = Zeroed<tools_brisk_wqe>();
  wqe->swqe_ud_ps.ctrl.opcode = 10;
  // The datagram segment begins after the 16-byte control segment, so its word at 12 is byte 28 of
  // the entry, and 0x3 in the top nibble reads 0x30 there.
  wqe->swqe_ud_ps.datagram.sl = 0x3;
  wqe->swqe_ud_ps.ps.lkey = 0xAABBCCDD;
  Bytes image(96, 0xEE);
  tools_brisk_wqe_pack(wqe.get(), image.data());
  EXPECT_EQ(image[3], 0x2A);   // opcode 10 in bits 4:0; reserved bit 5 as the buffer held it
  EXPECT_EQ(image[28], 0x30);  // the datagram segment's sl, bits 31:28 of its word at 12
  EXPECT_EQ(Slice(image, 68, 4), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(Slice(image, 80, 16), Bytes(16, 0xEE));

  // Filled through the completion view: still the send entry's image, and bytes 80-95 kept.
  auto cqe_filled = Zeroed<tools_brisk_wqe>();
  // Only the completion view is written here. The pack then reads the same memory as send entry
  // members, so these values end up wherever the send layout puts the members they overlap.
  cqe_filled->cqe.ctrl1.qpn = 0x123;
  cqe_filled->cqe.ctrl2.opcode = 8;
  cqe_filled->cqe.ctrl2.owner = 1;
  // Both buffers start from the same preset, so the full 96-byte comparison also covers reserved
  // bits and the untouched tail.
  Bytes through_union(96, 0x5A);
  tools_brisk_wqe_pack(cqe_filled.get(), through_union.data());
  Bytes through_member(96, 0x5A);
  tools_swqe_ud_ps_pack(&cqe_filled->swqe_ud_ps, through_member.data());
  EXPECT_EQ(through_union, through_member);
  EXPECT_EQ(Slice(through_union, 80, 16), Bytes(16, 0x5A));
  Bytes cqe_image(96, 0x5A);
  tools_cqe_pack(&cqe_filled->cqe, cqe_image.data());
  // Guards against the equality above holding trivially: the completion's own 32-byte image must
  // differ from what the union wrote, which shows that the union did not choose the layout by the
  // view that was filled.
  EXPECT_NE(Slice(through_union, 0, 32), Slice(cqe_image, 0, 32));
}

// Print shows all 29 views of one memory, each introduced by its name, one level deeper.
TEST(ToolsBriskWqeGoldens, PrintsEveryMemberOverTheSameMemory) {
  Bytes image(96);
  // Since 13 is odd, the 96 values are all different modulo 256, so a field read from the wrong
  // byte shows a wrong value. Byte 68, for example, is 68 * 13 + 1 = 885, which wraps to 0x75.
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i * 13 + 1);
  auto wqe = Zeroed<tools_brisk_wqe>();
  tools_brisk_wqe_unpack(wqe.get(), image.data());
  const std::string listing = CapturePrint([&](FILE *f) { tools_brisk_wqe_dump(wqe.get(), f); });

  std::vector<std::string> expected_labels;
  for (const char *name : kBriskMembers) expected_labels.push_back(std::string(name) + ":");
  // Comparing whole vectors checks the order of the views as well as their names, so a view added,
  // removed or moved in the union's print must be matched in kBriskMembers.
  EXPECT_EQ(layout_goldens::TopLabels(listing), expected_labels);
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // listing begins with the header.
  EXPECT_EQ(listing.rfind(Header("tools_brisk_wqe"), 0), 0u);

  // The send entry's view: the lkey word at byte 68, one level deeper.
  char lkey[64];
  // The bytes are joined in big-endian order; with this pattern bytes 68 to 71 give 0x75828f9c.
  // The two tabs stand for the view and the segment inside it.
  std::snprintf(lkey, sizeof lkey, "\n\t\tlkey                 : 0x%02x%02x%02x%02x\n", image[68], image[69],
                image[70], image[71]);
  // swqe_ud_ps is the last of the views, so a search from its label to the end of the listing
  // cannot pick up an lkey line of an earlier view.
  const size_t last = listing.find("\nswqe_ud_ps:\n");
  // Must stop the test on failure: with npos as the position, the substr in the next check's
  // failure message would throw.
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(listing.find(lkey, last), std::string::npos) << listing.substr(last);
  // The other views read the same structure memory: the completion view shows what the
  // entry's members left in the memory it shares with them.
  const std::string cqe_view = CapturePrint([&](FILE *f) { tools_cqe_print(&wqe->cqe, f, 1); });
  // The expected text is printed from the same object at level 1, since these values depend on how
  // the structures overlap in memory and not on the packed bytes. Joining it to its label requires
  // the view to follow that label directly.
  EXPECT_NE(listing.find("\ncqe:\n" + cqe_view), std::string::npos);
  const std::string in_line_view = CapturePrint([&](FILE *f) { tools_in_line_print(&wqe->in_line, f, 1); });
  EXPECT_NE(listing.find("\nin_line:\n" + in_line_view), std::string::npos);
}

// ---- Cable firmware upgrade

// The current page's fields of the golden case, and below its listing.
void FillCurrentPage(tools_cable_fw_upgrade_page &v) {
  // Used by the golden case and by the union listing test. The fields not set here rely on a
  // zeroed page, so a change to these values must be carried into kCablePageListing and the
  // expected words.
  v.identifier = 0x12;
  v.semaphore = 1;
  v.operation_status = 0x345;
  v.fw_revision = 0x01020304;
  v.record_sequence_number = 0x789;
  v.module_cmd = 5;
}

// Names are padded to 20 columns. record_sequence_number is longer than that, so its colon comes
// after a single space and is out of line with the others.
const std::string kCablePageListing = Header("tools_cable_fw_upgrade_page") +
                                      "identifier           : 0x12\n"
                                      "semaphore            : 0x1\n"
                                      "operation_status     : 0x345\n"
                                      "device_fw_id         : 0x0\n"
                                      "fw_gw_minor_revision : 0x0\n"
                                      "fw_gw_revision       : 0x0\n"
                                      "fw_revision          : 0x01020304\n"
                                      "expected_sn          : 0x0\n"
                                      "fw_update_status     : 0x0\n"
                                      "image_size           : 0x0\n"
                                      "hash_id              : 0x0\n"
                                      "opcode               : 0x0\n"
                                      "header_cs            : 0x0\n"
                                      "record_sequence_number : 0x789\n"
                                      "record_crc           : 0x0\n"
                                      "module_cmd           : 0x5\n";

TEST(ToolsCableUpgradeGoldens, PagesAndImageHeader) {
  // The page fields begin at byte 128. In the current page's first word the status takes the upper
  // half, the semaphore bit 8 and the identifier the low byte: 0x03450112, or 0x0345FF12 over
  // ones, where bits 15:9 are reserved.
  golden::Run({
      golden::Golden<tools_cable_fw_upgrade_page>(
          "current page: fields in the upper half only", GOLDEN_OPS(tools_cable_fw_upgrade_page), 256,
          FillCurrentPage,
          {Words(128, {0x03450112, 0, 0x01020304}), Words(152, {0x07890000}), Words(240, {0x00000005})},
          {Words(128, {0x0345FF12, 0xFF000000, 0x01020304, 0, 0, 0x00FFFFFF, 0x0789FFFF}),
           Words(220, {0xFFFF0000}), Words(240, {0xFFFFFF05})},
          golden::Unchanged<tools_cable_fw_upgrade_page>, kCablePageListing),
      golden::Golden<tools_legacy_upgrade_page>(
          "older page: status, image size and its checksum in one word", GOLDEN_OPS(tools_legacy_upgrade_page),
          256,
          [](tools_legacy_upgrade_page &v) {
            // Status, size and checksum take 8, 16 and 8 bits from the top, giving 0xAB1234CD. No
            // bit of that word is reserved, so it is the same over both presets.
            v.status = 0xAB;
            v.image_size = 0x1234;
            v.image_size_checksum = 0xCD;
            v.fw_gw_revision = 0x07;
            v.record_sequence_number = 0x789;
            v.record_crc = 0xBEEF;
          },
          {Words(128, {0xAB1234CD, 0x00070000, 0x00000789}), Words(200, {0xBEEF0000})},
          {Words(128, {0xAB1234CD, 0xFF07FF00, 0xFFFF0789}), Words(200, {0xBEEFFFFF}),
           Words(240, {0xFFFFFF00})},
          golden::Unchanged<tools_legacy_upgrade_page>,
          Header("tools_legacy_upgrade_page") +
              "image_size_checksum  : 0xcd\n"
              "image_size           : 0x1234\n"
              "status               : 0xab\n"
              "device_fw_id         : 0x0\n"
              "fw_gw_revision       : 0x7\n"
              "record_sequence_number : 0x789\n"
              "record_crc           : 0xbeef\n"
              "module_cmd           : 0x0\n"),
      golden::Golden<tools_cable_fw_format>(
          "image header", GOLDEN_OPS(tools_cable_fw_format), 256,
          [](tools_cable_fw_format &v) {
            // The second word holds device_fw_id in its upper half and the type in its low byte,
            // with bits 15:8 reserved: 0x01010002, or 0x0101FF02 over ones. In the fifth word the
            // offset lies above the size, giving 0x01000200.
            v.signature = 0x00434657;
            v.type = 2;
            v.device_fw_id = 0x0101;
            v.fw_revision = 0x00010203;
            v.image_key = 0x44;
            v.image_size = 0x0200;
            v.image_offset = 0x0100;
            v.image_crc = 0xABCD;
          },
          {Words(0, {0x00434657, 0x01010002, 0x00010203, 0x00000044, 0x01000200, 0x0000ABCD})},
          {Words(0, {0x00434657, 0x0101FF02, 0x00010203, 0xFFFFFF44, 0x01000200, 0xFFFFABCD})},
          golden::Unchanged<tools_cable_fw_format>,
          Header("tools_cable_fw_format") +
              "signature            : 0x00434657\n"
              "type                 : 0x2\n"
              "device_fw_id         : 0x101\n"
              "fw_revision          : 0x00010203\n"
              "image_key            : 0x44\n"
              "image_size           : 0x200\n"
              "image_offset         : 0x100\n"
              "image_crc            : 0xabcd\n"),
  });

  // The record sequence number lies in different bytes of the two pages.
  auto legacy = Zeroed<tools_legacy_upgrade_page>();
  legacy->record_sequence_number = 0x789;
  Bytes legacy_image(256, 0);
  tools_legacy_upgrade_page_pack(legacy.get(), legacy_image.data());
  // Both bytes of 0x0789 are nonzero, so over a zeroed buffer the list names the field's full
  // position: the low half of the word at 136 here, the upper half of the word at 152 in the
  // current page.
  EXPECT_EQ(layout_goldens::NonZero(legacy_image), (std::vector<size_t>{138, 139}));
  auto page = Zeroed<tools_cable_fw_upgrade_page>();
  page->record_sequence_number = 0x789;
  Bytes page_image(256, 0);
  tools_cable_fw_upgrade_page_pack(page.get(), page_image.data());
  EXPECT_EQ(layout_goldens::NonZero(page_image), (std::vector<size_t>{152, 153}));
}

// Both unions pack their later member; the outer one writes only the image header (bytes 0
// to 23), never the page fields from byte 128 on.
TEST(ToolsCableUpgradeGoldens, UnionsPackTheirLaterMember) {
  EXPECT_EQ(tools_fw_upgrade_page_size(), 256u);
  EXPECT_EQ(tools_CableFwUpgrade_size(), 256u);
  golden::ExpectMovesMember(GOLDEN_OPS(tools_fw_upgrade_page), GOLDEN_OPS(tools_cable_fw_upgrade_page),
                            &tools_fw_upgrade_page::cable_fw_upgrade_page);
  // The outer union moves the image header and not the page union, so a filled page has to be
  // packed through tools_fw_upgrade_page or the page's own function.
  golden::ExpectMovesMember(GOLDEN_OPS(tools_CableFwUpgrade), GOLDEN_OPS(tools_cable_fw_format),
                            &tools_CableFwUpgrade::cable_fw_format);

  const Bytes written = layout_goldens::WrittenBits(tools_CableFwUpgrade_pack, 256);
  EXPECT_TRUE(layout_goldens::AllZeroOutside(written, 0, 23));
  // A zero byte in this mask is reserved: byte 6, bytes 12 to 14, and bytes 20 and 21. They are
  // the same bytes that stay 0xFF in the image header's golden case over ones.
  EXPECT_EQ(Slice(written, 0, 24),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                   0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}));
  // Reuses the pack mask, so pack and unpack are held to the same set of bits.
  EXPECT_TRUE(layout_goldens::UnpackReadsOnly(tools_CableFwUpgrade_unpack, written));

  auto upgrade = Zeroed<tools_CableFwUpgrade>();
  upgrade->fw_upgrade_page.cable_fw_upgrade_page.identifier = 0x12;
  upgrade->fw_upgrade_page.cable_fw_upgrade_page.module_cmd = 5;
  Bytes image(256, 0xEE);
  tools_CableFwUpgrade_pack(upgrade.get(), image.data());
  // The check starts at byte 24 because the page fields share memory with the header view, so
  // bytes 0 to 23 may take on values from them. The other 232 bytes must keep the preset.
  EXPECT_EQ(Slice(image, 24, 232), Bytes(232, 0xEE));
}

// The outer union prints the page union (both page views) and then the image header, each
// one level deeper, over the same memory.
TEST(ToolsCableUpgradeGoldens, UnionListings) {
  auto upgrade = Zeroed<tools_CableFwUpgrade>();
  FillCurrentPage(upgrade->fw_upgrade_page.cable_fw_upgrade_page);
  // The page is filled through its current view, so what the other two views show depends on how
  // their members overlap it. Their expected text is therefore taken from their own dumps of the
  // same object, while the current page can be held to the fixed listing.
  const std::string legacy_view =
      CapturePrint([&](FILE *f) { tools_legacy_upgrade_page_dump(&upgrade->fw_upgrade_page.legacy_upgrade_page, f); });
  const std::string format_view =
      CapturePrint([&](FILE *f) { tools_cable_fw_format_dump(&upgrade->cable_fw_format, f); });
  const std::string pages = Header("tools_fw_upgrade_page") + "legacy_upgrade_page:\n" + Indent(legacy_view) +
                            "cable_fw_upgrade_page:\n" + Indent(kCablePageListing);
  EXPECT_EQ(CapturePrint([&](FILE *f) { tools_fw_upgrade_page_dump(&upgrade->fw_upgrade_page, f); }), pages);
  // `pages` already has its two views indented once, so indenting it again here puts their fields
  // two levels deep in the outer listing.
  EXPECT_EQ(CapturePrint([&](FILE *f) { tools_CableFwUpgrade_dump(upgrade.get(), f); }),
            Header("tools_CableFwUpgrade") + "fw_upgrade_page:\n" + Indent(pages) + "cable_fw_format:\n" +
                Indent(format_view));
}

}  // namespace tools_cqe_upgrade_goldens_test
