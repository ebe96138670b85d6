// The MAD framing the fabric responder reads and writes, decoded by its own byte offsets:
// the common header, the place of the payload that the MAD firmware serves, the reply
// header (GetResp, the status, the direction bit of a directed-route SMP) and the one
// request it sends itself (its own node's NodeInfo).
#ifndef BRENMOOR_SIM_FABRIC_MAD_H
#define BRENMOOR_SIM_FABRIC_MAD_H

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr size_t kMadBytes = 256;

struct FabricMadHeader {
  uint8_t mgmt_class = 0;
  uint8_t method = 0;
  uint16_t status = 0;
  uint64_t tid = 0;
  uint16_t attribute = 0;
  uint32_t modifier = 0;
  uint64_t key = 0;  // bytes 24-31: the M_Key of an SMP, the VS key of a vendor MAD
};

// The header of a whole 256-byte MAD.
FabricMadHeader DecodeFabricMad(const uint8_t *mad);

// Where the MAD firmware's payload starts in a MAD of this class and attribute, and how
// long it is: SMP data at 64 (64 bytes); the class-0x0A register MAD at 32 (224 bytes);
// other vendor range-1 MADs from the key at 24 (232 bytes). False for other classes.
bool FabricPayloadPlace(uint8_t mgmt_class, uint16_t attribute, size_t *offset, size_t *length);

// Writes into `mad` (kMadBytes long) a directed-route SMP of no hops: a Get of the local
// node's NodeInfo with transaction id `tid`, which the node's own subnet-management agent
// answers.
void MakeLocalNodeInfoGet(uint8_t *mad, uint64_t tid);

// Whether `header` is the answer to MakeLocalNodeInfoGet(..., tid): a GetResp of the same
// attribute whose transaction id ends in the same 32 bits (the fabric may put its own
// marks in the upper ones).
bool IsLocalNodeInfoAnswer(const FabricMadHeader &header, uint64_t tid);

// Turns the request in `mad` into its answer in place: method GetResp and the MAD status;
// a directed-route SMP also gets its direction bit.
void MakeFabricReply(uint8_t *mad, uint16_t mad_status);

}  // namespace sim

#endif
