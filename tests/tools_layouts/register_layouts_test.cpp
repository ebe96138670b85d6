// Golden images and listings of the register and structure layouts at the places where the
// layouts depart from plain field lists: selected payloads, the caller-held data words, the
// byte-numbered JTAG transaction, value names, the twin MPEGC layouts and the database roots.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools_layouts/layout_goldens.h"
#include "tests/tools_layouts/print_capture.h"
#include "tests/tools_layouts/zeroed_layout.h"
#include "tools_layouts/plvfw_layouts.h"
#include "tools_layouts/reg_access_hca_layouts.h"
#include "tools_layouts/reg_access_switch_layouts.h"
#include "tools_layouts/tools_layouts.h"
#include "tools_layouts/tools_open_layouts.h"

namespace register_layouts_test {

using layout_goldens::Bytes;
using layout_goldens::Count;

// Exercises the spots where a layout's behaviour depends on a value: a type or size field that
// selects which payload is moved, numbers that get names in the listing, and unions whose views
// share storage. Each test takes zeroed structures, sets a few fields, packs them into a buffer or
// captures the listing, and compares selected bytes or lines. Buffers prefilled with 0xEE reveal
// which bytes packing leaves alone. Structures must be zeroed before use because packing and
// printing also read the fields a test doesn't set.
TEST(RegisterLayouts, JtagTransactionsAreNumberedInTheirByte) {
  auto mjtag = Zeroed<tools_mjtag>();
  mjtag->size = 3;
  mjtag->sequence_number = 5;
  mjtag->cmd = 2;
  mjtag->jtag_transaction_set[0] = {1, 1, 1};
  mjtag->jtag_transaction_set[1].tdo = 1;
  Bytes image(44, 0x00);
  tools_mjtag_pack(mjtag.get(), image.data());
  // The first byte joins cmd 2 at bits 7:6 with sequence number 5, giving 0x85, and size goes into
  // byte 3. Each transaction then has a byte of its own from offset 4: all three signals give
  // 0x0B, and tdo alone is bit 3, 0x08.
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 6), (Bytes{0x85, 0x00, 0x00, 0x03, 0x0B, 0x08}));

  tools_jtag_transaction transaction{};
  const uint8_t all_ones = 0xFF;
  // Each signal is a single bit, so the unused ones in 0xFF must not leak into the results.
  tools_jtag_transaction_unpack(&transaction, &all_ones);
  EXPECT_EQ((std::vector<int>{transaction.tms, transaction.tdi, transaction.tdo}), (std::vector<int>{1, 1, 1}));
}

