// Writes a few valid inputs for each fuzz target, made by the program's own
// serialisers: frames of every kind, compressed payloads of each algorithm in both forms,
// requests of the remote file system, discovery datagrams.
#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "base/WinTypes.h"
#include "transportsex/BroadcastTcpChannel.h"
#include "transportsex/Packet.h"
#include "transportsex/PacketCompressor.h"
#include "transportsex/WireBytes.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

using namespace Transports;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Set by main before any seed is made; Save puts each target's folder beneath it.
std::filesystem::path root;

// Writes bytes as the whole file <root>/<target>/<name>, replacing one of the same name. The
// target is used as the folder name unchanged.
void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = root / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
}

// The buffer is sized from the packet before it is serialised, so the packet's fields and payload
// must be complete by the time it gets here.
Bytes Frame(const CPacket& packet) {
    Bytes frame(packet.GetFrameSize());
    packet.Serialize(frame.data(), static_cast<unsigned>(frame.size()));
    return frame;
}

// Repeats a 16-character phrase, which gives the compressors something to shrink. The modulo keeps
// the literal's closing NUL out: size 40 gives the phrase twice, then its first 8 characters.
Base::SmartPtr<Base::ByteArray> Text(std::size_t size) {
    Base::SmartPtr<Base::ByteArray> data = new Base::ByteArray(static_cast<unsigned>(size));
    for (std::size_t i = 0; i < size; ++i) data->get_Data()[i] = static_cast<std::uint8_t>("a file of words "[i % 16]);
    return data;
}

// Any type other than RpcCall produces a response, so callers pass one of these two. Both kinds
// carry the same number 7.
Base::SmartPtr<CPacket> Call(std::uint8_t type, const char16_t* name, Base::SmartPtr<Base::ByteArray> data) {
    Base::SmartPtr<CPacket> packet = new CPacket();
    if (type == PacketType::RpcCall)
        packet->InitRpcCallPacket(7, name, data);
    else
        packet->InitRpcResponsePacket(7, name, data);
    return packet;
}

void Frames() {
    CPacket ping;
    ping.type = PacketType::Ping;
    ping.tick = 123456;
    CPacket pong;
    pong.type = PacketType::Pong;
    // Equal to the ping's tick, so the two seeds look like a matching pair.
    pong.tick = 123456;
    Save("transports_frame_fuzzer", "ping", Frame(ping));
    Save("transports_frame_fuzzer", "pong", Frame(pong));
    Save("transports_frame_fuzzer", "call", Frame(*Call(PacketType::RpcCall, u"GetFiles", Text(40))));
    Save("transports_frame_fuzzer", "response", Frame(*Call(PacketType::RpcResponse, u"ReadFile", Text(2000))));
    // Joins two frames with nothing between them, so the input also exercises finding where the
    // second frame starts.
    Bytes stream = Frame(ping);
    const Bytes call = Frame(*Call(PacketType::RpcCall, u"Echo", Text(10)));
    stream.insert(stream.end(), call.begin(), call.end());
    Save("transports_frame_fuzzer", "ping-then-call", stream);
}

// The compressed payload, with the algorithm byte the fuzz targets expect first.
void Payloads() {
    CPacketCompressor compressor(4);
    // The pool runs across all the compressions below and is stopped only after the last one.
    compressor.StartPool();
    const struct {
        CompressionType type;
        const char* name;
    } algorithms[] = {{CompressionType::Snappy, "snappy"}, {CompressionType::Zlib, "zlib"}, {CompressionType::Zstd, "zstd"}};
    // Tries each algorithm on 4000 bytes and on 2 << 20 = 2097152 bytes, aiming at the
    // single-buffer and the multi-buffer form. Both results use the algorithm's name as file name,
    // so only their different folders keep the second from replacing the first.
    for (const auto& a : algorithms)
        for (const std::size_t size : {std::size_t{4000}, std::size_t{2} << 20}) {
            // Compress changes the packet in place, so each round needs a new one.
            Base::SmartPtr<CPacket> packet = Call(PacketType::RpcCall, u"WriteFile", Text(size));
            // A packet left uncompressed is skipped, because its payload would be plain text in a
            // corpus of compressed data.
            if (!compressor.Compress(packet, a.type, 3) || packet->compression == CompressionType::None)
                continue;
            // The byte is the type's value less one, so a type of value 1 is stored as 0.
            Bytes input{static_cast<std::uint8_t>(a.type - 1)};
            input.insert(input.end(), packet->payload->get_Data(), packet->payload->get_Data() + packet->payload->get_Length());
            // The folder follows the flag the compressor set, not the size asked for, so a seed
            // always lands with the decoder for its form.
            const bool multi = (packet->flags & CPacket::MultiBufferFlag) != 0;
            Save(multi ? "transports_decompress_multi_fuzzer" : "transports_decompress_single_fuzzer", a.name, input);
        }
    compressor.StopPool();
}

