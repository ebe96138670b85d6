// Texts of the status codes and the folding of register statuses.

#include "wyrcr/wyrcr_err.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Pins down two mappings: the text that m_err2str and reg_access_err2str give for a status code,
// and the code that return_by_reg_status gives for a register status. A table of code and text
// pairs drives the first test, while further lists cover the gaps between the ranges, negative
// numbers and the extremes of int. The tests share only that constant table, so their order does
// not matter.
struct CodeText {
  int code;
  const char *text;
};

// The exact texts, misspellings and the embedded newline included.
const CodeText kTexts[] = {
    {0, "ME_OK"},
    {1, "General error"},
    {2, "ME_BAD_PARAMS"},
    {3, "ME_CR_ERROR"},
    {4, "ME_NOT_IMPLEMENTED"},
    {5, "Semaphore locked"},
    {6, "ME_MEM_ERROR"},
    {8, "ME_MAD_SEND_FAILED"},
    {9, "ME_UNKOWN_ACCESS_TYPE"},
    {10, "ME_UNSUPPORTED_DEVICE"},
    {16, "ME_UNSUPPORTED_OPERATION"},
    {17, "ME_UNSUPPORTED_ACCESS_TYPE"},
    {18, "Sending GMP MAD supports only Get() method, and you are trying to send Set() method\n"
         "to a register which is not small enough to send with SMP MAD."},
    {256, "ME_REG_ACCESS_BAD_STATUS_ERR"},
    {257, "Bad method"},
    {258, "The Register access is not supported by the device"},
    {259, "Device is busy"},
    {260, "Version not supported"},
    {261, "Unknown TLV"},
    {262, "Register not supported"},
    {263, "Class not supported"},
    {264, "Method not supported"},
    {265, "Bad parameter"},
    {266, "Resource unavailable"},
    {267, "Message receipt ack"},
    {268, "Unknown register error"},
    {269, "Register is too large"},
    {270, "Config Section Corrupted"},
    {271, "The given Register length is too small for the Tlv"},
    {272, "The configuration is rejected"},
    {273, "The erase count exceeds its limit"},
    {274, "Firmware internal error"},
    {512, "ME_ICMD_STATUS_CR_FAIL"},
    {513, "ME_ICMD_INVALID_OPCODE"},
    {514, "ME_ICMD_INVALID_CMD"},
    {515, "ME_ICMD_OPERATIONAL_ERROR"},
    {516, "ME_ICMD_BAD_PARAM"},
    {517, "ME_ICMD_BUSY"},
    {519, "ME_REG_ACCESS_ICMD_NOT_SUPPORTED"},
    {520, "ME_ICMD_STATUS_SEMAPHORE_TO"},
    {521, "ME_ICMD_STATUS_EXECUTE_TO"},
    {522, "ME_ICMD_STATUS_IFC_BUSY"},
    {523, "ME_ICMD_STATUS_ICMD_NOT_READY"},
    {524, "ME_ICMD_UNSUPPORTED_ICMD_VERSION"},
    {525, "ME_ICMD_UNKNOWN_STATUS"},
    {526, "ME_ICMD_ICM_NOT_AVAIL"},
    {527, "ME_ICMD_WRITE_PROTECT"},
    {528, "ME_ICMD_SIZE_EXCEEDS_LIMIT"},
    {768, "Tools HCR busy"},
    {769, "Tools HCR time out."},
    {771, "Operation not supported"},
    {772, "Tools HCR not supported"},
    {773, "bad system status (driver may be down or Fw does not support this operation)"},
    {774, "Unknown TLV"},
    {775, "Bad reset state"},
    {776, "Unknown status"},
    {1024, "Temporarily busy. MAD discarded. This is not an error"},
    {1025, "Redirection. This is not an error"},
    {1026, "Bad version"},
    {1027, "Method not supported"},
    {1028, "Method and attribute combination isn't supported"},
    {1029, "Bad attribute modifier or field"},
    {1030, "Unknown MAD error"},
};

