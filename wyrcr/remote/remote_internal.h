// Inner reading of the remote client, shared by its access files.
#ifndef BRENMOOR_WYRCR_REMOTE_INTERNAL_H
#define BRENMOOR_WYRCR_REMOTE_INTERNAL_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include "wyrcr/wyrcr_remote.h"

namespace wyrcr_remote {

// One reply into buffer (at most size - 1 characters and a NUL): its characters, or -1
// with EIO when it could not be read whole (see WYRCR_REMOTE_REPLY_TIMEOUT_S). *cut tells
// that the reply was longer than the buffer and lost its end.
int read_reply(mfile *h, char *buffer, int size, bool *cut);

// One reply that carries data (a word, a block, I2C bytes, a scan, cable bytes): as
// remote_read, but a reply that does not fit its buffer is malformed (-1 with EIO), since
// its data would be cut.
int read_data_reply(mfile *h, char *buffer, int size);

}  // namespace wyrcr_remote

#endif
