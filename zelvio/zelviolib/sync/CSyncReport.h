#pragma once
#include "base/Object.h"
#include "base/String.h"
#include "zelviolib/sync/SyncDefs.h"

#include <cstdint>

namespace ZelvioLib {

// The counts and byte totals of one run and the path of its saved log (empty when
// no log file was written). A snapshot: later log entries do not change it.
class CSyncReport : public virtual Base::Object {
public:
    // The host used when the setting is missing or not a host name.
    static constexpr const char16_t* DefaultShareHost = u"www.vantrel.com";
    // Where the setting lives: the string value "ShareHost" of this key.
    static constexpr const char16_t* ShareHostKey = u"HKLM\\Software\\Vantrel\\Quolvex";
    static constexpr const char16_t* ShareHostValue = u"ShareHost";

    CSyncReport() = default;

    // The address of the share page, with the kind of run (such as "sync") and the
    // counts as query values: https://<host>/quolvex/share.aspx?type=...&SentBytes=...
    // Never empty; a null type reads as empty.
    virtual Base::String GetShareUrl(Base::String type);

    // The host of the share page: the setting when it holds a host name (letters,
    // digits, '-' and '.', optionally ":port"), else DefaultShareHost.
    static Base::String GetShareHost();

    std::uint64_t SentBytes = 0;
    std::uint64_t ReceivedBytes = 0;
    std::uint32_t SendSuccesses = 0;
    std::uint32_t SendFailures = 0;
    std::uint32_t ReceiveSuccesses = 0;
    std::uint32_t ReceiveFailures = 0;
    // Names that differ on the two sides and were left as they were. Not part of the
    // share address, whose keys are fixed.
    std::uint32_t ConflictsLeft = 0;
    // The run was cut by the lost link, and what it had still to copy then (see
    // CopiesLeft). Not part of the share address either.
    bool ConnectionLost = false;
    CopiesLeft NotCopied;
    Base::String LogPath;

protected:
    ~CSyncReport() override = default;
};

} // namespace ZelvioLib
