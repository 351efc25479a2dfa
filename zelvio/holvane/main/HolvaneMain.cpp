// Holvane: the wizard that joins two computers.
#include "holvane/ZelvioApp.h"
#include "base/Exception.h"
#include "platform/MemoryPolicy.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    Platform::CMemoryPolicy::KeepCallSizedBlocks();
    // Copied before the application object is made, because Qt removes the options it recognises
    // from argc and argv.
    std::vector<std::string> args(argv, argv + argc);
    try {
        CZelvioApp app(argc, argv);
        return app.Run(args);
    } catch (Base::Exception* e) {
        std::cerr << "Holvane: " << e->Message.ToUtf8() << "\n";
        // These exceptions are thrown as pointers, so the handler has to delete them. Both
        // handlers lead to exit code 1.
        delete e;
    } catch (const std::exception& e) {
        std::cerr << "Holvane: " << e.what() << "\n";
    }
    return 1;
}
