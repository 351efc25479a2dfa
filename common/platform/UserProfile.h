#pragma once
// One user of this machine with the folder variables of that user.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/Environment.h"

namespace Platform {

// A local account that has a home folder: its SID-like identifier "S-1-22-1-<uid>",
// its home, its name and domain (the machine's name), and its own variable table,
// created empty and filled during the platform start-up when the home can be read.
// Read-only once the start-up is over.
class CUserProfile : public virtual Base::Object {
public:
    // User name and domain empty. Null arguments throw ArgumentNullException
    // "sid is NULL", "profilePath is NULL".
    CUserProfile(const char16_t* sid, const char16_t* profilePath);
    // Null arguments throw, checked in this order, "sid is NULL", "profilePath is
    // NULL", "userName is NULL", "domainName is NULL".
    CUserProfile(const char16_t* sid, const char16_t* profilePath, const char16_t* userName,
                 const char16_t* domainName);

    Base::String get_Sid() const { return sid_; }
    Base::String get_ProfilePath() const { return profilePath_; }
    Base::String get_UserName() const { return userName_; }
    Base::String get_Domain() const { return domain_; }
    Base::SmartPtr<CEnvironment> get_Environment() const { return environment_; }

private:
    Base::String sid_;
    Base::String profilePath_;
    Base::String userName_;
    Base::String domain_;
    Base::SmartPtr<CEnvironment> environment_;
};

} // namespace Platform
