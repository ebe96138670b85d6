// The process-wide MDDT handler: the reg_access_mddt function of the first register-access
// plug-in that provides one. It pins the library that holds the function with a reference
// of its own, because the plug-in context it came from belongs to a handle and is closed
// with it; a later handle of the process keeps using the same handler.
#include <dlfcn.h>
#include <stdio.h>

#include "platform/platform.h"
#include "wyrcr/wyrcr_gearbox.h"
#include "wyrcr/wyrcr_plugins.h"

namespace {

mddt_handler g_handler = {nullptr, nullptr};

void forget_handler() {
  if (g_handler.dl_handle) dlclose(g_handler.dl_handle);
  g_handler = {nullptr, nullptr};
}

// The handle's register-access plug-in's handler, or null.
reg_access_mddt_fn handler_of(const mfile *h) {
  const auto *context = static_cast<const wyrcr_dl_ctx *>(h ? h->dl_ctx : nullptr);
  if (!context || context->entry != WYRCR_PLUGIN_REG_ACCESS) return nullptr;
  return reinterpret_cast<reg_access_mddt_fn>(wyrcr_dl_slot(context, WYRCR_PLUGIN_SLOT_REG_ACCESS_MDDT));
}

// A reference of our own to the loaded library that holds `function` (nothing is opened:
// the library is in the process already).
void *pin_library_of(reg_access_mddt_fn function) {
  Dl_info info = {};
  if (!dladdr(reinterpret_cast<void *>(function), &info) || !info.dli_fname) return nullptr;
  return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

}  // namespace

extern "C" const mddt_handler *create_mddt_handler(mfile *h) {
  if (g_handler.call) return &g_handler;
  reg_access_mddt_fn function = handler_of(h);
  void *pinned = function ? pin_library_of(function) : nullptr;
  if (!pinned) {
    printf("Mddt Handler not found!\n");
    return nullptr;
  }
  plat_register_cache_reset(forget_handler);
  g_handler = {pinned, function};
  return &g_handler;
}
