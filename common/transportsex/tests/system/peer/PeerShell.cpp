/*
 * Reads commands line by line, looks up the first word in a map of functions and runs the match on
 * the reading thread. The built-in commands wait for a connection state or make one remote call on
 * the channel, and each answers through Say. Since a command finishes before the next line is
 * read, answers come in the order of the commands.
 */
#include "PeerShell.h"

#include "PeerOutput.h"

#include <algorithm>
#include <exception>
#include <sstream>

namespace Peer {

namespace {

constexpr unsigned kCallTimeoutMs = 60000;

// Bytes that differ with the size, so a mix-up of answers shows.
Base::SmartPtr<Base::ByteArray> Pattern(unsigned size) {
    Base::SmartPtr<Base::ByteArray> bytes = new Base::ByteArray(size);
    // The arithmetic wraps at 32 bits, so a size gives the same bytes on every run. The top byte
    // is used because the low bits of such a generator repeat after short periods.
    std::uint32_t x = size * 2654435761u + 7;
    for (unsigned i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes->get_Data()[i] = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

} // namespace

PeerShell::PeerShell(Base::SmartPtr<PeerChannel> channel, Base::SmartPtr<PeerStatus> status)
    : channel_(channel), status_(status) {
    commands_["wait-connected"] = [this](const Args& a) { WaitConnected(a, true); };
    commands_["wait-disconnected"] = [this](const Args& a) { WaitConnected(a, false); };
    commands_["echo"] = [this](const Args& a) { Echo(a); };
    commands_["sleep"] = [this](const Args& a) { Sleep(a); };
    commands_["fail"] = [this](const Args& a) { Fail(a); };
    commands_["stats"] = [this](const Args& a) { Stats(a); };
    commands_["quit"] = [this](const Args&) { quit_ = true; };
}

void PeerShell::Run(std::istream& in) {
    std::string line;
    // quit_ is tested before getline, so nothing more is read after "quit"; the end of the input
    // ends the loop as well.
    while (!quit_ && std::getline(in, line)) {
        std::istringstream words(line);
        Args args;
        for (std::string word; words >> word;) args.push_back(word);
        if (args.empty())
            continue;
        const auto command = commands_.find(args[0]);
        if (command == commands_.end()) {
            Say("unknown command " + args[0]);
            continue;
        }
        // Exceptions are caught per command, so one bad argument or failed call costs a single
        // answer and the loop goes on.
        try {
            command->second(args);
        } catch (Base::Exception* e) {
            Say("error " + e->Message.ToUtf8());
            delete e;
        } catch (const std::exception& e) {
            Say(std::string("error ") + e.what());
        }
    }
}

unsigned PeerShell::Number(const Args& args, std::size_t index, unsigned fallback) {
    // The fallback covers only a missing argument; a word that is no number throws and is answered
    // by the loop in Run.
    return index < args.size() ? static_cast<unsigned>(std::stoul(args[index])) : fallback;
}

void PeerShell::WaitConnected(const Args& args, bool connected) {
    if (status_->WaitFor(connected, Number(args, 1, kCallTimeoutMs)))
        Say(connected ? "connected" : "disconnected");
    else
        Say("timeout");
}

void PeerShell::Echo(const Args& args) {
    const unsigned size = Number(args, 1, 1024);
    Base::SmartPtr<Base::ByteArray> input = Pattern(size);
    Base::SmartPtr<Base::ByteArray> output;
    const std::string head = "echo " + std::to_string(size);
    if (!channel_->MakeRemoteCall(u"Echo", input, output, Number(args, 2, kCallTimeoutMs))) {
        Say(head + " failed");
        return;
    }
    // The length is compared first, because std::equal reads size bytes of the output and would
    // run past the end of a shorter one.
    const bool same = output->get_Length() == size &&
                      std::equal(input->get_Data(), input->get_Data() + size, output->get_Data());
    Say(head + (same ? " ok" : " corrupt"));
}

void PeerShell::Sleep(const Args& args) {
    const unsigned ms = Number(args, 1, 1000);
    Base::SmartPtr<Base::ByteArray> input = new Base::ByteArray(4);
    // Lowest byte first, as SleepProcedure puts it together: 1000 is sent as E8 03 00 00.
    for (unsigned i = 0; i < 4; ++i) input->get_Data()[i] = static_cast<unsigned char>(ms >> (8 * i));
    Base::SmartPtr<Base::ByteArray> output;
    // The second argument limits the call, not the sleep: "sleep 5000 1000" asks for five seconds
    // but waits only one for the answer.
    const int done = channel_->MakeRemoteCall(u"Sleep", input, output, Number(args, 2, kCallTimeoutMs));
    Say(done ? "sleep ok" : "sleep failed");
}

void PeerShell::Fail(const Args& args) {
    Base::SmartPtr<Base::ByteArray> output;
    // FailProcedure throws without looking at its input, so the four bytes are mere filler.
    const int done = channel_->MakeRemoteCall(u"Fail", Pattern(4), output, Number(args, 1, kCallTimeoutMs));
    Say(done ? "fail answered" : "fail failed");
}

void PeerShell::Stats(const Args&) {
    // One snapshot supplies all four numbers.
    const Transports::ChannelStatistics s = channel_->GetStatistics();
    Say("stats sent " + std::to_string(s.PacketsSent) + " received " + std::to_string(s.PacketsReceived) +
        " rpc-sent " + std::to_string(s.RpcBytesSent) + " rpc-received " + std::to_string(s.RpcBytesReceived));
}

} // namespace Peer