TEST(RegisterLayouts, WqeOpcodeNames) {
  struct Case {
    uint8_t opcode;
    const char *line;
  };
  // Opcode 22 has no name and prints as unknown; the other two do. The hex number in parentheses
  // is printed in each case.
  for (const Case &c : {Case{10, "opcode               : send (0xa)\n"},
                        Case{29, "opcode               : fastinitsend (0x1d)\n"},
                        Case{22, "opcode               : unknown (0x16)\n"}}) {
    auto ctrl = Zeroed<tools_ctrlsegment>();
    ctrl->opcode = c.opcode;
    const std::string text = CapturePrint([&](FILE *f) { tools_ctrlsegment_print(ctrl.get(), f, 0); });
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
  auto cqe = Zeroed<tools_cqe>();
  cqe->ctrl2.opcode = 8;
  cqe->ctrl2.owner = 1;
  Bytes image(32, 0x00);
  tools_cqe_pack(cqe.get(), image.data());
  // Opcode and owner share the last byte. Opcode 8 has a single bit set, so 0x88 is one bit from
  // each of them.
  EXPECT_EQ(image[31], 0x88);
  EXPECT_NE(CapturePrint([&](FILE *f) { tools_cqe_dump(cqe.get(), f); }).find(": write (0x8)"),
            std::string::npos);
}

TEST(RegisterLayouts, McqiMovesTheBlockItsInfoTypeSelects) {
  auto mcqi = Zeroed<reg_access_hca_mcqi_reg_ext>();
  mcqi->info_type = 7;  // clock source block: 4 bytes
  mcqi->data.mcqi_clock_source_properties_ext.vendor_id = 0xAB;
  // The fill value tells bytes that were written from bytes that were skipped. The selected block
  // covers 0x18 to 0x1B, and the rest of the 148 bytes belongs to larger blocks that must not be
  // moved.
  Bytes image(148, 0xEE);
  reg_access_hca_mcqi_reg_ext_pack(mcqi.get(), image.data());
  EXPECT_EQ(image[0x19], 0xAB);
  EXPECT_EQ(image[0x1C], 0xEE);  // beyond the block: untouched

  // 33 packs the 5-bit value 1 but selects no block
  mcqi->info_type = 33;
  Bytes kept(148, 0xEE);
  // The selection uses the whole host value, while the field in the image keeps five bits: 33 &
  // 0x1F = 1. The header is written and the payload area from 0x18 on stays as it was.
  reg_access_hca_mcqi_reg_ext_pack(mcqi.get(), kept.data());
  EXPECT_EQ(kept[0x0B] & 0x1F, 1);
  EXPECT_EQ(Bytes(kept.begin() + 0x18, kept.end()), Bytes(148 - 0x18, 0xEE));

  // unpacking that image reads the version block from 0x18
  auto back = Zeroed<reg_access_hca_mcqi_reg_ext>();
  // Unpacking sees only the stored 1 and selects by that, so pack and unpack disagree about the
  // block for an info type above 31. The version then consists of the fill bytes.
  reg_access_hca_mcqi_reg_ext_unpack(back.get(), kept.data());
  EXPECT_EQ(back->info_type, 1);
  EXPECT_EQ(back->data.mcqi_version_ext.version, 0xEEEEEEEEu);
  const std::string text = CapturePrint([&](FILE *f) { reg_access_hca_mcqi_reg_ext_dump(back.get(), f); });
  EXPECT_NE(text.find("info_type            : VERSION (0x1)\n"), std::string::npos);
  EXPECT_NE(text.find("mcqi_version_ext:\n"), std::string::npos);

  back->info_type = 3;
  const std::string none = CapturePrint([&](FILE *f) { reg_access_hca_mcqi_reg_ext_dump(back.get(), f); });
  // Type 3 selects no block, so data_size must be the last line. Taking everything from its last
  // occurrence to the end also rules out any text after it.
  EXPECT_EQ(none.substr(none.rfind("data_size")), "data_size            : 0x0\n");
}

TEST(RegisterLayouts, MddtAndMddqSelectTheirPayloads) {
  auto mddt = Zeroed<reg_access_switch_mddt_reg_ext>();
  mddt->type = 3;  // no payload
  mddt->payload.crspace_access_payload_ext.address = 0x12345678;
  Bytes image(272, 0xEE);
  reg_access_switch_mddt_reg_ext_pack(mddt.get(), image.data());
  // The address set above stays in host memory only: with type 3 the 260 bytes after the 12-byte
  // header are not written.
  EXPECT_EQ(Bytes(image.begin() + 0x0C, image.end()), Bytes(260, 0xEE));
  mddt->type = 0;
  mddt->payload.prm_register_payload_ext.register_id = 0x9001;
  // Packs into the same buffer again with type 0. The register id now appears at 0x0E, inside the
  // area the first call left alone.
  reg_access_switch_mddt_reg_ext_pack(mddt.get(), image.data());
  EXPECT_EQ(Bytes(image.begin() + 0x0E, image.begin() + 0x10), (Bytes{0x90, 0x01}));
  EXPECT_NE(CapturePrint([&](FILE *f) { reg_access_switch_mddt_reg_ext_dump(mddt.get(), f); })
                .find("type                 : PRM_Register (0x0)\nwrite_size"),
            std::string::npos);

  auto mddq = Zeroed<reg_access_switch_mddq_ext>();
  mddq->query_type = 3;
  for (int i = 0; i < 20; i++) mddq->data.slot_name_ext.slot_ascii_name[i] = static_cast<uint8_t>('a' + i);
  Bytes query(48, 0x00);
  reg_access_switch_mddq_ext_pack(mddq.get(), query.data());
  // The name is 20 single bytes in index order from 0x10, so entry 19 is at 0x23 and holds 'a' +
  // 19 = 't', which is 0x74 in the listing.
  EXPECT_EQ(query[0x10], 'a');
  EXPECT_EQ(query[0x23], 't');
  const std::string text = CapturePrint([&](FILE *f) { reg_access_switch_mddq_ext_dump(mddq.get(), f); });
  EXPECT_NE(text.find("slot_name_ext:\n"), std::string::npos);
  EXPECT_NE(text.find("\tslot_ascii_name_019 : 0x74\n"), std::string::npos);
  mddq->query_type = 0;
  const std::string reserved = CapturePrint([&](FILE *f) { reg_access_switch_mddq_ext_dump(mddq.get(), f); });
  EXPECT_NE(reserved.find("query_type           : Reserved (0x0)\n"), std::string::npos);
  // With a query type that has no payload the listing leaves out the block, even though the name
  // bytes are still in memory.
  EXPECT_EQ(reserved.find("slot_name_ext:"), std::string::npos);
}

TEST(RegisterLayouts, StringDatabaseWordsFollowReadSize) {
  struct Case {
    uint32_t read_size;
    int words;
  };
  // The number of data words is read_size / 4 rounded down and capped at 176. So 3 gives none, 5
  // gives one, 703 gives 175, and 0xFFFFFF stops at 176.
  for (const Case &c : {Case{0, 0}, Case{3, 0}, Case{5, 1}, Case{703, 175}, Case{704, 176},
                        Case{0xFFFFFF, 176}}) {
    std::vector<uint32_t> words(176, 0xA5A5A5A5);
    auto stdb = Zeroed<reg_access_hca_mtrc_stdb_reg_ext>();
    stdb->read_size = c.read_size;
    // The structure holds only a pointer; the words belong to the caller and must outlive the pack
    // and print calls. The vector has exactly 176 entries, so without the cap a large read_size
    // would read past its end.
    stdb->string_db_data = words.data();
    Bytes image(720, 0x00);
    reg_access_hca_mtrc_stdb_reg_ext_pack(stdb.get(), image.data());
    int written = 0;
    // Data starts after the 8-byte header. The full 176 words end at 8 + 704 = 712, and the buffer
    // goes on to 720 so that extra words would be counted as well.
    for (size_t at = 8; at + 4 <= image.size(); at += 4) written += image[at] == 0xA5;
    EXPECT_EQ(written, c.words) << c.read_size;
    const std::string text = CapturePrint([&](FILE *f) { reg_access_hca_mtrc_stdb_reg_ext_dump(stdb.get(), f); });
    EXPECT_EQ(static_cast<int>(Count(text, "string_db_data_")), c.words) << c.read_size;
  }
}

TEST(RegisterLayouts, TwinMpegcLayoutsPackAlike) {
  auto plain = Zeroed<reg_access_hca_mpegc_reg>();
  auto ext = Zeroed<reg_access_hca_mpegc_reg_ext>();
  plain->node = ext->node = 0x12;
  plain->depth = ext->depth = 0x3F;
  plain->outbound_stalled_reads_th = ext->outbound_stalled_reads_th = 0x55;
  plain->status = ext->status = 0xC3;
  Bytes a(44, 0x00), b(44, 0x00);
  reg_access_hca_mpegc_reg_pack(plain.get(), a.data());
  reg_access_hca_mpegc_reg_ext_pack(ext.get(), b.data());
  // The two structures are separate types with the same bit layout, so a change to the position of
  // a field in one has to be made in the other too. The threshold is covered only by this
  // comparison; the others also have their offsets checked below.
  EXPECT_EQ(a, b);
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 2), (Bytes{0x3F, 0x00}));
  EXPECT_EQ(a[2], 0x12);
  EXPECT_EQ(a[0x10], 0xC3);
}

