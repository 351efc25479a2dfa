#pragma once
#include "zelviolib/sync/CFolderItemFilter.h"

// The synchroniser's filter: folders always take part; files do unless they are
// shortcuts (".lnk", ".rdp") or the shell's own files ("Thumbs.db", "Desktop.ini"),
// which belong to one PC. The names are a fixed list, so case is ignored.
class CDefaultFolderItemFilter : public ZelvioLib::CFolderItemFilter {
public:
    CDefaultFolderItemFilter() = default;

    // 1 for anything but a file; for a file 0 when its name is one of the above.
    int IncludeItem(ZelvioLib::CFolderItem* item) override;

protected:
    ~CDefaultFolderItemFilter() override = default;
};
