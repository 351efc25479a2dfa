#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/model/CFileInfo.h"

// The record behind one row of the file list: the entry's file information, whether
// it is a file or a folder, and the text of its Type column.
class CFileSystemItem : public virtual Base::Object {
public:
    enum FileItemType { FileItemTypeFile = 0, FileItemTypeFolder = 1 };

    // A null fileInfo throws ArgumentNullException "Argument fileInfo is NULL".
    CFileSystemItem(Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo, FileItemType type);

    Base::SmartPtr<ZelvioLib::CFileInfo> get_FileInfo() const { return fileInfo; }
    // A null value throws ArgumentNullException "Argument val is NULL".
    void set_FileInfo(Base::SmartPtr<ZelvioLib::CFileInfo> val);
    FileItemType get_Type() const { return type; }
    bool IsFolder() const { return type == FileItemTypeFolder; }
    const Base::String& get_TypeName() const { return typeName; }
    void set_TypeName(Base::String val) { typeName = std::move(val); }

    // The sort of the file list. Name, Type and Size put folders before files; Date
    // Modified mixes them and compares whole seconds. Names and type names compare
    // ignoring case. Descending inverts every answer, the grouping included.
    enum Column { ColumnName = 0, ColumnDateModified = 1, ColumnType = 2, ColumnSize = 3 };
    static int Compare(const CFileSystemItem& a, const CFileSystemItem& b, int column, int ascending);

protected:
    ~CFileSystemItem() override = default;

private:
    Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo;
    FileItemType type;
    Base::String typeName;
};
