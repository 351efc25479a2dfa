#pragma once
// One icon in its small and large sizes.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"

namespace Platform {

// A small (16 pixel) and a large (32 pixel) icon handle, 0 when there is none. An
// owned icon releases both handles with the object.
class CIcon : public virtual Base::Object {
public:
    static constexpr int SmallSize = 16;
    static constexpr int LargeSize = 32;

    // Loads an icon location "file,index" (see CIconLocation; callers expand folder
    // variables first). The small icon must load, else ArgumentException "Couldn't
    // extract icon"; a large one that does not load leaves the large handle 0. A null
    // text throws ArgumentNullException "Argument FileNameAndIndex is NULL".
    explicit CIcon(const char16_t* fileNameAndIndex);
    // Takes two handles made elsewhere; with owned set they are released with the icon.
    CIcon(HICON smallIcon, HICON largeIcon, int owned);
    ~CIcon() override;
    CIcon(const CIcon&) = delete;
    CIcon& operator=(const CIcon&) = delete;

    virtual HICON get_Handle();
    virtual HICON get_LargeHandle();

    // Whether the location names an icon on this system: true when the constructor
    // would load its small icon. Nothing is loaded or thrown; a null text is false.
    static bool Names(const char16_t* fileNameAndIndex);
    // A new icon from a location; the fallback when the constructor throws an
    // ArgumentException (a null text included).
    static Base::SmartPtr<CIcon> LoadIcon(const char16_t* fileNameAndIndex, Base::SmartPtr<CIcon> fallback);
    // The small handle, 0 for a null icon.
    static HICON HandleOf(Base::SmartPtr<CIcon> icon);

private:
    HICON small_ = 0;
    HICON large_ = 0;
    int owned_ = 0;
};

} // namespace Platform
