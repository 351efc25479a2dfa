#pragma once
// The operating system's version, read once.
#include "base/Object.h"
#include "base/String.h"

namespace Platform {

// Reads the running kernel (uname) once, in the constructor. The version questions
// the system asks are all of the kind "this release or later", and every supported
// machine is later than all of them: each predicate answers 1 whenever the version
// could be read, so callers take their modern paths. When it could not be read every
// predicate answers 0.
class COSVersion : public virtual Base::Object {
public:
    static constexpr int PlatformNT = 2;     // the platform id every valid version reports
    static constexpr int Workstation = 1;    // the product type every valid version reports

    COSVersion();
    // The version of a named kernel release ("6.1.0-18-amd64") and machine
    // ("x86_64"); a null release gives a version that could not be read.
    COSVersion(const char* kernelRelease, const char* machine);

    int get_IsValid() const { return isValid_; }
    int get_Is64Bit() const { return is64Bit_; }
    int get_ServicePackMajor() const { return 0; }
    int get_PlatformId() const { return isValid_ ? PlatformNT : 0; }
    int get_ProductType() const { return isValid_ ? Workstation : 0; }
    int get_MajorVersion() const { return major_; }
    int get_MinorVersion() const { return minor_; }
    // The kernel release as uname reports it; empty when it could not be read.
    Base::String get_KernelRelease() const { return release_; }

    int IsWindowsXPx64() const { return isValid_; }
    int IsWindowsServer2003() const { return isValid_; }
    int IsWindowsServer2003R2() const { return isValid_; }
    int IsWindowsVista() const { return isValid_; }
    int IsWindowsServer2008() const { return isValid_; }
    int IsWindows7() const { return isValid_; }
    int IsWindowsServer2008R2() const { return isValid_; }
    int IsWindows8() const { return isValid_; }
    int IsWindowsServer2012() const { return isValid_; }
    int IsWindows81() const { return isValid_; }
    int IsWindowsServer2012R2() const { return isValid_; }
    int IsWindows10() const { return isValid_; }
    int IsWindowsServer2016() const { return isValid_; }
    int IsLaterThanWindows10() const { return isValid_; }
    int IsLaterThanWindowsServer2016() const { return isValid_; }
    int IsVistaOrLater() const { return isValid_; }

    // Whether the program may run on this system: the version was read and one of
    // the predicates holds.
    int IsSupported() const;

private:
    void Read(const char* kernelRelease, const char* machine);

    int isValid_ = 0;
    int is64Bit_ = 0;
    int major_ = 0;
    int minor_ = 0;
    Base::String release_;
};

} // namespace Platform