// The input is the procedure byte followed directly by whatever write put in the stream, with no
// length between them. The order of the writes in each callback is therefore the order of the
// request's fields.
Bytes Request(std::uint8_t procedure, const std::function<void(Base::MemoryStream&)>& write) {
    Base::MemoryStream s;
    write(s);
    Base::SmartPtr<Base::ByteArray> bytes = s.ToArray();
    Bytes input{procedure};
    input.insert(input.end(), bytes->get_Data(), bytes->get_Data() + bytes->get_Length());
    return input;
}

// Procedure numbers in the server's order: 2 GetVolumeInformation, 4 CreateFile,
// 5 ReadFile, 6 WriteFile, 8 SetFileTime, 12 RenameFile, 18 GetFiles.
void Requests() {
    const std::string target = "zelviolib_server_fuzzer";
    const Base::String path(u"/home/user/Documents/report.txt");
    Save(target, "volume", Request(2, [&](Base::MemoryStream& s) { Base::WritePrimitive(&s, Base::String(u"/")); }));
    // The path comes first, then four 32-bit values. The loop variable's explicit type fixes the
    // width each is written with.
    Save(target, "create", Request(4, [&](Base::MemoryStream& s) {
             Base::WritePrimitive(&s, path);
             for (const std::uint32_t v : {0x40000000u, 0u, 2u, 0x80u}) Base::WritePrimitive(&s, v);
         }));
    Save(target, "read", Request(5, [&](Base::MemoryStream& s) {
             Base::WritePrimitive(&s, std::uint32_t{1});
             Base::WritePrimitive(&s, std::uint32_t{4096});
         }));
    // The five data bytes go in raw, with no count before them, so they run to the end of the
    // input.
    Save(target, "write", Request(6, [&](Base::MemoryStream& s) {
             Base::WritePrimitive(&s, std::uint32_t{1});
             const std::uint8_t data[5] = {'h', 'e', 'l', 'l', 'o'};
             s.Write(data, 0, sizeof data);
         }));
    Save(target, "times", Request(8, [&](Base::MemoryStream& s) {
             Base::WritePrimitive(&s, std::uint32_t{1});
             // The same 64-bit value fills all three times; the explicit type selects the 64-bit
             // overload.
             for (int i = 0; i < 3; ++i) Base::WritePrimitive(&s, UINT64{133000000000000000ull});
         }));
    Save(target, "rename", Request(12, [&](Base::MemoryStream& s) {
             Base::WritePrimitive(&s, path);
             Base::WritePrimitive(&s, Base::String(u"/home/user/Documents/renamed.txt"));
         }));
    // Uses the same procedure as "rename" but adds a trailing 32-bit value, so the corpus has the
    // request both with and without that last field.
    Save(target, "replace", Request(12, [&](Base::MemoryStream& s) {
             Base::WritePrimitive(&s, Base::String(u"/home/user/Documents/.report.txt.new"));
             Base::WritePrimitive(&s, path);
             Base::WritePrimitive(&s, std::uint32_t{1});  // replace
         }));
    Save(target, "list", Request(18, [&](Base::MemoryStream& s) { Base::WritePrimitive(&s, Base::String(u"/home/user")); }));
}

// Length byte, datagram, sender, then one interface address (address, mask, flag).
void Datagrams() {
    // Addresses hold their first octet in the low byte. For "link-local", sender and interface
    // agree under the mask 0x0000FFFF, both giving 0xFEA9, so they share a network; for "loopback"
    // they are identical.
    for (const auto& [name, sender, address] : {std::tuple{"link-local", 0x0101FEA9u, 0x0701FEA9u},
                                                std::tuple{"loopback", 0x0100007Fu, 0x0100007Fu}}) {
        // This length has to agree with the 8 datagram bytes appended below. A whole input is 1 +
        // 8 + 12 + 1 = 22 bytes.
        Bytes input{static_cast<std::uint8_t>(CBroadcastTcpChannel::DatagramSize)};
        std::uint8_t datagram[8];
        Wire::PutU32(datagram, CBroadcastTcpChannel::DatagramMagic);
        Wire::PutU32(datagram + 4, 0x12345678u);
        input.insert(input.end(), datagram, datagram + 8);
        // Written in the order sender, interface address, mask. The name is a C string, so the
        // comparison goes through std::string to compare text rather than pointers.
        for (const std::uint32_t v : {sender, address, name == std::string("loopback") ? 0x000000FFu : 0x0000FFFFu}) {
            std::uint8_t b[4];
            Wire::PutU32(b, v);
            input.insert(input.end(), b, b + 4);
        }
        // The closing flag byte is 1 for the loopback interface and 0 for the other.
        input.push_back(name == std::string("loopback") ? 1 : 0);
        Save("transports_discovery_fuzzer", name, input);
    }
}

} // namespace

// Takes exactly one argument, the corpus folder; any other count prints the usage and returns 2
// before anything is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seed_corpus CORPUS_FOLDER\n";
        return 2;
    }
    root = argv[1];
    Frames();
    Payloads();
    Requests();
    Datagrams();
    return 0;
}
