#pragma once
#include "text/VantrelError.h"

#include <functional>
#include <string>

namespace vantrel::testing {

// The message of the VantrelError that `call` throws, or "no error".
inline std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VantrelError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace vantrel::testing
