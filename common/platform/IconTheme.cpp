/*
 * Finds the image file for an icon name and size among the installed icon themes. The constructor
 * just stores the theme name and base folders; the first valid FindIcon call reads the index files
 * and lists the folders in one go, and later searches compare names in memory, so icons installed
 * afterwards are not seen. A search goes through the theme, its ancestors and hicolor in turn,
 * then through loose files in the base folders. The per-base name sets run parallel to baseDirs
 * and share its indexes.
 */
#include "platform/IconTheme.h"

#include "platform/UserFolders.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

namespace Platform {

namespace {

// Order is preference: within one folder a .png is taken before an .svg of the same name.
const char* const kExtensions[] = {".png", ".svg", ".xpm"};

enum class SizeType { Fixed, Scalable, Threshold };

// One sub-folder of a theme, with the names found in it in each base folder.
struct Directory {
    std::string path;
    int size = 0;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;
    SizeType type = SizeType::Threshold;
    std::vector<std::unordered_set<std::string>> files; // by base folder

    // Says whether the folder suits the size as it stands; a Threshold folder of size 48 with
    // threshold 2 takes 46 to 50.
    bool MatchesSize(int iconSize) const {
        switch (type) {
        case SizeType::Fixed:
            return iconSize == size;
        case SizeType::Scalable:
            return minSize <= iconSize && iconSize <= maxSize;
        case SizeType::Threshold:
            return size - threshold <= iconSize && iconSize <= size + threshold;
        }
        return false;
    }

    // Measures how many pixels the size lies outside the folder's range, 0 inside it: for a
    // Scalable folder of 16 to 256, size 300 gives 44.
    int SizeDistance(int iconSize) const {
        int low = type == SizeType::Fixed ? size : type == SizeType::Scalable ? minSize : size - threshold;
        int high = type == SizeType::Fixed ? size : type == SizeType::Scalable ? maxSize : size + threshold;
        if (iconSize < low)
            return low - iconSize;
        if (iconSize > high)
            return iconSize - high;
        return 0;
    }
};

struct Theme {
    std::vector<Directory> directories;
    std::vector<std::string> parents;
};

using IniSections = std::map<std::string, std::map<std::string, std::string>>;

std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Empty items are dropped, so "16x16/apps,,32x32/apps," gives two paths.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

// Keys are filed under the last section header read, and a repeated key keeps its last value. The
// map is untouched when the file cannot be opened, which lets LoadTheme try the next base with the
// same map.
bool ReadIni(const std::string& path, IniSections& sections) {
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    std::string section;
    while (std::getline(file, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            sections[section][Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
    return true;
}

int IntValue(const std::map<std::string, std::string>& keys, const char* name, int fallback) {
    auto found = keys.find(name);
    if (found == keys.end() || found->second.empty())
        return fallback;
    return std::atoi(found->second.c_str());
}

// A folder that cannot be opened gives an empty set, so callers can add one set per base without
// losing the pairing with baseDirs.
std::unordered_set<std::string> ListNames(const std::string& folder) {
    std::unordered_set<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir))
        names.insert(entry->d_name);
    closedir(dir);
    return names;
}

bool IsSafeName(std::u16string_view name) {
    return !name.empty() && name.find(u'/') == std::u16string_view::npos && name != u"." && name != u"..";
}

} // namespace

struct CIconTheme::Data {
    std::string themeName;
    std::vector<std::string> baseDirs;
    std::once_flag loaded;
    std::map<std::string, Theme> themes;
    std::vector<std::string> order; // the theme, its parents depth first, hicolor last
    std::vector<std::unordered_set<std::string>> baseFiles;

    void Load() {
        std::set<std::string> seen;
        LoadTheme(themeName, seen);
        // hicolor is the last resort. It is absent from seen unless it is the theme itself, since
        // LoadTheme passes over it as a parent.
        if (seen.count("hicolor") == 0)
            LoadTheme("hicolor", seen);
        for (const std::string& base : baseDirs)
            baseFiles.push_back(ListNames(base));
    }

    // Loads one theme and then its parents, depth first: A with parents B and C, where B inherits
    // D, gives the order A, B, D, C.
    void LoadTheme(const std::string& name, std::set<std::string>& seen) {
        // Marking the name before reading stops themes that inherit each other from recursing
        // forever and keeps a shared parent at its first place.
        if (name.empty() || name.find('/') != std::string::npos || !seen.insert(name).second)
            return;
        IniSections index;
        bool found = false;
        // The first base with an index describes the theme, but AddDirectory gathers images from
        // every base, so a user folder can add icons to a system theme.
        for (const std::string& base : baseDirs) {
            if (ReadIni(base + "/" + name + "/index.theme", index)) {
                found = true;
                break;
            }
        }
        if (!found)
            return;
        // This reference has to last through the recursion below, which adds themes; std::map
        // leaves references to its elements valid on insertion.
        Theme& theme = themes[name];
        const auto& header = index["Icon Theme"];
        auto directories = header.find("Directories");
        for (const std::string& path : SplitList(directories == header.end() ? std::string() : directories->second))
            AddDirectory(theme, name, path, index[path]);
        auto inherits = header.find("Inherits");
        if (inherits != header.end())
            theme.parents = SplitList(inherits->second);
        order.push_back(name);
        for (const std::string& parent : theme.parents) {
            if (parent != "hicolor")
                LoadTheme(parent, seen);
        }
    }