// Both functions are held to one table, so a text changed for only one of them fails here.
TEST(MErr2Str, EveryNamedCodeHasItsExactText) {
  for (const CodeText &entry : kTexts) {
    SCOPED_TRACE(entry.code);
    // Compares characters rather than pointers, so it does not matter where the returned string is
    // stored.
    EXPECT_STREQ(m_err2str(entry.code), entry.text);
    EXPECT_STREQ(reg_access_err2str(entry.code), entry.text);
  }
}

// A gap must give the fallback text, not a neighbour's: 518, for example, lies between the named
// codes 517 and 519.
TEST(MErr2Str, CodesWithoutTextAreUnknown) {
  // Gaps inside the ranges and the values just past each range.
  for (int code : {7, 11, 12, 13, 14, 15, 19, 255, 275, 511, 518, 529, 767, 770, 777, 1023,
                   1031, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(m_err2str(code), "Unknown error code");
    EXPECT_STREQ(reg_access_err2str(code), "Unknown error code");
  }
}

TEST(MErr2Str, NamesMatchTheirCodes) {
  // The enumerators whose text is their own name.
  EXPECT_STREQ(m_err2str(ME_UNKOWN_ACCESS_TYPE), "ME_UNKOWN_ACCESS_TYPE");
  EXPECT_STREQ(m_err2str(ME_REG_ACCESS_ICMD_NOT_SUPPORTED), "ME_REG_ACCESS_ICMD_NOT_SUPPORTED");
  EXPECT_STREQ(m_err2str(ME_ICMD_SIZE_EXCEEDS_LIMIT), "ME_ICMD_SIZE_EXCEEDS_LIMIT");
  // The texts of these three differ from their names, so the numbers are checked directly. A text
  // alone may not identify a code: "Unknown TLV" belongs to both 261 and 774.
  EXPECT_EQ(ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT, 269);
  EXPECT_EQ(ME_CMDIF_UNKN_STATUS, 776);
  EXPECT_EQ(ME_MAD_GENERAL_ERR, 1030);
}

// Statuses 1 to 9 fold to 258 plus the status, so 1 gives 259 and 9 gives 267. From 0x20 on the
// mapping is irregular: 0x22 gives 270 but 0x20 gives 272. Status 0 folds to the unknown error,
// not to success, and a code that is already folded does not survive a second pass: 259 becomes
// 268.
TEST(ReturnByRegStatus, FoldsEveryStatus) {
  struct Case {
    int status;
    int code;
  };
  const Case cases[] = {
      {0, 268},
      {1, 259},
      {2, 260},
      {3, 261},
      {4, 262},
      {5, 263},
      {6, 264},
      {7, 265},
      {8, 266},
      {9, 267},
      {10, 268},
      {0x1F, 268},
      {0x20, 272},
      {0x21, 273},
      {0x22, 270},
      {0x23, 268},
      {0x24, 271},
      {0x25, 268},
      {0x6F, 268},
      {0x70, 274},
      {113, 268},
      {0x7F, 268},
      {259, 268},
      {268, 268},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(return_by_reg_status(c.status), c.code);
  }
}

// The negative of a known status must not pass for it: 0x70 gives 274, but -0x70 gives the unknown
// error. INT_MIN has no positive counterpart in int, so an implementation that negates its input
// would overflow there.
TEST(ReturnByRegStatus, NegativeAndHugeStatusesAreUnknownRegisterErrors) {
  for (int status : {-1, -112, -113, -0x70, INT_MIN, INT_MIN + 1, INT_MAX}) {
    SCOPED_TRACE(status);
    EXPECT_EQ(return_by_reg_status(status), ME_REG_ACCESS_UNKNOWN_ERR);
  }
  // Whatever the status, the result is a register-status code.
  for (int status = -1000; status <= 1000; ++status) {
    const int code = return_by_reg_status(status);
    // Code 269 is excluded because it has a text of its own but no status may fold to it. The
    // assertion is fatal, so a broken mapping stops at the first bad status instead of reporting
    // up to 2001 of them.
    ASSERT_TRUE(code >= ME_REG_ACCESS_DEV_BUSY && code <= ME_REG_ACCESS_INTERNAL_ERROR &&
                code != ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT)
        << status << " -> " << code;
  }
}

}  // namespace
