#pragma once
// The body of a test tool's main: what it throws is said on stderr and ends the tool
// with 1 instead of crossing main.
#include "base/Exception.h"

#include <exception>
#include <iostream>

namespace RemoteDisplaySystemTest {

template <class Body>
int RunGuarded(Body body) {
    try {
        return body();
    } catch (Base::Exception* e) {
        std::cerr << "error " << e->Message.ToUtf8() << "\n";
        delete e;
    } catch (const std::exception& e) {
        std::cerr << "error " << e.what() << "\n";
    }
    return 1;
}

} // namespace RemoteDisplaySystemTest
