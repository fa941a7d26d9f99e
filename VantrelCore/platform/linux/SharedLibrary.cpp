/*
 * Opens a library with dlopen, finds symbols with dlsym, and keeps in problem_ the first failure,
 * which later ones never overwrite.
 */
#include "platform/linux/SharedLibrary.h"

#include <dlfcn.h>

namespace vantrel {

SharedLibrary::SharedLibrary(const char* soname) {
    // Local binding keeps the library's symbols from resolving anyone else's.
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        problem_ = why ? why : std::string("cannot open ") + soname;
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_) return nullptr;
    void* address = ::dlsym(handle_, name);
    // Only the first missing symbol is recorded.
    if (!address && problem_.empty()) problem_ = std::string("missing symbol ") + name;
    return address;
}

}  // namespace vantrel