TEST(RegisterLayouts, ValueNamesKeepTheirSpelling) {
  auto header = Zeroed<tools_vrntrace_dump_header>();
  header->mem_mode = 1;
  EXPECT_NE(CapturePrint([&](FILE *f) { tools_vrntrace_dump_header_dump(header.get(), f); })
                .find("mem_mode             :  TRC_MEM_ACCESS_UNKNOWN (0x1)\n"),
            std::string::npos);
  auto item = Zeroed<reg_access_hca_config_item_ext>();
  item->writer_id = 18;
  EXPECT_NE(CapturePrint([&](FILE *f) { reg_access_hca_config_item_ext_dump(item.get(), f); })
                .find("writer_id            : BMP_APP3 (0x12)\n"),
            std::string::npos);
  auto mcam = Zeroed<reg_access_hca_mcam_reg_ext>();
  mcam->mng_access_reg_cap_mask[0] = 6;
  mcam->mng_access_reg_cap_mask[1] = 0x80000000u;
  const std::string text = CapturePrint([&](FILE *f) { reg_access_hca_mcam_reg_ext_dump(mcam.get(), f); });
  // A value of 6, with two bits set, prints as unknown rather than as one name per bit. The number
  // always has eight hex digits here.
  EXPECT_NE(text.find("mng_access_reg_cap_mask_000 : unknown (0x00000006)\n"), std::string::npos);
  EXPECT_NE(text.find("mng_access_reg_cap_mask_001 : MCAP_0x907F (0x80000000)\n"), std::string::npos);
}

