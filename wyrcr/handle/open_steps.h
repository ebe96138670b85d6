// What the open road carries from step to step, and the steps that live in their own files
// (the user-level road's among them).
#ifndef BRENMOOR_WYRCR_OPEN_STEPS_H
#define BRENMOOR_WYRCR_OPEN_STEPS_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

#include "wyrcr/wyrcr.h"

namespace wyrcr_open {

struct Road {
  char original[WYRCR_HANDLE_NAME_LEN] = {};   // the name as given
  char name[WYRCR_HANDLE_NAME_LEN] = {};       // the name as cut, or the discovered node name
  char node_path[WYRCR_HANDLE_NAME_LEN] = {};  // the node to open, empty until known
  char interface_name[WYRCR_DEV_NAME_LEN] = {};
  int i2c_addr_type = 0;
  bool is_bdf = false, is_ib = false, is_net = false;
  uint32_t domain = 0, bus = 0, device = 0, function = 0;
  bool user_level = false;  // an address or RDMA name in user-level mode with "cable"
  bool served = false;      // a device object serves the handle
  bool chip_open = false;
  int chip_port = 0, chip_index = 0;
  bool cable = false;
  int cable_index = 0;
  bool skip_probe = false;  // board cable names: no I2C secondary-address probe
};

// Cable-chip and retimer suffix ("_vw", else "_rt"): cuts it from the name and takes its
// port and index. False when the name is refused.
bool parse_chip_suffix(Road *road);
// Cable suffix "_cable": the node path, the cable index and the skipped secondary probe.
// Returns 0, or the errno that fails the open.
int parse_cable_suffix(Road *road);

// The I2C secondary address that WYRCR_I2C_SLV holds: true with it in *secondary when the
// text is hexadecimal digits only and fits the address byte; false (nothing stored) else.
bool read_i2c_secondary(const char *text, uint8_t *secondary);

// 0 when `path` names a character device (links followed); otherwise the errno that refuses
// it (ENODEV for a file of another kind, said on standard error).
int check_device_node(const char *path);

// Everything the handle holds, released in the close order; the result of the last step
// that reports one (see mclose).
int release_handle(mfile *handle);

// Remote names: the remote client's connection and handshake.
mfile *open_remote(mfile *handle, Road *road);
// Local names: access type by name, the node and its companion, the per-type set-up, the
// plug-in stage.
mfile *open_local(mfile *handle, Road *road);
// Loads the cables plug-in and opens the cable or chip when the road names one.
mfile *plugin_stage(mfile *handle, Road *road);

}  // namespace wyrcr_open

// The user-level road's steps that the open and the close call.
namespace wyrcr_ul_mode {

// check_ul_mode, the same answer: when it is not yet decided and the function at this
// address is one that user-level discovery lists, that function shows that discovery finds
// a device, and the function directory need not be searched.
int check_knowing(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function);

}  // namespace wyrcr_ul_mode

namespace wyrcr_ul {

// Releases everything a user-level handle holds but the handle block itself: the ICMD
// interface, the close method, the lock files, any descriptor the method left open, the
// device object, the context, the name copy and the device record. Always 0.
int release_context(mfile *handle);

}  // namespace wyrcr_ul

#endif
