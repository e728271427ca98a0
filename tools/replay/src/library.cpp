/*
 * Loads the library and fills an Exports with its functions, looked up by name. loadExports must
 * succeed before lastErrorText or a function pointer in Exports is used, since the pointers start
 * as null.
 */
#include "library.h"

#include <dlfcn.h>

namespace {

// Function is deduced from the member of Exports, so the declaration there alone fixes the
// signature; dlsym knows just the name and can't tell a mismatch.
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
    // RTLD_NOW resolves undefined symbols at once, so a missing one fails here with dlerror's text
    // and not in the middle of a run.
    exports.handle = dlopen(path.c_str(), RTLD_NOW);
    if (exports.handle == nullptr) {
        error = dlerror();
        return false;
    }
    void* handle = exports.handle;
    // The chain stops at the first missing export, so `error` holds that one's name.
    return resolve(handle, exports.newInstance, "newInstance", error)
        && resolve(handle, exports.destroy, "destroy", error)
        && resolve(handle, exports.initObject, "initObject", error)
        && resolve(handle, exports.deinitObject, "deinitObject", error)
        && resolve(handle, exports.processTick, "processTick", error)
        && resolve(handle, exports.addNewBar, "addNewBar", error)
        && resolve(handle, exports.setIntProperty, "setIntProperty", error)
        && resolve(handle, exports.getIntProperty, "getIntProperty", error)
        && resolve(handle, exports.setDoubleProperty, "setDoubleProperty", error)
        && resolve(handle, exports.getDoubleProperty, "getDoubleProperty", error)
        && resolve(handle, exports.setStringProperty, "setStringProperty", error)
        && resolve(handle, exports.getStringProperty, "getStringProperty", error)
        && resolve(handle, exports.setBoolProperty, "setBoolProperty", error)
        && resolve(handle, exports.getBoolProperty, "getBoolProperty", error)
        && resolve(handle, exports.getLastErrorText, "getLastErrorText", error);
}

std::string lastErrorText(const Exports& exports)
{
    const char* text = exports.getLastErrorText();
    return text != nullptr ? text : "";
}
