/*
 * Builds a user profile, checking the arguments before any member is set.
 */
#include "platform/UserProfile.h"

#include "base/Exception.h"

namespace Platform {

namespace {

// The default argument is evaluated at the call, so the exception names the constructor's line and
// not this helper.
void Require(const char16_t* argument, const char16_t* message,
             std::source_location where = std::source_location::current()) {
    if (argument == nullptr)
        Base::Throw<Base::ArgumentNullException>(message, where);
}

} // namespace

CUserProfile::CUserProfile(const char16_t* sid, const char16_t* profilePath)
    : CUserProfile(sid, profilePath, u"", u"") {}

CUserProfile::CUserProfile(const char16_t* sid, const char16_t* profilePath, const char16_t* userName,
                           const char16_t* domainName) {
    Require(sid, u"sid is NULL");
    Require(profilePath, u"profilePath is NULL");
    Require(userName, u"userName is NULL");
    Require(domainName, u"domainName is NULL");
    sid_ = sid;
    profilePath_ = profilePath;
    userName_ = userName;
    domain_ = domainName;
    // Created last, so a rejected argument never allocates a table; each profile owns a separate
    // one.
    environment_ = new CEnvironment();
}

} // namespace Platform