TEST(RegisterLayouts, AdapterRootPrintsEveryViewButTheStringDatabase) {
  // Every view of the root reinterprets the partition register's bytes; the string
  // database view would follow a pointer made of them, so the listing leaves it out.
  auto root = Zeroed<reg_access_hca_reg_access_hca_Nodes>();
  Bytes image(768, 0xFF);
  reg_access_hca_reg_access_hca_Nodes_unpack(root.get(), image.data());
  const std::string text = CapturePrint([&](FILE *f) { reg_access_hca_reg_access_hca_Nodes_dump(root.get(), f); });
  size_t labels = 0;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    // Counts the lines that start without a tab and end in a colon, which are the labels of the
    // views. The heading ends in equals signs and the nested lines are indented, so neither is
    // counted.
    labels += text[start] != '\t' && text[end - 1] == ':';
  }
  EXPECT_EQ(labels, 41u);
  EXPECT_EQ(text.find("mtrc_stdb_reg_ext:"), std::string::npos);
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(text.rfind("======== reg_access_hca_reg_access_hca_Nodes ========\n", 0), 0u);
  EXPECT_NE(text.find("mcqi_strand_properties_ext:\n\t======== reg_access_hca_mcqi_strand_properties_ext"),
            std::string::npos);
}

TEST(RegisterLayouts, RootsPackTheirLargestBranch) {
  struct Root {
    const char *name;
    uint32_t size;
    uint32_t (*size_of)();
  };
  // Only the size functions are called here, so no object of 1048576 bytes is needed for the two
  // largest roots.
  for (const Root &r : {Root{"tools", 1048576, tools_tools_size}, Root{"tools_open", 1048576, tools_open_tools_open_size},
                        Root{"plvfw", 1024, plvfw_plvfw_Nodes_size},
                        Root{"hca", 768, reg_access_hca_reg_access_hca_Nodes_size},
                        Root{"switch", 1040, reg_access_switch_reg_access_switch_Nodes_size}}) {
    EXPECT_EQ(r.size_of(), r.size) << r.name;
  }
  // the switch root packs whatever its memory holds as an ICSR image
  auto root = Zeroed<reg_access_switch_reg_access_switch_Nodes>();
  // The command is written through one view and packed through another. Its place in the image
  // then follows from where the bytes lie in host memory, not from the layout of the register that
  // was filled.
  root->mrsr_ext.command = 0xF;
  Bytes image(1040, 0x00);
  reg_access_switch_reg_access_switch_Nodes_pack(root.get(), image.data());
  EXPECT_EQ(image[3], 0x00);  // where MRSR keeps its command: no ICSR field there
  EXPECT_EQ(image[7], 0x0F);  // the same memory read as ICSR's base_address
}

}  // namespace register_layouts_test
