#pragma once
#include <optional>
#include <string>

namespace vantrel {

// Starting the application when the user logs in.
class LoginItems {
public:
    // The platform's registration states.
    enum Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    virtual ~LoginItems() = default;
    virtual int status() const = 0;
    // Both throw the platform's error when the change is refused.
    virtual void registerItem() const = 0;
    virtual void unregisterItem() const = 0;
    // The folder the application is installed in.
    virtual std::string bundlePath() const = 0;
};

}  // namespace vantrel
