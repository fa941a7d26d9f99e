// IcuText for the command-line program: its functions are loaded, with
// Debian's shared ICU, from the module beside the program or in the private
// folder of its installation (where InstallPaths finds the others, never in
// the working folder or one the environment names), the first time one of
// them is called.
#include "text/IcuText.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef VANTREL_PRIVATE_DIR
#define VANTREL_PRIVATE_DIR "lib/vantrel"
#endif

namespace vantrel::IcuText {
namespace {

const Functions& functions() {
    static const Functions* const loaded = []() -> const Functions* {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
        std::string problem = std::string("no ") + moduleName + " beside the program or in " + VANTREL_PRIVATE_DIR;
        if (ec) problem = "the program's own folder is unknown: " + ec.message();
        for (const fs::path& module : {folder / moduleName, folder.parent_path() / VANTREL_PRIVATE_DIR / moduleName}) {
            std::error_code missing;
            if (ec || !fs::is_regular_file(module, missing)) continue;
            // Local binding keeps ICU's symbols and the module's to themselves.
            void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* why = ::dlerror();
                problem = why ? why : "cannot open " + module.string();
                break;
            }
            if (const auto* table = static_cast<const Functions*>(::dlsym(handle, functionsSymbol))) return table;
            problem = module.string() + " has no " + functionsSymbol;
            break;
        }
        // Only a damaged installation gets here.
        std::fprintf(stderr, "unable to load the text functions: %s\n", problem.c_str());
        std::abort();
    }();
    return *loaded;
}

}  // namespace

int collate(std::string_view a, std::string_view b, const std::string& locale) {
    return functions().collate(a, b, locale);
}
std::optional<std::string> composedIfDifferent(std::string_view validText) {
    return functions().composedIfDifferent(validText);
}
bool foldedEquals(std::string_view a, std::string_view b) { return functions().foldedEquals(a, b); }
bool foldedContains(std::string_view text, std::string_view part) { return functions().foldedContains(text, part); }
std::string decodeLossy(std::string_view bytes) { return functions().decodeLossy(bytes); }
std::string formatNumber(double value, int maxFractionDigits, const std::string& locale) {
    return functions().formatNumber(value, maxFractionDigits, locale);
}
std::optional<std::pair<std::string, std::string>> dissenter(const std::string& text) {
    return functions().dissenter(text);
}
std::size_t letterOrDigitLength(std::string_view text) { return functions().letterOrDigitLength(text); }

}  // namespace vantrel::IcuText
