// kv-send: hands one message to the running program over its local socket.
//
//   kv-send [--socket PATH] MESSAGE [FIRST [SECOND]]
//
// MESSAGE is a name or a number (decimal or 0x hexadecimal):
//   add-url (WM_ADD_URL: FIRST the URL, SECOND the memo)
//   set-add-task-texts (WM_SET_ADD_TASK_TEXTS: URL and memo)
//   copydata (WM_COPYDATA: "@1URL" memo, "@2Start", "@2URL" memo, "@2End")
//   activate, show-tips, show-lb-group, show-lb-properties, show-about,
//   test-plugin (no texts)
// Texts are UTF-8, each at most 499 bytes (its 500-byte field ends with a
// zero); a longer one is refused and nothing is sent.  Exits 0 when the
// program took the message, 1 when it refused it or no instance runs, 2 on a
// usage error or a text too long.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "core/outside_messages.h"
#include "core/window_messages.h"
#include "platform/local_ipc.h"
#include "platform/text.h"

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

struct NamedMessage {
    const char* name;
    uint32_t msg;
};

constexpr NamedMessage kMessages[] = {
    {"add-url", kv::WM_ADD_URL},
    {"set-add-task-texts", kv::WM_SET_ADD_TASK_TEXTS},
    {"copydata", kv::WM_COPYDATA},
    {"activate", kv::WM_ACTIVATE_INSTANCE},
    {"show-tips", kv::WM_SHOW_TIPS},
    {"show-lb-group", kv::WM_SHOW_LB_GROUP},
    {"show-lb-properties", kv::WM_SHOW_LB_PROPERTIES},
    {"show-about", kv::WM_SHOW_ABOUT},
    {"test-plugin", kv::WM_TEST_PLUGIN},
};

bool ParseMessage(const std::string& text, uint32_t* msg) {
    for (const NamedMessage& named : kMessages) {
        if (text == named.name) {
            *msg = named.msg;
            return true;
        }
    }
    int64_t number = 0;
    if (!kv::plat::TryStrToInt64(text, number) || number < 0 || number > UINT32_MAX)
        return false;
    *msg = static_cast<uint32_t>(number);
    return true;
}

bool TakesTexts(uint32_t msg) {
    for (const kv::plat::IpcRule& rule : kv::OutsideMessageRules()) {
        if (rule.msg == msg)
            return rule.length == kv::kTwoTextBlockSize;
    }
    return false;
}

int Usage() {
    std::cerr
        << "usage: kv-send [--socket PATH] MESSAGE [FIRST [SECOND]]\n"
           "MESSAGE: add-url, set-add-task-texts, copydata, activate, show-tips,\n"
           "         show-lb-group, show-lb-properties, show-about, test-plugin, or a number\n";
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string socket_path;
    if (args.size() >= 2 && args[0] == "--socket") {
        socket_path = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    uint32_t msg = 0;
    if (args.empty() || args.size() > 3 || !ParseMessage(args[0], &msg))
        return Usage();
    kv::plat::IpcMessage message{msg, {}};
    if (TakesTexts(msg)) {
        const std::string first = args.size() > 1 ? args[1] : "";
        const std::string second = args.size() > 2 ? args[2] : "";
        for (const std::string* text : {&first, &second}) {
            if (!kv::FitsTwoTextField(*text)) {
                std::cerr << "kv-send: the " << (text == &first ? "first" : "second") << " text is "
                          << text->size() << " bytes long; a text holds at most "
                          << kv::kTwoTextMaxLength << " bytes, nothing sent\n";
                return kExitUsage;
            }
        }
        message.data = kv::PackTwoTexts(first, second);
    } else if (args.size() > 1) {
        std::cerr << "kv-send: " << args[0] << " takes no texts\n";
        return kExitUsage;
    }
    if (socket_path.empty()) {
        std::string error;
        std::string folder = kv::plat::IpcFolder(&error);
        if (folder.empty()) {
            std::cerr << "kv-send: " << error << "\n";
            return kExitRefused;
        }
        socket_path = kv::plat::IpcSocketPath(folder);
    }
    std::string error;
    if (!kv::plat::SendIpcMessage(socket_path, message, 2000, &error)) {
        std::cerr << "kv-send: " << error << "\n";
        return kExitRefused;
    }
    return 0;
}
