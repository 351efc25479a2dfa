#pragma once
// A Microsoft cabinet read through libmspack from an open descriptor.
#include "updater/MspackIo.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Updater {

class CCabReader {
public:
    struct Member {
        std::string name;       // as stored: UTF-8 when utf8Name, else ISO-8859-1
        bool utf8Name;          // the cabinet's UTF-8 name attribute
        bool executable;        // the cabinet's execute attribute
        std::uint32_t length;   // uncompressed size
        std::time_t modified;   // the stored local date and time; -1 when not a valid date
        mscabd_file* file;      // libmspack's record
    };

    // Reads the cabinet's directory; the descriptor stays the caller's and must stay
    // open while the reader lives.
    explicit CCabReader(int cabinetFd);
    ~CCabReader();
    CCabReader(const CCabReader&) = delete;
    CCabReader& operator=(const CCabReader&) = delete;

    // False when the file is not a cabinet this reader can take.
    bool IsOpen() const { return cabinet != nullptr; }
    const std::vector<Member>& Members() const { return members; }
    // Unpacks one member into outputFd (written from offset 0). False when the data
    // is damaged (checksums included) or cannot be written.
    bool Extract(const Member& member, int outputFd);

private:
    CMspackIo io;
    mscab_decompressor* decompressor = nullptr;
    mscabd_cabinet* cabinet = nullptr;
    std::vector<Member> members;
};

} // namespace Updater
