// The MTRC_STDB wrapper. Its data words live in the caller's memory behind string_db_data,
// and the layout's unpack moves as many of them as the reply's read_size says, up to a
// whole image's 176. A device that answers with more than was asked would have its words
// written past the caller's memory, so the exchange runs on a structure of our own whose
// words have room for a whole image, and only the words the request asked for reach the
// caller.
#include <string.h>

#include <algorithm>

#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"

namespace {

const reg_access::RegisterBinding kMtrcStdb =
    REG_ACCESS_BINDING(0x9042, reg_access::kGetAndSet, reg_access_hca_mtrc_stdb_reg_ext);

// The most data words one image carries, and the layout's count rule for a read_size.
constexpr uint32_t kImageWords = 176;

uint32_t data_words(uint32_t read_size) { return std::min(read_size / 4, kImageWords); }

}  // namespace

// The reply overwrites the structure whatever the result, as with every wrapper, with one
// exception: a reply whose read_size claims more words than the request asked for keeps
// the request's read_size (the structure never claims more words than the caller's memory
// holds), delivers only the words asked for and fails with 269, unless the access failed
// already.
extern "C" int reg_access_mtrc_stdb(mfile *mf, int method, reg_access_hca_mtrc_stdb_reg_ext *reg) {
  if (!reg_access::accepts(kMtrcStdb, method)) return ME_REG_ACCESS_BAD_METHOD;
  if (!reg) return ME_BAD_PARAMS;
  uint32_t *const caller_words = reg->string_db_data;
  const uint32_t asked = data_words(reg->read_size);

  uint32_t words[kImageWords] = {};
  if (caller_words) memcpy(words, caller_words, asked * sizeof *words);
  reg_access_hca_mtrc_stdb_reg_ext held = *reg;
  held.string_db_data = words;
  int reg_status = 0;
  const int rc = reg_access::exchange(mf, method, kMtrcStdb, &held, reg_access::whole_image(kMtrcStdb), &reg_status);

  // held.string_db_data is not followed from here on: a device object that serialises
  // the structure itself may have rewritten it.
  const uint32_t answered = data_words(held.read_size);
  // Without memory of the caller's (a null pointer) no word moves whatever the count.
  const bool claims_more = caller_words && answered > asked;
  if (caller_words) memcpy(caller_words, words, std::min(answered, asked) * sizeof *words);
  const uint32_t asked_size = reg->read_size;
  *reg = held;
  reg->string_db_data = caller_words;
  if (claims_more) {
    reg->read_size = asked_size;
    if (rc == ME_OK) return ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT;
  }
  return rc;
}
