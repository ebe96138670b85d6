// Which failures of a create or destroy leave it open (unconfirmed::reply_lost): a request
// or reply lost on the road or a failure of the library's own may have been carried out; a
// status the device answered with, or a refusal before anything was sent, was not.
#include <gtest/gtest.h>

#include <set>

#include "packets/m_err_codes.h"
#include "tool/unconfirmed_change.h"

namespace unconfirmed_change_test {

struct StatusCase {
  int status;
  const char *name;
};

// Lost: the command may have been carried out.
const StatusCase kLost[] = {
    {ME_ERROR, "library's general error"},
    {ME_CR_ERROR, "CR access failed"},
    {ME_MEM_ERROR, "library out of memory"},
    {ME_MAD_SEND_FAILED, "MAD left unanswered"},
    {ME_ICMD_STATUS_CR_FAIL, "road failed under the command"},
    {ME_ICMD_STATUS_EXECUTE_TO, "completion never seen"},
    {ME_CMDIF_TOUT, "tools-interface command never finished"},
    // Just outside each range of answered statuses: nothing the device says.
    {ME_REG_ACCESS_INTERNAL_ERROR + 1, "past the register statuses"},
    {ME_ICMD_SIZE_EXCEEDS_LIMIT + 1, "past the ICMD statuses"},
    {ME_CMDIF_UNKN_STATUS + 1, "past the tools-interface statuses"},
    {ME_MAD_GENERAL_ERR + 1, "past the MAD statuses"},
};

// Answered by the device, or refused before anything was sent: not carried out.
const StatusCase kAnswered[] = {
    {ME_OK, "success"},
    {ME_REG_ACCESS_BAD_STATUS_ERR, "register: bad status"},
    {ME_REG_ACCESS_BAD_PARAM, "register: bad parameter"},
    {ME_REG_ACCESS_RES_NOT_AVLBL, "register: no resource"},
    {ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT, "register too large for the road"},
    {ME_REG_ACCESS_INTERNAL_ERROR, "register: internal error"},
    {ME_ICMD_INVALID_OPCODE, "ICMD: invalid opcode"},
    {ME_ICMD_STATUS_SEMAPHORE_TO, "semaphore never taken"},
    {ME_ICMD_STATUS_IFC_BUSY, "ICMD interface busy"},
    {ME_ICMD_SIZE_EXCEEDS_LIMIT, "ICMD: size over the limit"},
    {ME_CMDIF_BUSY, "tools interface busy"},
    {ME_CMDIF_BAD_STATUS, "tools interface: bad status"},
    {ME_CMDIF_UNKN_STATUS, "tools interface: unknown status"},
    {ME_MAD_BUSY, "MAD status 0x400"},
    {ME_MAD_REDIRECT, "MAD status 0x401"},
    {ME_MAD_BAD_VER, "MAD status 0x402"},
    {ME_MAD_METHOD_NOT_SUPP, "MAD status 0x403"},
    {ME_MAD_METHOD_ATTR_COMB_NOT_SUPP, "MAD status 0x404"},
    {ME_MAD_BAD_DATA, "MAD status 0x405"},
    {ME_MAD_GENERAL_ERR, "MAD status 0x406"},
};

TEST(ReplyLost, TellsALostReplyFromAnAnswer) {
  for (const StatusCase &c : kLost) EXPECT_TRUE(unconfirmed::reply_lost(c.status)) << c.status << " " << c.name;
  for (const StatusCase &c : kAnswered) EXPECT_FALSE(unconfirmed::reply_lost(c.status)) << c.status << " " << c.name;
}

// Every status of the four answered ranges but the two time-outs among them is an answer,
// and every other code up to past the last range is lost.
TEST(ReplyLost, WholeRangesOfAnsweredStatuses) {
  const std::pair<int, int> answered[] = {{ME_REG_ACCESS_BAD_STATUS_ERR, ME_REG_ACCESS_INTERNAL_ERROR},
                                          {ME_ICMD_INVALID_OPCODE, ME_ICMD_SIZE_EXCEEDS_LIMIT},
                                          {ME_CMDIF_BUSY, ME_CMDIF_UNKN_STATUS},
                                          {ME_MAD_BUSY, ME_MAD_GENERAL_ERR}};
  const std::set<int> timeouts = {ME_ICMD_STATUS_EXECUTE_TO, ME_CMDIF_TOUT};
  std::set<int> answers;
  for (const auto &[first, last] : answered)
    for (int status = first; status <= last; ++status)
      if (!timeouts.count(status)) answers.insert(status);
  for (int status = 1; status <= ME_MAD_GENERAL_ERR + 0x100; ++status)
    EXPECT_EQ(unconfirmed::reply_lost(status), answers.count(status) == 0) << status;
}

}  // namespace unconfirmed_change_test
