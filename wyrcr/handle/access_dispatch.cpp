// Word and block access of a handle: the steps every access takes before its access
// method (gearbox redirection, user-level handles, JTAG, alignment, remote handles), then
// the method of the handle's access type; block transfers cut the length into chunks.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "kiv_core/device/korjtag/KorJTAGWrapperC.h"
#include "wyrcr/handle/access_methods.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_gearbox.h"
#include "wyrcr/wyrcr_remote.h"
#include "wyrcr/wyrcr_ul_com.h"
#include "wyrcr/support/trace.h"

using wyrcr_access::Method;

namespace {

constexpr uint32_t kGearboxBehindSwitch = 3;
constexpr uint32_t kNoRedirectSpace = 10;

bool redirects_to_gearbox(const mfile *h) {
  return h->gearbox_redirect_off == 0 && h->address_space != kNoRedirectSpace &&
         h->gearbox.gearbox_path == kGearboxBehindSwitch;
}

// A word or block through the gearbox's register gateway, with the redirection off for the
// call itself.
int gearbox_op(mfile *h, uint32_t offset, uint32_t *data, int length, int operation) {
  uint32_t path = h->gearbox.gearbox_path;
  h->gearbox.gearbox_path = 0;
  int rc = gearbox_read_write_op(h, offset, data, length, operation);
  h->gearbox.gearbox_path = path;
  return rc;
}

bool user_level_driver_type(const mfile *h) {
  return h->ul_ctx && (h->access_type == ACCESS_TYPE_PCI_MEM || h->access_type == ACCESS_TYPE_PCI_CONF);
}

int jtag_word(mfile *h, bool write, uint32_t offset, uint32_t *data) {
  int rc = write ? korjtag_write(h->jtag_index, offset, *data) : korjtag_read(h->jtag_index, offset, data);
  if (rc != 4) {
    errno = EIO;
    wyrcr_trace(write ? "korjtag write4 failed with rc %d\n" : "korjtag read4 failed with rc %d\n", rc);
  }
  return rc;
}

int unsupported() {
  errno = ENOTSUP;
  return -1;
}

// Chunk size of a block transfer on this handle.
int chunk_size_of(mfile *h, const Method *m) {
  if (h->gearbox.is_gearbox_device || h->gearbox.is_gearbox_manager) return h->gearbox.gearbox_path == 2 ? 64 : 256;
  if (h->is_remote) return 512;
  return m && m->chunk_size ? m->chunk_size(h) : 4;
}

int move_chunk(mfile *h, const Method *m, bool write, uint32_t offset, uint32_t *buffer, int length) {
  if (h->is_remote) {
    return write ? wyrcr_remote_write_block(h, offset, buffer, length)
                 : wyrcr_remote_read_block(h, offset, buffer, length);
  }
  if (h->pcie_to_i2c)
    return write ? wyrcr_access::write_words(h, offset, buffer, length)
                 : wyrcr_access::read_words(h, offset, buffer, length);
  auto op = m ? (write ? m->write_chunk : m->read_chunk) : nullptr;
  if (!op) {
    errno = EPERM;
    return -1;
  }
  return op(h, offset, buffer, length);
}

// The whole read again through a user-level handle of the same PCI function. The fallback
// handle is opened by the full address, domain included, so it can never reach another
// device, and it never inherits the parent's semaphore ownership. Only a PCI record holds
// an address: the zeroed record of an I2C-master node would name function 0000:00:00.0.
int fallback_block_read(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  if (!h->fallback_ul_handle) {
    if (!h->dinfo || h->dinfo->type != MDEVS_PCI_CR) {
      errno = ENODEV;
      return -EINVAL;
    }
    char address[32];
    snprintf(address, sizeof address, "%04x:%02x:%02x.%x", h->dinfo->domain, h->dinfo->bus, h->dinfo->device,
             h->dinfo->function);
    h->fallback_ul_handle = mopen_ul(address);
    if (!h->fallback_ul_handle) return -EINVAL;
  }
  mfile *fallback = h->fallback_ul_handle;
  if (h->icmd.opened) {
    fallback->icmd = h->icmd;
    fallback->icmd.semaphore_held = 0;
    fallback->icmd.vs_mad_lock_key = 0;
  }
  fallback->address_space = h->address_space;
  return mread4_block_ul(fallback, offset, buffer, length);
}

int block_transfer(mfile *h, bool write, uint32_t offset, uint32_t *buffer, int length) {
  if (length < 0) {
    // Nothing moved: a result of -1 would read as a length of -1 moved whole.
    errno = EINVAL;
    return 0;
  }
  if (!h || !buffer) {
    errno = EINVAL;
    return -1;
  }
  // A block that runs past the top of the address space would wrap around to address 0
  // and move words of a place the caller never named.
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > (uint64_t{1} << 32)) {
    errno = EINVAL;
    return -1;
  }
  // A lost road moves nothing (errno EIO).
  if (wyrcr_handle::refuses_lost(h)) return 0;
  const Method *m = wyrcr_access::find_method(h->access_type);
  int chunk = chunk_size_of(h, m);
  if (redirects_to_gearbox(h)) {
    for (int done = 0; done < length; done += chunk) {
      int n = length - done < chunk ? length - done : chunk;
      if (gearbox_op(h, offset + static_cast<uint32_t>(done), buffer + done / 4, n, write ? 2 : 1) != 0) {
        fprintf(stderr, "-E- Failed to write data block over MDDT.\n");
        return 0;
      }
    }
    return length;
  }
  if (user_level_driver_type(h))
    return write ? mwrite4_block_ul(h, offset, buffer, length) : mread4_block_ul(h, offset, buffer, length);
  if (h->access_type == ACCESS_TYPE_CABLE && !h->is_remote)
    return wyrcr_access::cable_block(h, write, offset, buffer, length);
  if ((h->access_type == ACCESS_TYPE_USB_ADAPTER || h->access_type == ACCESS_TYPE_NDC) && write && chunk > 4)
    chunk = 64;
  int done = 0;
  while (done < length) {
    int n = length - done < chunk ? length - done : chunk;
    int moved = move_chunk(h, m, write, offset + static_cast<uint32_t>(done), buffer + done / 4, n);
    if (moved != n) {
      if (!write && h->access_type == ACCESS_TYPE_PCI_CONF && !h->is_remote)
        return fallback_block_read(h, offset, buffer, length);
      return done;
    }
    done += n;
  }
  return done;
}

}  // namespace

