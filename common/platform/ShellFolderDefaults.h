#pragma once
// The rows of the three folder-variable tables and their defaults.

namespace Platform {

// One row of a folder table: the name of the folder setting to read, the variable it
// sets and the defaults used when the setting is missing. Column 0 is the default of
// current systems, column 1 that of earlier ones, column 2 a spare that no caller
// selects. A null default means the row sets nothing.
struct CShellFolderDefaults {
    const char16_t* ValueName;
    const char16_t* Variable;
    const char16_t* Defaults[3];

    // The default of a column; null for a column outside 0..2.
    const char16_t* GetDefault(int column) const;

    // The machine-wide folders of all users (14 rows), a user's own folders (27 rows)
    // and a user's temporary folders (2 rows). Rows are applied in table order, so a
    // row may refer to a variable that an earlier row set.
    static const CShellFolderDefaults AllUsersFolders[];
    static const int AllUsersFolderCount;
    static const CShellFolderDefaults UserFolders[];
    static const int UserFolderCount;
    static const CShellFolderDefaults TemporaryFolders[];
    static const int TemporaryFolderCount;
};

} // namespace Platform