    void AddDirectory(Theme& theme, const std::string& name, const std::string& path,
                      const std::map<std::string, std::string>& keys) {
        // Folders for scaled displays are left out: one with Scale=2 is skipped, and a missing
        // Scale counts as 1.
        if (IntValue(keys, "Scale", 1) != 1)
            return;
        Directory directory;
        directory.path = path;
        directory.size = IntValue(keys, "Size", 0);
        directory.minSize = IntValue(keys, "MinSize", directory.size);
        directory.maxSize = IntValue(keys, "MaxSize", directory.size);
        directory.threshold = IntValue(keys, "Threshold", 2);
        auto type = keys.find("Type");
        if (type != keys.end())
            directory.type = type->second == "Fixed"      ? SizeType::Fixed
                             : type->second == "Scalable" ? SizeType::Scalable
                                                          : SizeType::Threshold;
        for (const std::string& base : baseDirs)
            directory.files.push_back(ListNames(base + "/" + name + "/" + path));
        theme.directories.push_back(std::move(directory));
    }

    // Tries folders that suit the size first, then the nearest one that has the icon. A near miss
    // in this theme therefore wins over an exact size in a parent, as FindIcon moves on only when
    // this returns nothing.
    std::string LookupIcon(const std::string& themeName, const std::string& icon, int size) const {
        const Theme& theme = themes.at(themeName);
        for (const Directory& directory : theme.directories) {
            if (!directory.MatchesSize(size))
                continue;
            std::string file = FindFile(themeName, directory, icon);
            if (!file.empty())
                return file;
        }
        std::string closest;
        int minimal = INT_MAX;
        for (const Directory& directory : theme.directories) {
            int distance = directory.SizeDistance(size);
            // Only a strictly smaller distance gets a search, so on a tie the folder listed first
            // wins. For size 32, Fixed folders of 24 and 48 lie 8 and 16 away, and the 24 one is
            // taken if it has the icon.
            if (distance >= minimal)
                continue;
            std::string file = FindFile(themeName, directory, icon);
            if (!file.empty()) {
                closest = file;
                minimal = distance;
            }
        }
        return closest;
    }

    std::string FindFile(const std::string& themeName, const Directory& directory, const std::string& icon) const {
        // Base order outranks extension: an .svg in the first base is taken before a .png in the
        // second.
        for (std::size_t base = 0; base < baseDirs.size(); ++base) {
            for (const char* extension : kExtensions) {
                if (directory.files[base].count(icon + extension) != 0)
                    return baseDirs[base] + "/" + themeName + "/" + directory.path + "/" + icon + extension;
            }
        }
        return std::string();
    }

    std::string LookupFallback(const std::string& icon) const {
        for (std::size_t base = 0; base < baseDirs.size(); ++base) {
            for (const char* extension : kExtensions) {
                if (baseFiles[base].count(icon + extension) != 0)
                    return baseDirs[base] + "/" + icon + extension;
            }
        }
        return std::string();
    }
};

CIconTheme::CIconTheme(const Base::String& themeName, const std::vector<Base::String>& baseDirs)
    : data_(new Data()) {
    data_->themeName = themeName.IsNull() ? std::string() : themeName.ToUtf8();
    for (const Base::String& base : baseDirs) {
        if (!base.IsNullOrEmpty())
            data_->baseDirs.push_back(base.ToUtf8());
    }
}

CIconTheme::~CIconTheme() = default;

Base::String CIconTheme::FindIcon(const char16_t* name, int size) const {
    if (name == nullptr || !IsSafeName(name))
        return Base::String::Null();
    // Threads that arrive during loading wait for it; afterwards the data is only read, so
    // searches need no lock.
    std::call_once(data_->loaded, [this] { data_->Load(); });
    std::string icon = Base::String(name).ToUtf8();
    for (const std::string& theme : data_->order) {
        std::string file = data_->LookupIcon(theme, icon, size);
        if (!file.empty())
            return Base::String::FromUtf8(file);
    }
    std::string file = data_->LookupFallback(icon);
    return file.empty() ? Base::String::Null() : Base::String::FromUtf8(file);
}

Base::SmartPtr<CIconTheme> CIconTheme::GetDefault() {
    // Built on the first call and shared from then on, so later changes to the environment have no
    // effect.
    static Base::SmartPtr<CIconTheme> theme = [] {
        std::string home = CUserFolders::HomeFolder();
        std::string dataHome = CUserFolders::DataHome();
        const char* dataDirs = std::getenv("XDG_DATA_DIRS");
        std::string dirs = dataDirs != nullptr && dataDirs[0] != 0 ? dataDirs : "/usr/local/share:/usr/share";

        std::vector<Base::String> bases;
        if (!home.empty())
            bases.push_back(Base::String::FromUtf8(home + "/.icons"));
        if (!dataHome.empty())
            bases.push_back(Base::String::FromUtf8(dataHome + "/icons"));
        std::size_t start = 0;
        while (start <= dirs.size()) {
            std::size_t colon = dirs.find(':', start);
            std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // Empty and relative entries are skipped: "/opt/share::data" adds just
            // "/opt/share/icons".
            if (!dir.empty() && dir[0] == '/')
                bases.push_back(Base::String::FromUtf8(dir + "/icons"));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        bases.push_back(u"/usr/share/pixmaps");
        return Base::SmartPtr<CIconTheme>(new CIconTheme(u"Adwaita", bases));
    }();
    return theme;
}

} // namespace Platform