extern "C" {

int mread4(mfile *h, uint32_t offset, uint32_t *out) {
  if (!h || !out) {
    errno = EINVAL;
    return -1;
  }
  if (wyrcr_handle::refuses_lost(h)) return -1;
  if (redirects_to_gearbox(h)) return gearbox_op(h, offset, out, 4, 1) == 0 ? 4 : 0;
  if (user_level_driver_type(h)) return mread4_ul(h, offset, out);
  if (h->access_type == ACCESS_TYPE_JTAG && !h->is_remote) return jtag_word(h, false, offset, out);
  if (offset % 4 != 0) {
    errno = EINVAL;
    return -1;
  }
  if (h->is_remote) return wyrcr_remote_read4(h, offset, out);
  const Method *m = wyrcr_access::find_method(h->access_type);
  if (!m || !m->read4) return unsupported();
  return m->read4(h, offset, out);
}

int mwrite4(mfile *h, uint32_t offset, uint32_t value) {
  if (!h) {
    errno = EINVAL;
    return -1;
  }
  if (wyrcr_handle::refuses_lost(h)) return -1;
  if (redirects_to_gearbox(h)) return gearbox_op(h, offset, &value, 4, 2) == 0 ? 4 : 0;
  if (user_level_driver_type(h)) return mwrite4_ul(h, offset, value);
  if (h->access_type == ACCESS_TYPE_JTAG && !h->is_remote) return jtag_word(h, true, offset, &value);
  if (offset % 4 != 0) {
    errno = EINVAL;
    return -1;
  }
  if (h->is_remote) return wyrcr_remote_write4(h, offset, value);
  const Method *m = wyrcr_access::find_method(h->access_type);
  if (!m || !m->write4) return unsupported();
  return m->write4(h, offset, value);
}

int mread4_block(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return block_transfer(h, false, offset, buffer, length);
}

int mwrite4_block(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return block_transfer(h, true, offset, buffer, length);
}

int mread_buffer(mfile *h, uint32_t offset, uint8_t *buffer, int length) {
  int rc = mread4_block(h, offset, reinterpret_cast<uint32_t *>(buffer), length);
  fix_endianness(reinterpret_cast<uint32_t *>(buffer), length, 0);
  return rc;
}

int mwrite_buffer(mfile *h, uint32_t offset, uint8_t *buffer, int length) {
  fix_endianness(reinterpret_cast<uint32_t *>(buffer), length, 0);
  return mwrite4_block(h, offset, reinterpret_cast<uint32_t *>(buffer), length);
}

}  // extern "C"
