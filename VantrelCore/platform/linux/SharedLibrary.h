#pragma once
#include <string>

namespace vantrel {

// A shared library opened at run time rather than linked, so that a program
// that never needs it does not pay for loading it (and what it pulls in) at
// each start.
class SharedLibrary {
public:
    // Opens the library by its versioned name ("libudev.so.1"); check `loaded()`.
    explicit SharedLibrary(const char* soname);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why it could not be opened, or a symbol found; empty otherwise.
    const std::string& problem() const { return problem_; }

    // Points `function` at the library's symbol `name`. Returns false, and
    // remembers which symbol was missing, when there is none.
    template <typename Function>
    bool find(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(symbol(name));
        return function != nullptr;
    }

private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string problem_;
};

}  // namespace vantrel
