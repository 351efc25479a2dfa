/*
 * Reads a cabinet through libmspack, with input and output going through descriptors held by io.
 * The constructor lists the members, and Extract later unpacks one at a time. Each Member points
 * into the library's own file list, so it is usable only while this reader lives.
 */
#include "updater/CabReader.h"

namespace Updater {
namespace {

std::time_t LocalTime(const mscabd_file& file) {
    std::tm fields{};
    fields.tm_year = file.date_y - 1900;
    fields.tm_mon = file.date_m - 1;
    fields.tm_mday = file.date_d;
    fields.tm_hour = file.time_h;
    fields.tm_min = file.time_m;
    fields.tm_sec = file.time_s;
    fields.tm_isdst = -1;
    // A stored month of 0 arrives here as -1; the -1 returned makes the installer leave the file's
    // date alone.
    if (fields.tm_mon < 0 || fields.tm_mon > 11 || fields.tm_mday < 1) return -1;
    return std::mktime(&fields);
}

} // namespace

CCabReader::CCabReader(int cabinetFd) {
    io.SetInput(cabinetFd);
    decompressor = mspack_create_cab_decompressor(io.System());
    if (decompressor == nullptr) return;
    cabinet = decompressor->open(decompressor, const_cast<char*>(CMspackIo::CabinetName));
    if (cabinet == nullptr) return;
    // A member that continues into another cabinet of a set cannot be unpacked here.
    if (cabinet->prevcab || cabinet->nextcab) {
        // Closed here because the destructor skips a null cabinet, which is also what makes
        // Extract refuse.
        decompressor->close(decompressor, cabinet);
        cabinet = nullptr;
        return;
    }
    for (mscabd_file* file = cabinet->files; file; file = file->next)
        members.push_back(Member{file->filename ? file->filename : "", (file->attribs & MSCAB_ATTRIB_UTF_NAME) != 0,
                                 (file->attribs & MSCAB_ATTRIB_EXEC) != 0, file->length, LocalTime(*file), file});
}

CCabReader::~CCabReader() {
    // The cabinet goes first, since closing it needs the decompressor.
    if (cabinet) decompressor->close(decompressor, cabinet);
    if (decompressor) mspack_destroy_cab_decompressor(decompressor);
}

bool CCabReader::Extract(const Member& member, int outputFd) {
    if (!cabinet) return false;
    io.SetOutput(outputFd);
    int error = decompressor->extract(decompressor, member.file, const_cast<char*>(CMspackIo::OutputName));
    io.SetOutput(-1);
    return error == MSPACK_ERR_OK;
}

} // namespace Updater
