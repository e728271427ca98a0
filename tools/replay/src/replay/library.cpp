/*
 * Opens the library and fills the table of export pointers by name, from the same macro list that
 * declares them. A missing export makes the load fail with its name, so callers can use the
 * pointers unchecked after success.
 */
#include "library.h"

#include <dlfcn.h>

namespace {

template <typename Function>
bool resolve(void* handle, Function& function, const char* name, std::string& error)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr)
        error = std::string("the library has no export ") + name;
    return function != nullptr;
}

} // namespace

bool loadExports(const std::string& path, Exports& exports, std::string& error)
{
    // RTLD_NOW binds the library's undefined functions at once, so a missing one fails here and
    // not in mid-replay.
    exports.handle = dlopen(path.c_str(), RTLD_NOW);
    if (exports.handle == nullptr) {
        error = dlerror();
        return false;
    }
    void* handle = exports.handle;
    bool resolved = true;
// Expands to one lookup per export; after the first failure the rest are skipped, which keeps
// `error` on the first missing name.
#define KORVANE_RESOLVE(result, name, parameters)                                                  \
    resolved = resolved && resolve(handle, exports.name, #name, error);
    KORVANE_EXPORTS(KORVANE_RESOLVE)
#undef KORVANE_RESOLVE
    return resolved;
}

std::string lastErrorText(const Exports& exports)
{
    const char* text = exports.getLastErrorText();
    return text != nullptr ? text : "";
}
