// brenmoor_fabric_client: opens one device by name through the device access library and
// runs the operations named on its command line, one output line each, for the in-band
// end-to-end tests (which run it at a node of the simulated fabric).
//
//   brenmoor_fabric_client NAME OPERATION...
//     reg-get ID SIZE HEAD   maccess_reg GET of SIZE bytes, the first of them HEAD (hex
//                            digits, "-" for none), zeros after: "reg-get rc R status S data HEX"
//     read ADDRESS COUNT     mread4_block of COUNT words: "read rc R words W1 W2 ..."
//     reset                  msw_reset: "reset rc R errno E"
//     icmd OPCODE SIZE HEAD  icmd_send_command with a SIZE-byte mailbox, the first bytes
//                            HEAD: "icmd rc R data HEX"
// The open prints "open ok" or "open failed errno E"; the program's exit status is 0 when
// every line was written, whatever the operations returned.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_ib_res_mgt.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

constexpr uint32_t kMaxRegisterBytes = 1024;
constexpr int kMaxWords = 64;

bool Number(const char *text, unsigned long limit, unsigned long *out) {
  char *end = nullptr;
  errno = 0;
  const unsigned long value = strtoul(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value > limit) return false;
  *out = value;
  return true;
}

bool Bytes(const std::string &hex, size_t limit, std::vector<uint8_t> *out) {
  if (hex == "-") return true;
  if (hex.size() % 2 != 0 || hex.size() / 2 > limit) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned long byte = 0;
    if (!Number(("0x" + hex.substr(i, 2)).c_str(), 0xFF, &byte)) return false;
    (*out)[i / 2] = static_cast<uint8_t>(byte);
  }
  return true;
}

void PrintHex(const std::vector<uint8_t> &data) {
  for (uint8_t byte : data) printf("%02x", byte);
  printf("\n");
}

void RegisterGet(mfile *handle, unsigned long id, std::vector<uint8_t> &data) {
  const size_t size = data.size();
  int status = 0;
  const int rc = maccess_reg(handle, static_cast<uint16_t>(id), 1, data.data(),
                             static_cast<uint32_t>(size), static_cast<uint32_t>(size),
                             static_cast<uint32_t>(size), &status);
  printf("reg-get rc %d status %d data ", rc, status);
  PrintHex(data);
}

void Reset(mfile *handle) {
  errno = 0;
  const int rc = msw_reset(handle);
  printf("reset rc %d errno %d\n", rc, errno);
}

void Icmd(mfile *handle, unsigned long opcode, std::vector<uint8_t> &data) {
  const int rc = icmd_send_command(handle, static_cast<int>(opcode), data.data(),
                                   static_cast<int>(data.size()), 0);
  printf("icmd rc %d data ", rc);
  PrintHex(data);
}

void ReadWords(mfile *handle, unsigned long address, unsigned long count) {
  uint32_t words[kMaxWords] = {};
  const int rc = mread4_block(handle, static_cast<uint32_t>(address), words, static_cast<int>(count * 4));
  printf("read rc %d words", rc);
  for (unsigned long i = 0; i < count; ++i) printf(" %08x", words[i]);
  printf("\n");
}

int Usage() {
  fprintf(stderr, "usage: brenmoor_fabric_client NAME [reg-get ID SIZE HEAD | read ADDRESS COUNT | reset |\n"
                  "                                    icmd OPCODE SIZE HEAD]...\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  mfile *handle = mopen(argv[1]);
  if (!handle) {
    printf("open failed errno %d\n", errno);
    return 0;
  }
  printf("open ok\n");
  int status = 0;
  for (int i = 2; i < argc && status == 0;) {
    const std::string op = argv[i];
    unsigned long first = 0, second = 0;
    std::vector<uint8_t> data;
    if (i + 3 <= argc - 1 && op == "reg-get" && Number(argv[i + 1], 0xFFFF, &first) &&
        Number(argv[i + 2], kMaxRegisterBytes, &second) && (data.assign(second, 0), true) &&
        Bytes(argv[i + 3], second, &data)) {
      RegisterGet(handle, first, data);
      i += 4;
    } else if (i + 3 <= argc - 1 && op == "icmd" && Number(argv[i + 1], 0xFFFF, &first) &&
               Number(argv[i + 2], kMaxRegisterBytes, &second) && (data.assign(second, 0), true) &&
               Bytes(argv[i + 3], second, &data)) {
      Icmd(handle, first, data);
      i += 4;
    } else if (op == "reset") {
      Reset(handle);
      i += 1;
    } else if (i + 2 <= argc - 1 && op == "read" && Number(argv[i + 1], 0xFFFFFFFF, &first) &&
               Number(argv[i + 2], kMaxWords, &second)) {
      ReadWords(handle, first, second);
      i += 3;
    } else {
      status = Usage();
    }
  }
  mclose(handle);
  return status;
}
