// The device listings as name lists, built once into a store that grows as needed; the
// listing functions of the library copy them into their callers' buffers, and discovery
// reads them directly.
#ifndef BRENMOOR_WYRCR_DEVICE_LISTING_H
#define BRENMOOR_WYRCR_DEVICE_LISTING_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace wyrcr_listing {

// The user-level listing (PCI functions of the maker in sysfs) appended to `names`: the
// number appended, or -2 when the sysfs device directory cannot be read. A function whose
// vendor file cannot be read (removed while listed) is passed over. Throws std::bad_alloc
// when memory runs out.
int list_user_level(std::vector<std::string> *names, uint32_t mask, int all_functions);
// The same, in the sysfs device directory open at `devices_fd` (left open): the number
// appended.
int list_user_level_in(int devices_fd, std::vector<std::string> *names, uint32_t mask, int all_functions);

// Whether the user-level listing would name any function: the sysfs device directory's
// functions in name order, up to the first it takes. Throws std::bad_alloc when memory
// runs out.
bool lists_any_user_level_function(uint32_t mask, int all_functions);

// Whether the user-level listing takes the sysfs entry `entry` (a name in the sysfs device
// directory): a function of the maker's that the library supports (and, unless every
// function is asked for, function 0 of a device or a physical function). Reads the entry's
// own vendor and device files only.
bool lists_user_level_function(const std::string &entry, int all_functions);

// The listing of mdevices_v appended to `names`: the number appended. Throws
// std::bad_alloc when memory runs out.
int list_devices(std::vector<std::string> *names, uint32_t mask, int all_functions);

}  // namespace wyrcr_listing

#endif
