/*
 * Loads the listed libraries with dlopen, all or none, and looks symbols up across them in list
 * order.
 */
#include "webaudio/SystemLibrary.h"

#include <dlfcn.h>

namespace wa {

bool SystemLibraries::open(std::string* whyNot)
{
    // Clearing first lets a repeated open start fresh.
    handles_.clear();
    for (const std::string& soname : sonames_) {
        // Never closed: the process may hold pointers into it until it ends.
        void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            if (whyNot) {
                const char* why = dlerror();
                *whyNot = why ? why : soname + " cannot be loaded";
            }
            // On any failure no handles remain, so find returns null.
            handles_.clear();
            return false;
        }
        handles_.push_back(handle);
    }
    return true;
}

void* SystemLibraries::find(const char* name) const
{
    // The first library in soname order that has the symbol wins.
    for (void* handle : handles_)
        if (void* symbol = dlsym(handle, name))
            return symbol;
    return nullptr;
}

}  // namespace wa
