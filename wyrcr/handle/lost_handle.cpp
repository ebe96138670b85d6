// Lost handles: the mark a transport puts on a handle whose road to the device is gone,
// and the one check every access path makes before it touches the road.
#include <errno.h>

#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"

namespace wyrcr_handle {

bool refuses_lost(const mfile *h) {
  if (!h || h->lost == MFILE_NOT_LOST || h->lost_last_try) return false;
  errno = EIO;
  return true;
}

void allow_last_try(mfile *h) {
  if (h && h->lost != MFILE_NOT_LOST) h->lost_last_try = 1;
}

}  // namespace wyrcr_handle

extern "C" {

void mfile_mark_lost(mfile *h, int cause) {
  if (!h || h->lost != MFILE_NOT_LOST) return;
  if (cause != MFILE_LOST_CONNECTION && cause != MFILE_LOST_DEVICE) return;
  h->lost = cause;
}

int mfile_lost_cause(const mfile *h) { return h ? h->lost : MFILE_NOT_LOST; }

int mfile_unanswered(const mfile *h) { return h && h->unanswered ? 1 : 0; }

const char *mfile_lost_text(int cause) {
  switch (cause) {
    case MFILE_LOST_CONNECTION: return "The connection to the device was lost";
    case MFILE_LOST_DEVICE: return "The device was lost";
    default: return nullptr;
  }
}

}  // extern "C"
