// kv-register-install <folder>: records the program's installation folder in
// the machine store, where the program reads it at start-up.
#include "platform/paths.h"
#include "platform/registry.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // An empty argument is refused here, so folder.front() below has a character to read.
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: kv-register-install <installation folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    if (folder.front() != '/') {
        std::fprintf(stderr, "kv-register-install: the folder must be an absolute path\n");
        return 2;
    }
    // Trailing slashes go, but the loop stops at one character so that the root survives:
    // "/opt/kv//" is stored as "/opt/kv", while "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!kv::plat::RegWriteString(kv::plat::RegistryRoot::LocalMachine, "\\Software\\Kestrovane",
                                  "Install Dir", folder)) {
        std::fprintf(stderr, "kv-register-install: cannot write the store in %s\n",
                     kv::plat::RegistryFolder().c_str());
        return 1;
    }
    return 0;
}
